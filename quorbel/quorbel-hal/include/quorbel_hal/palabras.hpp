#pragma once
// How the toolkit reads the words of its environment switches.

#include <string>
#include <string_view>

namespace quorbel_hal {

// Trimmed of Unicode white space, with ASCII letters lowered: the form switch words
// are matched in.
std::string palabra(std::string_view texto);

}  // namespace quorbel_hal
