/*
 * Supplies the default settings and answers small questions about a record: theme names, scroll
 * direction and which modules are on. A module missing from the map counts as enabled, and both
 * the query and the toggle depend on that.
 */
#include <array>

#include "unicode/unicode.hpp"
#include "zunt_config/config.hpp"

namespace zunt_config {

std::string default_theme_variant() { return "aurora"; }
std::string default_accent() { return "miltor"; }
std::string default_lang() { return "es-PE"; }

ModuleMap default_modules() {
  return {{"agente", true}, {"cuota", true}, {"lumbra", true}, {"pizarra", true}, {"voz", true}, {"welko", true}};
}

// Only ASCII case is folded and nothing is trimmed: "SUNSET" gives "Sunset", " dark" gives
// nothing. The returned view points at a literal, so it outlives the argument.
std::optional<std::string_view> canonical_theme_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> THEMES{{
      {"aurora", "Aurora"},
      {"sunset", "Sunset"},
      {"light", "Light"},
      {"dark", "Dark"},
      {"qurt", "Qurt"},
  }};
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [key, canonical] : THEMES)
    if (lower == key) return canonical;
  return std::nullopt;
}

namespace {
// Surrounding white space is ignored but case is not: " natural " matches, "Natural" does not.
bool is_natural(std::string_view word) { return unicode::trim_white_space(word) == "natural"; }
}  // namespace

bool EntradaConfig::raton_natural() const { return is_natural(rueda_raton); }
bool EntradaConfig::touchpad_natural() const { return is_natural(rueda_touchpad); }

bool ZuntConfig::module_enabled(std::string_view name) const {
  auto it = modules.find(name);
  return it == modules.end() || it->second;
}

void ZuntConfig::toggle_module(std::string_view name) {
  auto it = modules.find(name);
  // Absent means on, so the first toggle stores false; the next one flips that entry to true and
  // leaves it in the map.
  if (it == modules.end())
    modules.emplace(std::string(name), false);
  else
    it->second = !it->second;
}

}  // namespace zunt_config
