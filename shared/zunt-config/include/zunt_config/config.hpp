#pragma once
// The configuration record `ZuntConfig` and its layered files.
//
// The effective configuration is the record's defaults deep-merged with, in order, the user
// file "config.json", the credentials file "credenciales.json" and the context file
// "context.json", all in the folder `$XDG_CONFIG_HOME/zunt` (else `$HOME/.config/zunt`).
// JSON-level operations (merging, differences, the raw readers) are in zunt_config/json.hpp.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zunt_config/agente.hpp"
#include "zunt_config/ai.hpp"
#include "zunt_config/error.hpp"

namespace zunt_config {

using ModuleMap = std::map<std::string, bool, std::less<>>;

std::string default_theme_variant();  // "aurora"
std::string default_accent();         // "miltor"
std::string default_lang();           // "es-PE"
ModuleMap default_modules();          // six module names, each on

// The canonical spelling of a known theme name (ASCII case ignored), or none.
std::optional<std::string_view> canonical_theme_name(std::string_view name);

struct CuotaSettings {
  std::string certificador_bin;
  std::uint64_t historias = 0;
  bool operator==(const CuotaSettings&) const = default;
};

struct EntradaConfig {
  std::string rueda_raton;     // mouse-wheel direction word
  std::string rueda_touchpad;  // touchpad direction word

  // True exactly when the word, trimmed of Unicode white space, is "natural" (case-sensitive).
  bool raton_natural() const;
  bool touchpad_natural() const;
  bool operator==(const EntradaConfig&) const = default;
};

struct LumbraSettings {
  bool reactiva = true;
  bool titila_idle = true;
  bool operator==(const LumbraSettings&) const = default;
};

// The three named layers, lowest first. The credentials file is merged between User and
// Context but is not a layer: it is written only as part of saving the user layer.
enum class Layer { System, User, Context };

namespace detail {
struct SecretsAsRead;
}

// What a record was read from, which decides what saving it may remove: a record read from
// one layer file alone (`load_layer`) knows nothing of the credentials file, so its save
// never deletes a secret there. Every other record (`load`, the defaults, one the caller
// builds) counts as `Layers`; one from `load` also keeps the secrets it held then, so that its
// save removes only those the caller removed and keeps one another program wrote since.
// Not part of a record's value: it never makes two records unequal.
enum class ReadFrom : std::uint8_t { Layers, OneLayer };
struct Provenance {
  ReadFrom kind = ReadFrom::Layers;
  std::shared_ptr<const detail::SecretsAsRead> secrets;  // with `load` only
  friend bool operator==(const Provenance&, const Provenance&) { return true; }
};

// The whole user configuration; a plain value. Default-constructed it is the default record.
struct ZuntConfig {
  std::string theme_variant = default_theme_variant();
  std::string accent = default_accent();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  ModuleMap modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  std::uint8_t welko_opacidad = 92;
  std::string wallpaper_provider;
  std::uint32_t wallpaper_interval_hours = 6;
  std::string wallpaper_kind;
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural;
  AiConfig ai;
  CuotaSettings cuota;
  EntradaConfig entrada;
  LumbraSettings lumbra;
  AgenteSettings agente;
  Provenance read_from;

  // The effective configuration, read afresh; the default record when the merged layers do
  // not read as a record. Never fails; problems are reported as diagnostic events.
  static ZuntConfig load();
  // One layer file read on its own (missing keys at their defaults); none when the layer has
  // no file, the file is missing, or it does not read as a record.
  static std::optional<ZuntConfig> load_layer(Layer layer);

  // The user file's path; none without a configuration folder.
  static std::optional<std::filesystem::path> path();
  // A layer's file: none for Layer::System.
  static std::optional<std::filesystem::path> path_for(Layer layer);

  // save_to(Layer::User).
  std::expected<std::filesystem::path, ConfigError> save() const;
  // Writes what differs from the layers below `layer` into its file (secrets of the user layer
  // go to the credentials file); returns the file written. A record read from one layer alone
  // is written as it stands over the defaults, and its secrets are added to the credentials
  // file, which keeps all it held. A secret of a loaded record that the caller left as it was
  // read, or cleared while another program rewrote it, keeps what the files hold now.
  // Temporaries of earlier saves killed midway are removed.
  std::expected<std::filesystem::path, ConfigError> save_to(Layer layer) const;

  // Reads one JSON document (duplicate keys refused, nothing but white space after the value).
  static std::expected<ZuntConfig, ReadError> from_json_text(std::string_view text);
  // The whole record as pretty JSON text (two-space indent, keys in byte order).
  std::string to_json_text() const;

  // True unless the module is switched off; an absent module counts as on.
  bool module_enabled(std::string_view name) const;
  // Inverts a module's switch; an absent module is added switched off.
  void toggle_module(std::string_view name);

  bool operator==(const ZuntConfig&) const = default;
};

// The configuration folder; none when neither XDG_CONFIG_HOME nor HOME is an absolute path.
// Touches nothing on disk.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> user_config_path();     // config.json
std::optional<std::filesystem::path> context_config_path();  // context.json
std::optional<std::filesystem::path> credentials_path();     // credenciales.json

}  // namespace zunt_config
