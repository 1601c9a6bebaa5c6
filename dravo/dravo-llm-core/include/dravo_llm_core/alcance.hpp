#pragma once
// The tool scopes of the command-line chat provider.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dravo_llm_core {

enum class Alcance : std::uint8_t { Chat, Lectura, Taller, Llave };

// The scope named by `text`, Spanish or English ("charla"/"chat", "lectura"/"read",
// "taller"/"workshop", "llave"/"key"), ignoring surrounding white space and the
// case of ASCII letters; none for any other text.
std::optional<Alcance> parse_alcance(std::string_view text);

}  // namespace dravo_llm_core
