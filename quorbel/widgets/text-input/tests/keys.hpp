#pragma once
// Key events as the toolkit makes them.

#include <optional>
#include <string>

#include "quorbel_entrada/key_event.hpp"

namespace text_input_testing {

using quorbel_entrada::Modifiers;
using quorbel_entrada::NamedKeyCode;

inline constexpr Modifiers NONE{};
inline constexpr Modifiers SHIFT{.shift = true};
inline constexpr Modifiers CTRL{.ctrl = true};
inline constexpr Modifiers META{.meta = true};

inline quorbel_entrada::KeyEvent named(NamedKeyCode code, Modifiers m = NONE) {
  quorbel_entrada::KeyEvent k;
  k.key = quorbel_entrada::Named{code};
  k.modifiers = m;
  return k;
}

inline quorbel_entrada::KeyEvent typed(std::string text, Modifiers m = NONE) {
  quorbel_entrada::KeyEvent k;
  k.key = quorbel_entrada::Character{text};
  k.text = text;
  k.modifiers = m;
  return k;
}

}  // namespace text_input_testing
