#pragma once
// A tween: when an animation started, how long it runs, how it eases, and the value
// its owner interpolates. Tweens live in the application's model; only their
// progress is computed here.

#include <chrono>

#include "env/env.hpp"
#include "quorbel_theme/motion.hpp"

namespace quorbel_motion {

// Eased progress in 0..1: a zero duration is finished (1.0, the curve not applied);
// otherwise easing(min(1, elapsed / duration)), both in 32-bit float seconds.
float progreso(std::chrono::steady_clock::time_point start, std::chrono::nanoseconds duration,
               quorbel_theme::motion::Curve easing, std::chrono::steady_clock::time_point now);

template <class T>
struct Tween {
  std::chrono::steady_clock::time_point start{};
  std::chrono::nanoseconds duration{};
  quorbel_theme::motion::Curve easing = quorbel_theme::motion::linear;
  T value{};

  float progress(const env::Clock& clock = env::system_clock()) const {
    return progreso(start, duration, easing, clock.steady());
  }
};

}  // namespace quorbel_motion
