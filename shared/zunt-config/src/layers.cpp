// The configuration folder, reading layer files, the deep merge and the effective record.

#include <unistd.h>

#include <env/env.hpp>

#include "diagnostics_emit.hpp"
#include "files.hpp"
#include "json_internal.hpp"
#include "zunt_config/json.hpp"

namespace zunt_config {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_variable(std::string_view name) {
  auto value = env::get(name);
  // A relative value would make the folder depend on the working folder; XDG says ignore it.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<fs::path> in_config_dir(std::string_view file) {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / file;
}

}  // namespace

// An absolute XDG_CONFIG_HOME wins over HOME: with /data the folder is /data/zunt. An unset, empty
// or relative one falls through to HOME, so /home/u gives /home/u/.config/zunt. With neither
// usable there is no folder, and every path built on it is empty too.
std::optional<fs::path> config_dir() {
  if (auto base = absolute_variable("XDG_CONFIG_HOME")) return *base / "zunt";
  if (auto home = absolute_variable("HOME")) return *home / ".config" / "zunt";
  return std::nullopt;
}

std::optional<fs::path> user_config_path() { return in_config_dir("config.json"); }
std::optional<fs::path> context_config_path() { return in_config_dir("context.json"); }
std::optional<fs::path> credentials_path() { return in_config_dir("credenciales.json"); }

std::optional<fs::path> ZuntConfig::path() { return user_config_path(); }

// The system layer has no path, which save_to reports as NoConfigDir and load_layer as nothing to
// read.
std::optional<fs::path> ZuntConfig::path_for(Layer layer) {
  switch (layer) {
    case Layer::System:
      return std::nullopt;
    case Layer::User:
      return user_config_path();
    case Layer::Context:
      return context_config_path();
  }
  return std::nullopt;
}

// A missing file is silent, while a failed read or parse warns first; the caller gets the same
// empty result for all three. Saving needs to tell them apart, so it reads through file_to_replace
// instead.
std::optional<json> leer_json(const fs::path& path) {
  auto file = detail::read_file(path);
  if (file.status == detail::FileBytes::Status::Missing) return std::nullopt;
  if (file.status == detail::FileBytes::Status::Failed) {
    detail::warn_file("zunt-config: read failed", path, file.error);
    return std::nullopt;
  }
  auto value = detail::parse_document(file.bytes, detail::Duplicates::KeepLast);
  if (!value) {
    detail::warn_file("zunt-config: parse failed", path, value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

std::optional<json> load_layer_value(Layer layer) {
  auto path = ZuntConfig::path_for(layer);
  if (!path) return std::nullopt;
  return leer_json(*path);
}

// Only two objects merge key by key; any other pair, arrays and null included, is replaced whole
// by the overlay. {"a":{"x":1,"y":2}} under {"a":{"y":3}} becomes {"a":{"x":1,"y":3}}, and a null
// overlay value is stored, not taken as a deletion.
void merge_json(json& base, json overlay) {
  if (base.is_object() && overlay.is_object()) {
    for (auto& [key, value] : overlay.get_ref<json::object_t&>()) {
      auto it = base.find(key);
      if (it == base.end())
        base[key] = std::move(value);
      else
        merge_json(*it, std::move(value));
    }
    return;
  }
  base = std::move(overlay);
}

// The limit is exclusive: Context gives the defaults, the user file and the credentials, which is
// the base save_to compares a context save with. No limit merges every layer.
json efectiva_hasta(std::optional<Layer> limit) {
  auto stops_at = [&](Layer layer) { return limit && *limit == layer; };
  json merged = to_json_value(ZuntConfig{});
  if (stops_at(Layer::System)) return merged;
  // The system layer has no file.
  if (stops_at(Layer::User)) return merged;
  if (auto user = load_layer_value(Layer::User)) merge_json(merged, std::move(*user));
  // Credentials go in after config.json, so they win over a key held in both, and before the
  // Context check, so they count as part of the user level.
  if (auto path = credentials_path()) {
    if (auto credentials = leer_json(*path)) merge_json(merged, std::move(*credentials));
  }
  if (stops_at(Layer::Context)) return merged;
  if (auto context = load_layer_value(Layer::Context)) merge_json(merged, std::move(*context));
  return merged;
}

namespace {

// Saves killed midway leave temporaries behind; a load clears them where it may write.
void tidy_config_folder() {
  auto dir = config_dir();
  if (!dir || ::access(dir->c_str(), W_OK) != 0) return;
  for (const auto& path : {user_config_path(), credentials_path(), context_config_path()})
    if (path) detail::remove_stale_temporaries(*path);
}

}  // namespace

ZuntConfig ZuntConfig::load() {
  tidy_config_folder();
  auto record = from_json_value<ZuntConfig>(efectiva_hasta(std::nullopt));
  // One value that does not convert drops the whole merge, not just that key. refuse_when_fallback
  // repeats this conversion before a save so the defaults do not overwrite the files.
  if (!record) return ZuntConfig{};
  // The snapshot comes from the record, not from the merged JSON, so that save_to compares two
  // values written by the same conversion.
  json as_read = to_json_value(*record);
  record->read_from.secrets = std::make_shared<const detail::SecretsAsRead>(extraer_secretos(as_read));
  return std::move(*record);
}

std::optional<ZuntConfig> ZuntConfig::load_layer(Layer layer) {
  auto path = path_for(layer);
  if (!path) return std::nullopt;
  auto file = detail::read_file(*path);
  if (file.status == detail::FileBytes::Status::Missing) return std::nullopt;
  if (file.status == detail::FileBytes::Status::Failed) {
    detail::warn_file("zunt-config: read failed", *path, file.error);
    return std::nullopt;
  }
  auto record = ZuntConfig::from_json_text(file.bytes);
  if (!record) {
    detail::warn_file("zunt-config: parse failed", *path, record.error().message);
    return std::nullopt;
  }
  // This mark makes save_to compare with the defaults alone and add secrets to the credentials
  // file without removing those already there, since this record never read that file.
  record->read_from.kind = ReadFrom::OneLayer;
  return std::move(*record);
}

}  // namespace zunt_config
