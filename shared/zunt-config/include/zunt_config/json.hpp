#pragma once
// JSON-level operations of the configuration: the record's JSON forms, the layer merge, sparse
// differences and the credentials split. Values are nlohmann::json, whose objects keep their
// members in ascending byte order of the keys.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zunt_config/config.hpp"

namespace zunt_config {

// The written forms: always an object. Keys left out only where the record allows it
// (empty `ias`, `por_rol`, `por_app`; unset agent switches; empty agent scope lists).
nlohmann::json to_json_value(const ZuntConfig& record);
nlohmann::json to_json_value(const AiConfig& section);
nlohmann::json to_json_value(const AgenteSettings& section);

// Reads a record or section from a JSON value (object by key, array by position).
// Defined for ZuntConfig, AiConfig, LlmSettings, NamedLlm, VozSettings, SemanticSettings,
// CuotaSettings, EntradaConfig, LumbraSettings and AgenteSettings.
template <class T>
std::expected<T, ReadError> from_json_value(const nlohmann::json& value);

// The same from the text of one JSON document: a key twice in one object is refused.
template <class T>
std::expected<T, ReadError> from_json_text(std::string_view text);

// Deep merge: objects merge key by key; anything else in `overlay` replaces `base` whole.
void merge_json(nlohmann::json& base, nlohmann::json overlay);

// The parts of `full` that differ from `base`; the empty object when nothing differs.
// Numbers are equal only when both are integers or both are not (6 differs from 6.0).
nlohmann::json diff_sparse(const nlohmann::json& base, const nlohmann::json& full);

// Moves every member named "api_key", "token", "password", "passphrase" or "secret" out of
// `value` (objects only, arrays are not searched) into the returned object, keeping the
// nesting; objects emptied on the way are removed.
nlohmann::json extraer_secretos(nlohmann::json& value);

// The defaults merged with the layers below `limit` (every layer when none). Never fails.
nlohmann::json efectiva_hasta(std::optional<Layer> limit);

// A layer's file as a JSON value; none when it has no file, is missing or is unreadable.
std::optional<nlohmann::json> load_layer_value(Layer layer);
// Any JSON file as a value; none when missing, unreadable (reported) or invalid (reported).
std::optional<nlohmann::json> leer_json(const std::filesystem::path& path);

}  // namespace zunt_config
