#pragma once
// Scene fingerprints: 64-bit digests of a scene's encoded streams, so that the frame
// pipeline can recognise an unchanged frame. Equal within one process only; never stored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/encoding.hpp"
#include "scene/scene.hpp"

namespace quorbel_raster::huella {

// A running fast non-cryptographic hash (XXH3, fixed seed) that allocates nothing.
class Hasher {
 public:
  Hasher();
  void write(const void* data, std::size_t len);
  void write_u64(std::uint64_t v);
  std::uint64_t finish() const;

 private:
  alignas(64) std::byte state_[640];
};

std::uint64_t huella_escena(const scene::Scene& scene);
// ("path_tags", "path_data", "draw_tags", "draw_data", "transforms", "resources").
std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const scene::Scene& scene);
// The path-data stream, each word read as an f32 (diagnostics).
std::vector<float> coords_de_paths(const scene::Scene& scene);

void hash_resources(Hasher& h, const scene::Resources& resources);
void hash_transform(Hasher& h, const scene::Transform& transform);

}  // namespace quorbel_raster::huella
