#include "text-editor-core/find.hpp"

#include <algorithm>

#include "caret.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::find {
namespace {

std::pair<Pos, Pos> positions(const Buffer& buf, const Match& m) {
  return {buf.offset_to_pos(m.start), buf.offset_to_pos(m.end)};
}

// Final sigma is the one lowercase mapping that depends on the neighbours:
// writing every sigma as σ makes the comparison character by character, so a
// word found exactly (ΟΔΟΣ in ΟΔΟΣΟΣ) is found without case too.
void one_sigma(std::u32string& lowered) {
  std::replace(lowered.begin(), lowered.end(), U'ς', U'σ');
}

}  // namespace

std::vector<Match> all_matches(const Buffer& buf, const FindQuery& query) {
  std::vector<Match> out;
  if (query.text.empty()) return out;
  const std::u32string text = unicode::decode_utf8(buf.text());
  const std::u32string needle = unicode::decode_utf8(query.text);

  if (query.case_sensitive) {
    for (std::size_t at = text.find(needle); at != std::u32string::npos;
         at = text.find(needle, at + needle.size())) {
      out.push_back({at, at + needle.size()});
    }
    return out;
  }

  // Search the lowercase text, then map each occurrence back through the
  // origin of its characters. An occurrence must cover whole characters of
  // the buffer's text: one that starts or ends inside the lowercase form of a
  // single character (the dot of "i̇" from "İ") is no match.
  unicode::MappedText lower = unicode::to_lower_mapped(text);
  std::u32string lower_needle = unicode::to_lower(needle);
  one_sigma(lower.text);
  one_sigma(lower_needle);
  const std::u32string& hay = lower.text;
  const auto& origin = lower.origin;
  std::size_t from = 0;
  while (true) {
    const std::size_t a = hay.find(lower_needle, from);
    if (a == std::u32string::npos) break;
    const std::size_t b = a + lower_needle.size();
    const bool starts_whole = a == 0 || origin[a - 1] != origin[a];
    const bool ends_whole = b == hay.size() || origin[b] != origin[b - 1];
    if (starts_whole && ends_whole) {
      out.push_back({origin[a], origin[b - 1] + 1});
      from = b;
    } else {
      from = a + 1;
    }
  }
  return out;
}

std::optional<std::pair<Pos, Pos>> find_next(const Buffer& buf, const FindQuery& query, const Cursor& cur) {
  const auto matches = all_matches(buf, query);
  if (matches.empty()) return std::nullopt;
  const std::size_t o = cur.offset(buf);
  const auto it = std::find_if(matches.begin(), matches.end(), [&](const Match& m) { return m.start >= o; });
  return positions(buf, it != matches.end() ? *it : matches.front());
}

std::optional<std::pair<Pos, Pos>> find_prev(const Buffer& buf, const FindQuery& query, const Cursor& cur) {
  const auto matches = all_matches(buf, query);
  if (matches.empty()) return std::nullopt;
  const std::size_t o = cur.offset(buf);
  const auto it = std::find_if(matches.rbegin(), matches.rend(), [&](const Match& m) { return m.end < o; });
  return positions(buf, it != matches.rend() ? *it : matches.back());
}

std::optional<EditDelta> replace_next(Buffer& buf, const FindQuery& query, Cursor& cur,
                                      std::string_view replacement) {
  const auto m = find_next(buf, query, cur);
  if (!m) return std::nullopt;
  cur.anchor = m->first;
  cur.line = m->second.line;
  cur.col = m->second.col;
  return ops::replace_selection(buf, cur, replacement);
}

std::optional<std::pair<EditDelta, std::size_t>> replace_all(Buffer& buf, const FindQuery& query, Cursor& cur,
                                                             std::string_view replacement) {
  const auto matches = all_matches(buf, query);
  if (matches.empty()) return std::nullopt;
  const std::string with = unicode::to_valid_utf8(replacement);
  const std::size_t first = matches.front().start, last = matches.back().end;
  const std::u32string old_text = unicode::decode_utf8(buf.slice(first, last));

  std::string new_text;
  std::size_t prev = first;
  for (const Match& m : matches) {
    new_text += unicode::encode_utf8(std::u32string_view(old_text).substr(prev - first, m.start - prev));
    new_text += with;
    prev = m.end;
  }

  const Cursor before = cur;
  buf.delete_range(first, last);
  buf.insert(first, new_text);
  detail::caret_at_offset(cur, buf, std::min(first + unicode::count_chars(new_text), buf.len_chars()));
  cur.anchor.reset();
  EditDelta delta{before, cur, unicode::encode_utf8(old_text), std::move(new_text), first};
  return std::pair{std::move(delta), matches.size()};
}

}  // namespace quorbel_widget_text_editor_core::find
