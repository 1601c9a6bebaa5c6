#pragma once
// Internals shared by the readers, the loader and saving.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zunt_config::detail {

// Deeper documents are refused: every walk over a value recurses.
inline constexpr int MAX_DEPTH = 128;

enum class Duplicates { KeepLast, Refuse };

// Parses one JSON document: nothing but tab, line feed, carriage return and space after it, no
// comments, at most MAX_DEPTH levels. With Refuse, a key twice in one object fails with
// "duplicate field `key`"; with KeepLast the later value wins.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text, Duplicates duplicates);

// The keys the record knows, as a tree: a node's `sections` are the keys whose value is a
// record of its own (read key by key); the other keys are fields or maps, read whole.
struct KeyTree {
  std::vector<std::pair<std::string_view, const KeyTree*>> keys;  // sub-tree null for a leaf
  const KeyTree* find(std::string_view key, bool& known) const;
};
const KeyTree& record_keys();

// The secret members of a record as `load` read it, at their nesting (defaults included).
struct SecretsAsRead {
  nlohmann::json value;
};

// Equality of JSON values in which 6 and 6.0 differ, and signed and unsigned integers of the
// same value do not.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace zunt_config::detail
