#pragma once
// Click ripples: the splashes started by primary presses, oldest first.
//
// Pointer input starts one per press over a node with a `ripple`; the frame that
// follows draws it. Instants are monotonic.

#include <chrono>
#include <cstdint>
#include <vector>

#include "quorbel_compositor/view_values.hpp"
#include "scene/brush.hpp"

namespace quorbel_compositor::ripple {

struct Splash {
  std::chrono::steady_clock::time_point start;
  Duration duration{};
  std::uint64_t key = 0;  // of the node's `ripple`
  scene::Color colour;
  float x = 0.0f;  // the press point, relative to the node's layout origin
  float y = 0.0f;
};

class RippleRegistry {
 public:
  // Appends a splash for the node whose ripple has `key`.
  void trigger(std::uint64_t key, float x, float y, scene::Color colour, Duration duration,
               std::chrono::steady_clock::time_point now);
  const std::vector<Splash>& splashes() const { return splashes_; }

 private:
  std::vector<Splash> splashes_;
};

}  // namespace quorbel_compositor::ripple
