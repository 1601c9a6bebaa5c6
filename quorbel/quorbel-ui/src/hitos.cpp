/*
 * Writes diagnostic lines through aviso: timing marks with the wall clock in milliseconds, only
 * when QUORBEL_TIMING is set, and error text regardless of it. The mark for the first present
 * passes through an atomic flag first, so later presents add no line.
 */
#include "quorbel_ui/eventloop/hitos.hpp"

#include <atomic>
#include <chrono>
#include <fmt/format.h>

#include "quorbel_hal/aviso.hpp"

namespace quorbel_ui::eventloop {

void timing_hito(std::string_view label, const env::Clock& reloj) {
  // Raw read: any value counts as set here, even one that is not valid UTF-8.
  if (!env::current()->raw("QUORBEL_TIMING")) return;
  const auto desde_epoca = reloj.wall().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(desde_epoca).count();
  quorbel_hal::aviso::escribir(fmt::format("[quorbel-timing] {} epoch_ms={}", label, ms < 0 ? 0 : ms));
}

void timing_primer_present(const env::Clock& reloj) {
  static std::atomic<bool> hecho{false};
  timing_primer_present(hecho, reloj);
}

void timing_primer_present(std::atomic<bool>& hecho, const env::Clock& reloj) {
  // exchange returns the old value, so of several threads only one sees false. The flag is used up
  // even while timing is off.
  if (!hecho.exchange(true)) timing_hito("primer-present", reloj);
}

void aviso_error(std::string_view mensaje) { quorbel_hal::aviso::escribir(mensaje); }

}  // namespace quorbel_ui::eventloop
