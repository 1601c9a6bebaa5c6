/*
 * Computes eased progress from clock readings and runs the detached tick loop behind animate.
 * limite works out how long the loop lasts, and animar then spends that time ticking and sleeping.
 */
#include <algorithm>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_motion/animate.hpp"
#include "quorbel_motion/tween.hpp"

namespace quorbel_motion {
namespace {

float segundos(std::chrono::nanoseconds d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = d - s;
  return static_cast<float>(s.count()) + static_cast<float>(ns.count()) / 1e9f;
}

}  // namespace

float progreso(std::chrono::steady_clock::time_point start, std::chrono::nanoseconds duration,
               quorbel_theme::motion::Curve easing, std::chrono::steady_clock::time_point now) {
  if (duration <= std::chrono::nanoseconds::zero()) return 1.0f;
  // A start still in the future counts as no time elapsed.
  const auto elapsed = std::max(std::chrono::nanoseconds(now - start), std::chrono::nanoseconds::zero());
  const float p = std::min(1.0f, segundos(elapsed) / segundos(duration));
  return easing(p);
}

namespace detail {

std::chrono::nanoseconds limite(std::chrono::nanoseconds duration) {
  duration = std::max(duration, std::chrono::nanoseconds::zero());
  const std::chrono::nanoseconds cola = COLA;
  // Compared by subtraction, since the sum itself could overflow.
  if (duration > std::chrono::nanoseconds::max() - cola) {
    quorbel_hal::aviso::detener("overflow when adding durations");
  }
  return duration + cola;
}

void animar(std::chrono::nanoseconds limite, std::move_only_function<void()> tick,
            quorbel_despacho::Tiempo tiempo) {
  quorbel_despacho::lanzar_hilo([limite, tick = std::move(tick), tiempo = std::move(tiempo)]() mutable {
    const auto inicio = tiempo.ahora();
    // The limit is inclusive: with 0 ms plus the 32 ms tail and exact sleeps, ticks fall at 0, 16
    // and 32, and 48 ends the loop.
    while (tiempo.ahora() - inicio <= limite) {
      tick();
      tiempo.esperar(TICK);
    }
  });
}

}  // namespace detail
}  // namespace quorbel_motion
