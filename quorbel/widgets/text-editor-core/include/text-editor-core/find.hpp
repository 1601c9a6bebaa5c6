#pragma once
// Plain-text search over the whole text, moving to the next or previous match,
// and replacing one or every match as one undoable edit. Matches never overlap
// and are found left to right. Without case sensitivity the lowercase forms
// are compared, and every match is mapped back to whole characters of the
// buffer's own text (lowercasing may change a text's length: "İ" gives two).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text-editor-core/ops.hpp"
#include "text-editor-core/pos.hpp"

namespace quorbel_widget_text_editor_core::find {

using buffer::Buffer;
using cursor::Cursor;
using ops::EditDelta;

struct FindQuery {
  std::string text;
  // false compares full Unicode lowercase forms, character by character: every
  // sigma counts as σ, so an exact match is always a match without case too.
  bool case_sensitive = false;
};

// Char offsets of one occurrence, end exclusive.
struct Match {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Match&) const = default;
};

// Every match, left to right; none for an empty query.
std::vector<Match> all_matches(const Buffer& buf, const FindQuery& query);
// The first match starting at or after the caret, else the first (wrapping).
std::optional<std::pair<Pos, Pos>> find_next(const Buffer& buf, const FindQuery& query, const Cursor& cur);
// The last match ending before the caret, else the last (wrapping).
std::optional<std::pair<Pos, Pos>> find_prev(const Buffer& buf, const FindQuery& query, const Cursor& cur);
// Selects the match `find_next` gives and replaces it.
std::optional<EditDelta> replace_next(Buffer& buf, const FindQuery& query, Cursor& cur,
                                      std::string_view replacement);
// Replaces every match in one delta; also gives the number replaced.
std::optional<std::pair<EditDelta, std::size_t>> replace_all(Buffer& buf, const FindQuery& query, Cursor& cur,
                                                             std::string_view replacement);

}  // namespace quorbel_widget_text_editor_core::find
