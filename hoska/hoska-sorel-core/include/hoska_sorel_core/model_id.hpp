#pragma once
// The name of the model that produced an embedding.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "compact/compact.hpp"

namespace hoska_sorel_core {

using ModelHash = std::array<std::uint8_t, 32>;

struct ModelId {
  std::string name;
  // Number of values of every vector of this model.
  std::uint64_t dim = 0;
  // Identifies the model's weights, when the source knows them.
  std::optional<ModelHash> hash;

  COMPACT_FIELDS(name, dim, hash)
  friend bool operator==(const ModelId&, const ModelId&) = default;
};

// "name(384d)" or "name(384d·b3:0abc)" with the first two hash bytes. This is
// the embedding label stored beside the vectors in the notes store file.
std::string to_string(const ModelId& model);

}  // namespace hoska_sorel_core
