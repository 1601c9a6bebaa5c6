#pragma once
// The AI section (`ai`) of the configuration: the main language-model settings, further named
// settings, and which of them serves a role or an application.
//
// Names are compared byte for byte; only the principal's name and new names given to the
// editing operations are trimmed of Unicode white space.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunt_config {

using TextMap = std::map<std::string, std::string, std::less<>>;

struct LlmSettings {
  std::string backend;
  std::string model;
  std::string api_key;
  std::string endpoint;
  std::string alcance;  // stored and copied, never interpreted

  // True when `backend`, trimmed, is not empty.
  bool is_set() const;
  bool operator==(const LlmSettings&) const = default;
};

// A named setting; in JSON its settings' five keys stand beside `nombre` in one object.
struct NamedLlm {
  std::string nombre;
  LlmSettings settings;
  bool operator==(const NamedLlm&) const = default;
};

struct VozSettings {
  std::string stt;
  std::string tts;
  std::string llamado;  // the spoken call word
  bool wake = false;
  bool manos_libres = false;

  // `llamado` trimmed; "welko" when that is empty.
  std::string effective_llamado() const;
  bool operator==(const VozSettings&) const = default;
};

struct SemanticSettings {
  bool enabled = false;
  std::string socket;
  std::uint64_t dim = 0;
  bool operator==(const SemanticSettings&) const = default;
};

struct AiConfig {
  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;
  TextMap por_rol;  // role name -> setting name
  TextMap por_app;  // application name -> setting name
  SemanticSettings semantic;
  VozSettings voz;

  // `principal_nombre` trimmed; "principal" when that is empty.
  std::string principal_label() const;
  // The principal label, then each entry's name in list order (duplicates kept).
  std::vector<std::string> nombres() const;
  // The settings named `name` (the principal first, then the first entry of that name), or null.
  const LlmSettings* por_nombre(std::string_view name) const;
  // `base` trimmed ("IA" when blank), or the first "base n" (n = 2, 3, ...) that no setting holds.
  std::string nombre_ia_unico(std::string_view base) const;

  // Appends an empty entry with a free name and returns that name.
  std::string agregar_ia();
  // Appends a copy of the named settings under a free name "<name> copia"; none when unknown.
  std::optional<std::string> duplicar_ia(std::string_view name);

  // Each returns true when something changed, false when the request was refused.
  bool eliminar_ia(std::string_view name);
  bool renombrar_ia(std::string_view old_name, std::string_view new_name);
  // `field` is one of "backend", "model", "api_key", "endpoint"; `value` is stored as given.
  bool set_ia_campo(std::string_view name, std::string_view field, std::string_view value);
  bool hacer_principal(std::string_view name);

  // The settings for an application, else for a role, else the main settings.
  const LlmSettings& resolve(std::optional<std::string_view> role, std::optional<std::string_view> app) const;

  bool operator==(const AiConfig&) const = default;

 private:
  bool name_taken(std::string_view name) const;
  NamedLlm* entry(std::string_view name);
  const NamedLlm* entry(std::string_view name) const;
};

}  // namespace zunt_config
