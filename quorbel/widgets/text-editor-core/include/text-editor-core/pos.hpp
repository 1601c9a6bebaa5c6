#pragma once
// A position in the text: a line and a column, both counting characters from 0.

#include <cstddef>

namespace quorbel_widget_text_editor_core {

struct Pos {
  std::size_t line = 0;
  std::size_t col = 0;

  bool operator==(const Pos&) const = default;
};

}  // namespace quorbel_widget_text_editor_core
