#pragma once
// The layer census behind `reportar_capas`, with its clock injected for tests.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env/env.hpp"

namespace quorbel_compositor::render::medicion::detail {

// The census switch: on for any value but exactly "0".
bool layer_probe_on(const std::optional<std::string>& value);

class LayerCensus {
 public:
  explicit LayerCensus(const env::Clock& clock) : clock_(clock) {}
  // Counts one painted range; returns the census line when one is due.
  std::optional<std::string> report(std::uint64_t depth, std::uint64_t images, std::uint64_t image_nodes,
                                    std::uint64_t range_length);
  std::uint64_t pico() const;

 private:
  struct Forma {
    std::uint64_t range_length, times, images, image_nodes, depth;
  };
  const env::Clock& clock_;
  mutable std::mutex lock_;
  std::vector<Forma> formas_;
  std::uint64_t pico_ = 0;
  std::int64_t ultimo_ms_ = 0;
  std::optional<std::chrono::steady_clock::time_point> t_;
};

}  // namespace quorbel_compositor::render::medicion::detail
