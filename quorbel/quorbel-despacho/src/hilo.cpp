/*
 * Runs background tasks on detached threads and reads or waits on time through hooks, each falling
 * back separately to the real one.
 */
#include "quorbel_despacho/hilo.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "quorbel_hal/aviso.hpp"

namespace quorbel_despacho {

void lanzar_hilo(std::move_only_function<void()> cuerpo) {
  try {
    // Destroying a joinable std::thread calls std::terminate, hence the detach; an exception
    // escaping `cuerpo` also terminates, as the catch covers only the starting thread.
    std::thread(std::move(cuerpo)).detach();
  } catch (const std::system_error& e) {
    quorbel_hal::aviso::detener(std::string("failed to spawn thread: ") + e.what());
  }
}

std::chrono::steady_clock::time_point Tiempo::ahora() const {
  return reloj ? reloj->steady() : env::system_clock().steady();
}

void Tiempo::esperar(std::chrono::nanoseconds d) const {
  if (dormir) {
    dormir(d);
  } else {
    std::this_thread::sleep_for(d);
  }
}

}  // namespace quorbel_despacho
