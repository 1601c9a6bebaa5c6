#pragma once
// Click ripples: the splashes started by primary presses, oldest first.
//
// Pointer input starts one per press over a node with a `ripple`; the frames that
// follow draw it, a circle growing from the press point to the node's farthest
// corner while it fades, clipped to the node's rounded rectangle. Instants are
// monotonic.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/view_values.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "scene/brush.hpp"
#include "scene/scene.hpp"

namespace quorbel_compositor::ripple {

using Instant = std::chrono::steady_clock::time_point;

struct Splash {
  Instant start;
  Duration duration{};
  std::uint64_t key = 0;  // of the node's `ripple`
  scene::Color colour;
  float x = 0.0f;  // the press point, relative to the node's layout origin
  float y = 0.0f;

  // Linear progress in [0, 1]; 1 for a zero duration.
  float raw(Instant now) const;
  bool done(Instant now) const;
};

class RippleRegistry {
 public:
  // Appends a splash for the node whose ripple has `key`.
  void trigger(std::uint64_t key, float x, float y, scene::Color colour, Duration duration, Instant now);
  // Drops finished splashes and draws the others over `scene`; true while any remain.
  bool paint(scene::Scene& scene, std::span<const MountedNode> nodes,
             const quorbel_layout::ComputedLayout& layout, Instant now);
  const std::vector<Splash>& splashes() const { return splashes_; }

 private:
  std::vector<Splash> splashes_;
};

}  // namespace quorbel_compositor::ripple
