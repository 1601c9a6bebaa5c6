/*
 * Checks the timing lines printed at start-up milestones and the notice for errors, by capturing
 * what is printed. A scoped environment sets the variable that turns timing on, and a fake clock
 * fixes the printed time. The first-present milestone also depends on a flag that is spent by its
 * first call.
 */
#include "quorbel_ui/eventloop/hitos.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "quorbel_hal/aviso.hpp"

using namespace std::chrono_literals;
namespace el = quorbel_ui::eventloop;
using quorbel_hal::aviso::Captura;

TEST(Hitos, MilestonesFollowTheVariableAtEachCall) {
  env::FakeClock reloj(std::chrono::system_clock::time_point(1'700'000'000'123ms));
  Captura captura;
  el::timing_hito("run:entrada", reloj);  // unset in the tests' environment
  {
    env::ScopedEnv vacio(env::FakeEnv{{"QUORBEL_TIMING", ""}});
    el::timing_hito("run:entrada", reloj);
  }
  {
    // A lone 0xff byte is not valid UTF-8, yet it still turns the lines on.
    env::ScopedEnv crudo(env::FakeEnv{{"QUORBEL_TIMING", "\xff"}});
    el::timing_hito("resumed:entrada", reloj);
    // A time before the epoch is printed as 0, not as -5000.
    env::FakeClock antes(std::chrono::system_clock::time_point(-5s));
    el::timing_hito("antes", antes);
  }
  EXPECT_EQ(captura.lineas(), (std::vector<std::string>{"[quorbel-timing] run:entrada epoch_ms=1700000000123",
                                                        "[quorbel-timing] resumed:entrada epoch_ms=1700000000123",
                                                        "[quorbel-timing] antes epoch_ms=0"}));
}

TEST(Hitos, FirstPresentOnlyOnce) {
  env::ScopedEnv activo(env::FakeEnv{{"QUORBEL_TIMING", "1"}});
  env::FakeClock reloj;
  // With its own flag this test doesn't depend on whether the process has already presented.
  std::atomic<bool> hecho{false};
  Captura captura;
  el::timing_primer_present(hecho, reloj);
  el::timing_primer_present(hecho, reloj);
  el::aviso_error("quorbel-ui: render falló");
  EXPECT_EQ(captura.lineas(), (std::vector<std::string>{"[quorbel-timing] primer-present epoch_ms=0",
                                                        "quorbel-ui: render falló"}));
}

// The process's own flag: whichever test presented first, once it is spent nothing follows.
TEST(Hitos, TheProcessFirstPresentIsSpentAfterOneCall) {
  env::ScopedEnv activo(env::FakeEnv{{"QUORBEL_TIMING", "1"}});
  env::FakeClock reloj;
  // Called before the capture starts, because whether this one prints depends on the tests that
  // ran earlier.
  el::timing_primer_present(reloj);
  Captura captura;
  el::timing_primer_present(reloj);
  EXPECT_TRUE(captura.lineas().empty());
}
