#pragma once
// Detached worker threads and the time seam they sleep with.
//
// Background work is one operating-system thread per task; nobody ever joins it.
// Everything a worker touches must be owned by its closure (shared pointers, values),
// since it may outlive whoever started it.

#include <chrono>
#include <functional>
#include <memory>

#include "env/env.hpp"

namespace quorbel_despacho {

// Starts one detached thread (no name, default stack size) running `cuerpo` once.
// If the system refuses the thread, stops the program with "failed to spawn thread: "
// and the system's error.
void lanzar_hilo(std::move_only_function<void()> cuerpo);

// Monotonic time and sleeping for worker threads; tests install a fake clock and a
// sleep that advances it. Shared ownership: a detached thread keeps its copy alive.
struct Tiempo {
  std::shared_ptr<const env::Clock> reloj;                // null: the system clock
  std::function<void(std::chrono::nanoseconds)> dormir;   // null: really sleep

  std::chrono::steady_clock::time_point ahora() const;
  void esperar(std::chrono::nanoseconds d) const;
};

}  // namespace quorbel_despacho
