#pragma once
// Driving an animation with messages: one thread per animation posts a tick message
// at once and then every 16 ms, until the duration plus 32 ms has passed.

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>

#include "quorbel_despacho/despachador.hpp"
#include "quorbel_despacho/hilo.hpp"

namespace quorbel_motion {

inline constexpr std::chrono::milliseconds TICK{16};
inline constexpr std::chrono::milliseconds COLA{32};

namespace detail {
// duration + 32 ms; stops the program with "overflow when adding durations" when the
// sum does not fit. A negative duration counts as zero.
std::chrono::nanoseconds limite(std::chrono::nanoseconds duration);
// Starts the detached thread: while elapsed <= limit, tick() then sleep 16 ms.
void animar(std::chrono::nanoseconds limite, std::move_only_function<void()> tick,
            quorbel_despacho::Tiempo tiempo);
}  // namespace detail

// Posts f()'s message through a clone of `dispatcher` at once and every 16 ms until
// `duration` + 32 ms has passed. Returns at once; the thread is never joined.
template <class D, class F>
  requires quorbel_despacho::Despachador<D, std::invoke_result_t<F&>>
void animate(const D& dispatcher, std::chrono::nanoseconds duration, F f,
             quorbel_despacho::Tiempo tiempo = {}) {
  const auto limite = detail::limite(duration);
  detail::animar(
      limite, [d = D(dispatcher), f = std::move(f)]() mutable { d.despachar(f()); }, std::move(tiempo));
}

}  // namespace quorbel_motion
