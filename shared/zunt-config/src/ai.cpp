/*
 * Looks up, edits and resolves named sets of LLM settings: a principal one held in `llm` and
 * further ones held in `ias`. Entries are found by exact name, and the `por_rol` and `por_app`
 * maps refer to them by that same text. The editing methods therefore check a new name against the
 * principal's label and the list, and carry renames and removals into both maps. `resolve` then
 * turns a role and an app into settings, with the principal as the fallback.
 */
#include "zunt_config/ai.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace zunt_config {
namespace {

using unicode::trim_white_space;

// Every value equal to `name` in a choice map.
void erase_choices(TextMap& choices, std::string_view name) {
  std::erase_if(choices, [&](const auto& pair) { return pair.second == name; });
}

void rename_choices(TextMap& choices, std::string_view old_name, const std::string& new_name) {
  for (auto& [key, value] : choices)
    if (value == old_name) value = new_name;
}

}  // namespace

bool LlmSettings::is_set() const { return !trim_white_space(backend).empty(); }

std::string VozSettings::effective_llamado() const {
  auto trimmed = trim_white_space(llamado);
  return trimmed.empty() ? std::string("welko") : std::string(trimmed);
}

// A blank `principal_nombre` gives the label "principal", and lookups compare against this label
// rather than the raw field.
std::string AiConfig::principal_label() const {
  auto trimmed = trim_white_space(principal_nombre);
  return trimmed.empty() ? std::string("principal") : std::string(trimmed);
}

std::vector<std::string> AiConfig::nombres() const {
  std::vector<std::string> names{principal_label()};
  for (const auto& ia : ias) names.push_back(ia.nombre);
  return names;
}

// Searches `ias` alone, so the principal is not found here. The pointer goes stale once `ias`
// grows or shrinks.
NamedLlm* AiConfig::entry(std::string_view name) {
  auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& ia) { return ia.nombre == name; });
  return it == ias.end() ? nullptr : &*it;
}

// The cast only reuses the search above, which changes nothing.
const NamedLlm* AiConfig::entry(std::string_view name) const { return const_cast<AiConfig*>(this)->entry(name); }

bool AiConfig::name_taken(std::string_view name) const { return name == principal_label() || entry(name) != nullptr; }

const LlmSettings* AiConfig::por_nombre(std::string_view name) const {
  if (name == principal_label()) return &llm;
  const NamedLlm* found = entry(name);
  return found ? &found->settings : nullptr;
}

// With "IA" and "IA 2" taken, a base of "IA" gives "IA 3"; a blank base counts as "IA".
std::string AiConfig::nombre_ia_unico(std::string_view base) const {
  std::string trimmed(trim_white_space(base));
  if (trimmed.empty()) trimmed = "IA";
  if (!name_taken(trimmed)) return trimmed;
  // Terminates: each candidate is distinct and there are finitely many names.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = trimmed + " " + std::to_string(n);
    if (!name_taken(candidate)) return candidate;
  }
}

std::string AiConfig::agregar_ia() {
  std::string name = nombre_ia_unico("IA");
  ias.push_back(NamedLlm{name, {}});
  return name;
}

std::optional<std::string> AiConfig::duplicar_ia(std::string_view name) {
  const LlmSettings* source = por_nombre(name);
  if (!source) return std::nullopt;
  LlmSettings copy = *source;  // the push below may move the source
  // Copying "IA" gives "IA copia", and copying it again gives "IA copia 2".
  std::string copy_name = nombre_ia_unico(std::string(name) + " copia");
  ias.push_back(NamedLlm{copy_name, std::move(copy)});
  return copy_name;
}

bool AiConfig::eliminar_ia(std::string_view name) {
  if (name == principal_label()) return false;
  auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& ia) { return ia.nombre == name; });
  if (it == ias.end()) return false;
  std::string removed = it->nombre;  // `name` may point into the entry
  ias.erase(it);
  // Without a choice left for its app, `resolve` goes on to the role, and then to the principal.
  erase_choices(por_rol, removed);
  erase_choices(por_app, removed);
  return true;
}

bool AiConfig::renombrar_ia(std::string_view old_name, std::string_view new_name) {
  std::string trimmed(trim_white_space(new_name));
  if (trimmed.empty()) return false;
  std::string old_copy(old_name);  // the views may point into entries that change below
  // An unchanged name passes, otherwise an entry would collide with itself.
  if (trimmed != old_copy && name_taken(trimmed)) return false;
  if (old_copy == principal_label()) {
    principal_nombre = trimmed;
  } else if (NamedLlm* found = entry(old_copy)) {
    found->nombre = trimmed;
  } else {
    return false;
  }
  rename_choices(por_rol, old_copy, trimmed);
  rename_choices(por_app, old_copy, trimmed);
  return true;
}

bool AiConfig::set_ia_campo(std::string_view name, std::string_view field, std::string_view value) {
  LlmSettings* target = nullptr;
  if (name == principal_label()) {
    target = &llm;
  } else if (NamedLlm* found = entry(name)) {
    target = &found->settings;
  }
  if (!target) return false;
  std::string* slot = field == "backend"    ? &target->backend
                      : field == "model"    ? &target->model
                      : field == "api_key"  ? &target->api_key
                      : field == "endpoint" ? &target->endpoint
                                            : nullptr;
  if (!slot) return false;
  *slot = std::string(value);
  return true;
}

// The two swap places: with principal P and entries A, B, C, promoting B leaves A, P, C. The
// choice maps stay as they are, since the names in them still lead to the same settings.
bool AiConfig::hacer_principal(std::string_view name) {
  if (name == principal_label()) return false;
  auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& ia) { return ia.nombre == name; });
  if (it == ias.end()) return false;
  auto position = it - ias.begin();
  NamedLlm promoted = std::move(*it);
  ias.erase(it);
  // Taken before `principal_nombre` is replaced; an unnamed principal becomes an entry called
  // "principal".
  std::string former_label = principal_label();
  NamedLlm former{std::move(former_label), std::move(llm)};
  llm = std::move(promoted.settings);
  principal_nombre = std::move(promoted.nombre);
  ias.insert(ias.begin() + position, std::move(former));
  return true;
}

// An app's choice wins over the role's. It wins even when blank or unknown: the result is then
// `llm`, and the role is not consulted.
const LlmSettings& AiConfig::resolve(std::optional<std::string_view> role, std::optional<std::string_view> app) const {
  const std::string* chosen = nullptr;
  if (app) {
    if (auto it = por_app.find(*app); it != por_app.end()) chosen = &it->second;
  }
  if (!chosen && role) {
    if (auto it = por_rol.find(*role); it != por_rol.end()) chosen = &it->second;
  }
  if (!chosen || *chosen == principal_label() || trim_white_space(*chosen).empty()) return llm;
  const NamedLlm* found = entry(*chosen);
  return found ? found->settings : llm;
}

}  // namespace zunt_config
