// Configuration files as users edit them: a record that reads writes as text
// that reads back equal; any document splits into its secrets and the rest
// and merges back whole (but for the empty objects the split drops); a
// document differs from itself in nothing.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzzing/target.hpp"
#include "json_internal.hpp"
#include "zunt_config/config.hpp"
#include "zunt_config/json.hpp"

namespace {

using fuzzing::check;
namespace detail = zunt_config::detail;

// The value without members whose value is, or becomes, an empty object.
nlohmann::json without_empty_objects(nlohmann::json value) {
  if (!value.is_object()) return value;
  nlohmann::json out = nlohmann::json::object();
  for (auto& [key, member] : value.items()) {
    nlohmann::json kept = without_empty_objects(member);
    if (!(kept.is_object() && kept.empty())) out[key] = std::move(kept);
  }
  return out;
}

void check_document(std::string_view text) {
  const auto strict = detail::parse_document(text, detail::Duplicates::Refuse);
  const auto lenient = detail::parse_document(text, detail::Duplicates::KeepLast);
  check(!strict || (lenient && detail::json_equal(*strict, *lenient)),
        "a document without repeated keys reads the same either way");
  if (!lenient) return;
  check(zunt_config::diff_sparse(*lenient, *lenient) == nlohmann::json::object(),
        "a document differs from itself in nothing");
  nlohmann::json rest = *lenient;
  nlohmann::json secrets = zunt_config::extraer_secretos(rest);
  if (!lenient->is_object()) return;
  check(zunt_config::extraer_secretos(rest).empty(), "no secret is left behind");
  zunt_config::merge_json(rest, std::move(secrets));
  check(detail::json_equal(without_empty_objects(rest), without_empty_objects(*lenient)),
        "secrets merge back into the document whole");
}

}  // namespace

FUZZ_TARGET(config_json) {
  const auto text = fuzzing::as_text(data, size);
  check_document(text);
  const auto record = zunt_config::ZuntConfig::from_json_text(text);
  if (!record) return 0;
  const auto again = zunt_config::ZuntConfig::from_json_text(record->to_json_text());
  check(again.has_value() && *again == *record, "a written configuration reads back equal");
  return 0;
}
