#pragma once
// A mark the host draws under a stretch of an editor's text (an error, a hint).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorbel_widget_text_editor_core::diagnostics {

struct Diagnostic {
  std::string message;
  std::optional<std::string> detail;
  // From (start_line, start_col) to (end_line, end_col), columns in characters.
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  // 0 to 3: which of the editor palette's four diagnostic colours marks it.
  std::uint8_t severity = 0;

  bool operator==(const Diagnostic&) const = default;
};

}  // namespace quorbel_widget_text_editor_core::diagnostics
