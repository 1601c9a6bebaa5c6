/*
 * Checks the simulated device loss and the text forms of SurfaceError, with no window or GPU. A
 * word is parsed into an optional period, and a simulator built on a period answers true on the
 * tick that completes it; with no period it stays false.
 */
#include <gtest/gtest.h>

#include "quorbel_hal/surface.hpp"

namespace {

using quorbel_hal::SurfaceError;

// Zero, a minus sign, trailing letters and a lone "+" all give no period. The largest value taken
// is 2^64 - 1; one more must be refused, not wrapped round to 0.
TEST(SimulacionPerdida, PeriodWords) {
  struct Caso {
    std::optional<std::string_view> valor;
    std::optional<std::uint64_t> periodo;
  };
  const Caso casos[] = {
      {"3", 3},           {"+3", 3},          {" 7 ", 7},         {"0", std::nullopt},
      {"-3", std::nullopt}, {"3x", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(quorbel_hal::periodo_simulacion(c.valor), c.periodo) << c.valor.value_or("(unset)");
  }
}

TEST(SimulacionPerdida, EveryPeriodthAcquisitionTrips) {
  quorbel_hal::SimulacionPerdida tres(3);
  std::vector<bool> vistos;
  for (int i = 0; i < 7; ++i) vistos.push_back(tres.tick());
  // With period 3, ticks 3 and 6 trip out of seven: the count goes on after a trip instead of
  // stopping.
  EXPECT_EQ(vistos, (std::vector<bool>{false, false, true, false, false, true, false}));
  quorbel_hal::SimulacionPerdida apagada(std::nullopt);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(apagada.tick());
  // Unset in the tests' environment: the process-wide one never trips.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(quorbel_hal::simulate_device_loss_trip());
}

// The detail appears for Other, bare in to_string and quoted in forma.
TEST(SurfaceError, DisplayAndDebugForms) {
  struct Caso {
    SurfaceError error;
    const char* texto;
    const char* depuracion;
  };
  const Caso casos[] = {
      {{SurfaceError::Kind::Lost, {}}, "surface lost", "Lost"},
      {{SurfaceError::Kind::Outdated, {}}, "surface outdated", "Outdated"},
      {{SurfaceError::Kind::OutOfMemory, {}}, "surface out of memory", "OutOfMemory"},
      {{SurfaceError::Kind::Timeout, {}}, "surface timeout", "Timeout"},
      {{SurfaceError::Kind::Occluded, {}}, "ventana tapada (no es falla: saltear el cuadro)", "Occluded"},
      {{SurfaceError::Kind::DeviceLost, {}}, "device lost (full GPU-stack rebuild required)", "DeviceLost"},
      {{SurfaceError::Kind::Other, "Validation"}, "surface error: Validation", "Other(\"Validation\")"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(quorbel_hal::to_string(c.error), c.texto);
    EXPECT_EQ(quorbel_hal::depurar::forma(c.error), c.depuracion);
  }
}

}  // namespace
