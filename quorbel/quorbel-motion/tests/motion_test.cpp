#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "quorbel_motion/animate.hpp"
#include "quorbel_motion/tween.hpp"

using namespace std::chrono_literals;
using quorbel_motion::Tween;

namespace {

// What a test dispatcher saw: the messages, and whether the worker let go of its
// closure (the thread ended).
struct Registro {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> mensajes;
  bool terminado = false;

  bool esperar_fin(std::chrono::seconds limite = 10s) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, limite, [&] { return terminado; });
  }
};

struct Despachador {
  std::shared_ptr<Registro> r;
  void despachar(int msg) const {
    std::lock_guard lock(r->m);
    r->mensajes.push_back(msg);
  }
};
static_assert(quorbel_despacho::Despachador<Despachador, int>);

// Marks the registro finished when the last copy of the closure is destroyed.
struct Centinela {
  std::shared_ptr<Registro> r;
  Centinela(std::shared_ptr<Registro> reg) : r(std::move(reg)) {}
  Centinela(Centinela&& o) noexcept : r(std::move(o.r)) {}
  ~Centinela() {
    if (!r) return;
    std::lock_guard lock(r->m);
    r->terminado = true;
    r->cv.notify_all();
  }
};

// A clock that moves only when the worker sleeps.
quorbel_despacho::Tiempo tiempo_falso() {
  auto reloj = std::make_shared<env::FakeClock>();
  return {reloj, [reloj](std::chrono::nanoseconds d) { reloj->advance(d); }};
}

float mitad(float) { return 0.5f; }

}  // namespace

TEST(Tween, ProgressFollowsTheClockAndTheCurve) {
  env::FakeClock reloj;
  const auto t0 = reloj.steady();
  Tween<int> zero{t0, 0ns, mitad, 7};
  EXPECT_EQ(zero.progress(reloj), 1.0f) << "a zero duration is finished, curve not applied";

  Tween<int> lineal{t0, 80ms, quorbel_theme::motion::linear, 0};
  EXPECT_EQ(lineal.progress(reloj), 0.0f);
  reloj.advance(20ms);
  EXPECT_FLOAT_EQ(lineal.progress(reloj), 0.25f);
  reloj.advance(200ms);
  EXPECT_EQ(lineal.progress(reloj), 1.0f);

  Tween<int> futuro{t0 + 1s, 80ms, quorbel_theme::motion::linear, 0};
  EXPECT_EQ(futuro.progress(reloj), 0.0f) << "a start in the future counts as no time elapsed";
}

TEST(Animate, TicksAtOnceThenEvery16msUpToDurationPlus32) {
  const struct {
    std::chrono::nanoseconds duracion;
    std::size_t mensajes;
  } casos[] = {{0ns, 3}, {80ms, 8}, {-5ms, 3}};
  for (const auto& c : casos) {
    auto r = std::make_shared<Registro>();
    int n = 0;
    quorbel_motion::animate(
        Despachador{r}, c.duracion, [n, c = Centinela(r)]() mutable { return n++; }, tiempo_falso());
    ASSERT_TRUE(r->esperar_fin());
    std::lock_guard lock(r->m);
    std::vector<int> esperados(c.mensajes);
    for (std::size_t i = 0; i < esperados.size(); ++i) esperados[i] = static_cast<int>(i);
    EXPECT_EQ(r->mensajes, esperados) << c.duracion.count();
  }
}

TEST(AnimateDeathTest, OverflowingDurationStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(quorbel_motion::animate(Despachador{std::make_shared<Registro>()}, std::chrono::nanoseconds::max(),
                                       [] { return 0; }),
               "overflow when adding durations");
}

// On the real clock: the exact count is the fake clock's case above; here a
// loaded machine's 16 ms sleep may outlast the whole 32 ms tail, leaving one.
TEST(AnimateTiming, ZeroDurationPostsOneToThreeMessages) {
  auto r = std::make_shared<Registro>();
  const auto antes = std::chrono::steady_clock::now();
  quorbel_motion::animate(Despachador{r}, 0ns, [c = Centinela(r)] { return 1; });
  ASSERT_TRUE(r->esperar_fin());
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 32ms);
  std::lock_guard lock(r->m);
  EXPECT_GE(r->mensajes.size(), 1u);
  EXPECT_LE(r->mensajes.size(), 3u);
}
