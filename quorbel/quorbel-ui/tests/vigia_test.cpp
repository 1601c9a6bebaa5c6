/*
 * Tests the watchdog that warns when update or a view holds the UI thread too long. The fake
 * application Lento moves a fake clock forward instead of working, so durations are exact and no
 * test sleeps. Vigia is tested directly on the text it returns, while the Vigilado tests run Lento
 * through the aplicar_ functions and read the warnings from a Captura. Tests that expect warnings
 * make their timed calls on a new thread, because the watchdog's memory is per thread, and join it
 * before they read the captured lines.
 */
#include "quorbel_ui/eventloop/vigia.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quorbel_hal/aviso.hpp"

using namespace std::chrono_literals;
namespace vigia = quorbel_ui::eventloop::vigia;
using quorbel_compositor::View;
using quorbel_hal::aviso::Captura;

namespace {

// The clock the test application's operations advance: each update or view takes as
// many milliseconds as its message (or the model) says.
env::FakeClock* RELOJ = nullptr;

// Its operations are static and have no clock of their own, so they reach the fixture's through
// RELOJ, which must be set before update or a view runs.
struct Lento {
  using Msg = int;  // milliseconds the update takes
  struct Model {
    int vista_ms = 0;
  };
  static Model init(const quorbel_ui::Handle<Msg>&) { return {}; }
  static Model update(Model m, Msg ms, const quorbel_ui::Handle<Msg>&) {
    RELOJ->advance(std::chrono::milliseconds(ms));
    // Kept so that the next view takes as long as this update did.
    m.vista_ms = ms;
    return m;
  }
  static View<Msg> view(const Model& m) {
    RELOJ->advance(std::chrono::milliseconds(m.vista_ms));
    return {};
  }
  // Costs its time even though it yields no overlay, so the watchdog has a duration to report.
  static std::optional<View<Msg>> view_overlay(const Model& m) {
    RELOJ->advance(std::chrono::milliseconds(m.vista_ms));
    return std::nullopt;
  }
  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent&) { return std::nullopt; }
};

// Counts how often the watchdog looks at the time.
class RelojContado final : public env::Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return {}; }
  // The time returned is constant; only the number of reads matters to the test.
  std::chrono::steady_clock::time_point steady() const override {
    ++lecturas;
    return {};
  }
  // Mutable because steady() is const and still has to count.
  mutable std::atomic<int> lecturas = 0;
};

class Vigilado : public ::testing::Test {
 protected:
  void SetUp() override { RELOJ = &reloj; }
  // Cleared before the fixture destroys the clock it points to.
  void TearDown() override { RELOJ = nullptr; }

  // Every update from one call site of the "runtime".
  void actualizar(int ms, double umbral = 100.0) {
    model = vigia::detail::aplicar_update(umbral, *app, std::move(model), quorbel_ui::AnyMsg::of(ms), handle,
                                          SITIO, reloj);
  }
  // Times a view of `ms` milliseconds. The model is first set by a direct update, outside the
  // watchdog, so that step cannot warn by itself.
  void ver(int ms, double umbral = 1000.0 / 60.0) {
    model = app->update(std::move(model), quorbel_ui::AnyMsg::of(ms), handle);
    // Takes back the time the update added, leaving the view as the only net advance of the clock.
    reloj.advance(-std::chrono::milliseconds(ms));
    (void)vigia::detail::aplicar_view(umbral, *app, model, reloj);
  }

  // One fixed location shared by all updates, so they count as a single site. Its line is that of
  // this declaration, which is why the expected label is built from SITIO.line().
  static inline const std::source_location SITIO = std::source_location::current();
  env::FakeClock reloj;
  std::unique_ptr<quorbel_ui::AnyApp> app = quorbel_ui::erase_app<Lento>();
  quorbel_ui::AnyHandle handle;
  // Must stay below app and handle: members are initialised in declaration order and this one uses
  // both. It runs before SetUp, while RELOJ is still null, which works because init never touches
  // the clock.
  quorbel_ui::ModelBox model = app->init(handle);
};

}  // namespace

TEST(Vigia, FirstAndWorseOccurrencesPerLabel) {
  vigia::Vigia v;
  EXPECT_EQ(v.registrar("x.rs:1", 150.0, 100.0),
            "quorbel: update bloqueó el hilo de UI 150 ms (x.rs:1) — el trabajo pesado va a un worker (ver "
            "COMPUTO-FUERA-DEL-HILO-UI.md)");
  // Over the threshold but no worse than 150: counted, not reported. That makes the 200 below the
  // third occurrence.
  EXPECT_EQ(v.registrar("x.rs:1", 120.0, 100.0), std::nullopt);
  EXPECT_EQ(v.registrar("x.rs:1", 200.0, 100.0),
            "quorbel: update bloqueó el hilo de UI 200 ms (x.rs:1) — peor de 3 veces en este sitio");
  EXPECT_EQ(v.registrar("x.rs:1", 99.0, 100.0), std::nullopt) << "fast calls are not occurrences";
  // The 99 before it was under the threshold and did not count, so this is the fourth, and it is
  // reported for beating 200 by one.
  EXPECT_EQ(v.registrar("x.rs:1", 201.0, 100.0),
            "quorbel: update bloqueó el hilo de UI 201 ms (x.rs:1) — peor de 4 veces en este sitio");
  EXPECT_TRUE(v.registrar("otro:2", 120.0, 100.0).has_value()) << "labels are counted apart";
  // A threshold of zero turns the warning off, even for the longest call so far.
  EXPECT_EQ(v.registrar("x.rs:1", 500.0, 0.0), std::nullopt);
}

TEST_F(Vigilado, UpdateWarnsFromTheCallSiteWithTheInjectedClock) {
  Captura captura;
  // The watchdog's record is per thread: a fresh thread starts with none.
  std::thread([&] {
    // 150 warns as the first, 120 only counts, 200 warns as the worst of three, and 10 is under
    // the 100 ms threshold.
    actualizar(150);
    actualizar(120);
    actualizar(200);
    actualizar(10);
  }).join();
  const std::string label = std::string("tests/vigia_test.cpp:") + std::to_string(SITIO.line());
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "quorbel: update bloqueó el hilo de UI 150 ms (" + label +
                    ") — el trabajo pesado va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
                "quorbel: update bloqueó el hilo de UI 200 ms (" + label + ") — peor de 3 veces en este sitio"}));
  // The watched update still hands back the new model: the last message was 10.
  EXPECT_EQ(model.get<Lento::Model>().vista_ms, 10);
}

TEST_F(Vigilado, ZeroThresholdNeverReadsTheClock) {
  Captura captura;
  RelojContado contado;
  // The update would be far too slow, yet a threshold of zero, or a negative one as for the
  // overlay below, must skip the measuring itself and not just the message.
  model = vigia::detail::aplicar_update(0.0, *app, std::move(model), quorbel_ui::AnyMsg::of(500), handle, SITIO,
                                        contado);
  (void)vigia::detail::aplicar_view(0.0, *app, model, contado);
  (void)vigia::detail::aplicar_view_overlay(-1.0, *app, model, contado);
  EXPECT_EQ(contado.lecturas, 0);
  EXPECT_TRUE(captura.lineas().empty());
}

TEST_F(Vigilado, ViewsWarnFirstColdThenEveryFrameThenOnlyWorse) {
  Captura captura;
  // The first-view flag is per thread: a fresh thread starts with it set.
  std::thread([&] {
    // The threshold is 1000 / 60, about 16.7 ms. 20 gets the cold-start text and stays out of the
    // count; 18 is the first regular frame (1000 / 18 rounds to 56 fps); 25 is the worst of 2 (40
    // fps). 22 is slow but no worse, and 5 is fast enough.
    ver(20);
    ver(18);
    ver(25);
    ver(22);
    ver(5);
  }).join();
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "quorbel: el primer view() tardó 20.0 ms — incluye cachés frías (fuentes), así que todavía no dice "
                "nada sobre el régimen. Si se repite, se avisa de nuevo",
                "quorbel: view() tardó 18.0 ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un "
                "techo de 56 fps; el trabajo pesado se precomputa en `update` o va a un worker (ver "
                "COMPUTO-FUERA-DEL-HILO-UI.md)",
                "quorbel: view() tardó 25.0 ms (techo 40 fps) — peor de 2 cuadros"}));
}

TEST_F(Vigilado, OverlayHasNoColdFirstWarning) {
  Captura captura;
  std::thread([&] {
    model = app->update(std::move(model), quorbel_ui::AnyMsg::of(30), handle);
    (void)vigia::detail::aplicar_view_overlay(1000.0 / 60.0, *app, model, reloj);
  }).join();
  ASSERT_EQ(captura.lineas().size(), 1u);
  // rfind from position 0 equals 0 only when the line starts with this text.
  EXPECT_EQ(captura.lineas()[0].rfind("quorbel: view_overlay() tardó 30.0 ms y corre en CADA cuadro", 0), 0u);
}

TEST(Vigia, ShortNamesAndInitMessage) {
  // The path is cut after the last "quorbel-ui/", as the second case shows with two of them; a
  // path without it stays whole.
  EXPECT_EQ(vigia::nombre_corto("/src/quorbel/quorbel-ui/src/eventloop/input.cpp"), "src/eventloop/input.cpp");
  EXPECT_EQ(vigia::nombre_corto("a/quorbel-ui/b/quorbel-ui/c.cpp"), "c.cpp");
  EXPECT_EQ(vigia::nombre_corto("otro/lugar.cpp"), "otro/lugar.cpp");
  EXPECT_EQ(vigia::mensaje_init(312.6),
            "quorbel: init tardó 313 ms antes del primer cuadro — corre DENTRO de `resumed`, con la ventana ya "
            "creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)");
}
