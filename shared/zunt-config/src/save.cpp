// Sparse saving: the difference from the layers below, secrets split into the credentials file.

#include <unistd.h>

#include <array>
#include <cerrno>

#include "files.hpp"
#include "json_internal.hpp"
#include "zunt_config/json.hpp"

namespace zunt_config {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

bool is_secret_key(std::string_view key) {
  static constexpr std::array<std::string_view, 5> SECRET_KEYS{"api_key", "token", "password", "passphrase",
                                                              "secret"};
  for (auto secret : SECRET_KEYS)
    if (key == secret) return true;
  return false;
}

// Anywhere, arrays included: decides who may read the file, not what moves where.
bool contains_secret(const json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.get_ref<const json::object_t&>())
      if (is_secret_key(key) || contains_secret(member)) return true;
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (contains_secret(element)) return true;
  }
  return false;
}

// The members of a file that the record does not know (other tools, newer versions), at the
// nesting they had; saving puts them back so that a save never deletes them.
json unknown_keys(const json& file, const detail::KeyTree& tree) {
  json out = json::object();
  if (!file.is_object()) return out;
  for (const auto& [key, value] : file.get_ref<const json::object_t&>()) {
    bool known = false;
    const detail::KeyTree* sub = tree.find(key, known);
    if (!known) {
      out[key] = value;
    } else if (sub && value.is_object()) {
      json inner = unknown_keys(value, *sub);
      if (!inner.empty()) out[key] = std::move(inner);
    }
  }
  return out;
}

ConfigError io_error(const fs::path& path, std::error_code code) {
  return ConfigError{ConfigError::Io{code, detail::describe_error(path, code)}};
}

ConfigError io_error(const detail::FileFailure& failure) {
  return io_error(failure.path, failure.code);
}

ConfigError unreadable(const fs::path& path, std::string message) {
  return ConfigError{ConfigError::Unreadable{path.string(), std::move(message)}};
}

// A file about to be replaced: its value (an empty object when missing), or a refusal when it
// exists but cannot be read or parsed: replacing it would destroy what it holds.
std::expected<json, ConfigError> file_to_replace(const fs::path& path) {
  auto file = detail::read_file(path);
  switch (file.status) {
    case detail::FileBytes::Status::Missing:
      return json::object();
    case detail::FileBytes::Status::Failed:
      return std::unexpected(unreadable(path, file.error));
    case detail::FileBytes::Status::Ok:
      break;
  }
  auto value = detail::parse_document(file.bytes, detail::Duplicates::KeepLast);
  if (!value) return std::unexpected(unreadable(path, value.error()));
  return std::move(*value);
}

// When the layers on disk do not read as a record, load() gave the defaults and the record in
// hand most likely is that fallback: saving it would replace the user's settings. Names the
// first file that is wrong on its own, or the folder when only their merge is.
std::optional<ConfigError> refuse_when_fallback() {
  auto merged = from_json_value<ZuntConfig>(efectiva_hasta(std::nullopt));
  if (merged) return std::nullopt;
  for (const auto& path : {user_config_path(), credentials_path(), context_config_path()}) {
    if (!path) continue;
    auto file = detail::read_file(*path);
    if (file.status != detail::FileBytes::Status::Ok) continue;
    auto value = detail::parse_document(file.bytes, detail::Duplicates::KeepLast);
    if (!value) continue;
    json alone = to_json_value(ZuntConfig{});
    merge_json(alone, std::move(*value));
    if (auto record = from_json_value<ZuntConfig>(alone); !record) return unreadable(*path, record.error().message);
  }
  return unreadable(config_dir().value_or(fs::path{}), merged.error().message);
}

// What the user layer is to hold after a save of `full`, a record loaded from every layer
// (`effective`) and maybe changed since: a value the caller left as loaded keeps what the user
// layer itself holds (`user_level`, defaults and credentials included; null where it holds
// nothing), so that a value the context layer supplied is never copied down into the user's
// files. A value the caller changed is taken as it is. None: nothing to keep.
std::optional<json> user_layer_view(const json& full, const json& effective, const json* user_level) {
  if (full.is_object() && effective.is_object()) {
    json out = json::object();
    for (const auto& [key, value] : full.get_ref<const json::object_t&>()) {
      auto in_effective = effective.find(key);
      if (in_effective == effective.end()) {
        out[key] = value;  // added by the caller
        continue;
      }
      const json* in_user = nullptr;
      if (user_level && user_level->is_object()) {
        if (auto it = user_level->find(key); it != user_level->end()) in_user = &*it;
      }
      auto kept = user_layer_view(value, *in_effective, in_user);
      if (!kept || (!in_user && kept->is_object() && kept->empty())) continue;
      out[key] = std::move(*kept);
    }
    return out;
  }
  if (!detail::json_equal(full, effective)) return full;
  if (user_level) return *user_level;
  return std::nullopt;
}

const json* member(const json* object, const std::string& key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The secrets of a record from load(), against what it held when read (`as_read`) and what the
// files hold now (`on_disk`, every layer): one the caller left as read takes the value on disk,
// and so does one the caller cleared when another program has rewritten it since. So a save
// removes only a secret the record held and the caller removed, and keeps one written since.
void keep_secrets_written_since(json& full, const json& as_read, const json* on_disk, const json* defaults) {
  if (!full.is_object() || !as_read.is_object()) return;
  for (const auto& [key, read] : as_read.get_ref<const json::object_t&>()) {
    auto now = full.find(key);
    const json* disk = member(on_disk, key);
    const json* fallback = member(defaults, key);
    if (!is_secret_key(key)) {
      if (now != full.end()) keep_secrets_written_since(*now, read, disk, fallback);
      continue;
    }
    const bool left = now != full.end() && detail::json_equal(*now, read);
    const bool cleared = now == full.end() || (fallback && detail::json_equal(*now, *fallback));
    const bool rewritten = !disk || !detail::json_equal(*disk, read);
    if (!left && !(cleared && rewritten)) continue;  // the caller's own value
    if (disk)
      full[key] = *disk;
    else if (now != full.end())
      full.erase(now);
  }
}

std::expected<std::string, ConfigError> pretty(const json& value) {
  try {
    return value.dump(2);  // strict: a text that is not UTF-8 fails here
  } catch (const json::exception& e) {
    return std::unexpected(ConfigError{ConfigError::Json{e.what()}});
  }
}

// The credentials file of a save of the user layer: `secrets` and the keys of its own the record
// does not know; with none it is deleted. A record of one layer alone never held the credentials,
// so what it lacks of them removes nothing: its secrets are added to the file, and with none the
// file stays as it is.
std::optional<ConfigError> save_secrets(json secrets, json existing, const fs::path& path,
                                        ReadFrom read_from) {
  if (read_from == ReadFrom::OneLayer) {
    if (secrets.empty()) return std::nullopt;
    merge_json(existing, std::move(secrets));
    secrets = std::move(existing);
  } else {
    merge_json(secrets, unknown_keys(existing, detail::record_keys()));
  }
  if (secrets.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return io_error(path, {errno, std::generic_category()});
    return std::nullopt;
  }
  if (auto e = detail::create_folders(path.parent_path())) return io_error(path.parent_path(), e);
  auto text = pretty(secrets);
  if (!text) return text.error();
  if (auto failure = detail::write_atomically(path, *text, detail::Privacy::OwnerOnly))
    return io_error(*failure);
  return std::nullopt;
}

}  // namespace

json diff_sparse(const json& base, const json& full) {
  if (base.is_object() && full.is_object()) {
    json out = json::object();
    for (const auto& [key, value] : full.get_ref<const json::object_t&>()) {
      auto it = base.find(key);
      if (it == base.end()) {
        out[key] = value;
        continue;
      }
      json inner = diff_sparse(*it, value);
      if (!(inner.is_object() && inner.empty())) out[key] = std::move(inner);
    }
    return out;
  }
  if (detail::json_equal(base, full)) return json::object();
  return full;
}

json extraer_secretos(json& value) {
  json secrets = json::object();
  if (!value.is_object()) return secrets;
  auto& members = value.get_ref<json::object_t&>();
  for (auto it = members.begin(); it != members.end();) {
    if (is_secret_key(it->first)) {
      secrets[it->first] = std::move(it->second);
      it = members.erase(it);
      continue;
    }
    json inner = extraer_secretos(it->second);
    if (!inner.empty()) secrets[it->first] = std::move(inner);
    if (it->second.is_object() && it->second.empty())
      it = members.erase(it);
    else
      ++it;
  }
  return secrets;
}

std::expected<fs::path, ConfigError> ZuntConfig::save() const { return save_to(Layer::User); }

std::expected<fs::path, ConfigError> ZuntConfig::save_to(Layer layer) const {
  auto path = path_for(layer);
  if (!path) return std::unexpected(ConfigError{ConfigError::NoConfigDir{}});
  if (auto e = detail::create_folders(path->parent_path())) return std::unexpected(io_error(path->parent_path(), e));

  auto existing = file_to_replace(*path);
  if (!existing) return std::unexpected(existing.error());
  std::optional<fs::path> secrets_path;  // with the user layer
  json existing_secrets = json::object();
  if (layer == Layer::User) {
    secrets_path = credentials_path();
    auto read = file_to_replace(*secrets_path);
    if (!read) return std::unexpected(read.error());
    existing_secrets = std::move(*read);
  }
  // A record of one layer alone was read over the defaults only, and is no fallback of load().
  const bool one_layer = read_from.kind == ReadFrom::OneLayer;
  if (!one_layer) {
    if (auto refusal = refuse_when_fallback()) return std::unexpected(*refusal);
  }

  json full = to_json_value(*this);
  if (layer == Layer::User && !one_layer) {
    const json effective = efectiva_hasta(std::nullopt);
    if (read_from.secrets) {
      const json defaults = to_json_value(ZuntConfig{});
      keep_secrets_written_since(full, read_from.secrets->value, &effective, &defaults);
    }
    const json user_level = efectiva_hasta(Layer::Context);
    full = user_layer_view(full, effective, &user_level).value_or(json::object());
  }
  json difference = diff_sparse(one_layer ? to_json_value(ZuntConfig{}) : efectiva_hasta(layer), full);

  if (layer == Layer::User) {
    if (auto e = save_secrets(extraer_secretos(difference), std::move(existing_secrets), *secrets_path,
                              read_from.kind))
      return std::unexpected(*e);
  }

  merge_json(difference, unknown_keys(*existing, detail::record_keys()));
  auto text = pretty(difference);
  if (!text) return std::unexpected(text.error());
  auto privacy = contains_secret(difference) ? detail::Privacy::OwnerOnly : detail::Privacy::Ordinary;
  if (auto failure = detail::write_atomically(*path, *text, privacy))
    return std::unexpected(io_error(*failure));
  return *path;
}

}  // namespace zunt_config
