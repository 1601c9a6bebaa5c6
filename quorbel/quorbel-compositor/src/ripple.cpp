// Click ripples.

#include "quorbel_compositor/ripple.hpp"

#include <vector>

namespace quorbel_compositor::ripple {

void RippleRegistry::trigger(std::uint64_t key, float x, float y, scene::Color colour, Duration duration,
                             std::chrono::steady_clock::time_point now) {
  // Finished splashes go here too, so the list stays as short as what is live.
  std::erase_if(splashes_, [&](const Splash& s) { return now - s.start >= s.duration; });
  splashes_.push_back(Splash{now, duration, key, colour, x, y});
}

}  // namespace quorbel_compositor::ripple
