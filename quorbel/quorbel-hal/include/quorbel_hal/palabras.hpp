#pragma once
// How the toolkit reads the words of its environment switches and settings.

#include <string>
#include <string_view>

namespace quorbel_hal {

// `texto` without leading and trailing Unicode white space (ill-formed bytes are kept).
std::string_view recortar(std::string_view texto);
// Trimmed, with ASCII letters lowered: the form switch words are matched in.
std::string palabra(std::string_view texto);

}  // namespace quorbel_hal
