/*
 * Feeds hand-made frame samples to the performance report and checks the text and figures that
 * come out. Most tests pass samples and a context straight to `perf::linea`, which gives means,
 * 95th percentiles and ratios, and whose optional segments depend on the data. Others go through
 * `submit`, which buffers samples and emits a line once a window is full. The census flag and the
 * stopwatch total outlive a single test, so those tests must not assume a fresh start. The
 * boundary hint has its own frame counter and text.
 */
#include "quorbel_ui/eventloop/perf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quorbel_hal/aviso.hpp"

using namespace std::chrono_literals;
namespace perf = quorbel_ui::eventloop::perf;
using perf::FrameSample;

namespace {

// With two samples the 95th percentile is the larger one, so total 5000 and 9000 prints as
// 7000/9000. The boundary counters are running totals: 10 then 16 hits means 6 in the window, not
// 26. Several tests change one field of these samples, so new values here alter their expected
// text too.
std::vector<FrameSample> dos_muestras() {
  FrameSample a;
  a.view = 1000, a.mount = 200, a.layout = 300, a.paint = 400, a.raster = 2000, a.gpu = 500, a.submit = 20, a.present = 100;
  a.acquire = 50, a.between = 10000, a.events = 3000, a.total = 5000;
  a.nodes = 120, a.boundary_hits = 10, a.boundary_misses = 4;
  a.layout_reused = true, a.mount_recycled = true;
  FrameSample b;
  b.view = 3000, b.mount = 400, b.layout = 500, b.paint = 600, b.raster = 4000, b.gpu = 700, b.submit = 40, b.present = 300;
  b.acquire = 150, b.between = 14000, b.events = 5000, b.total = 9000;
  b.nodes = 130, b.boundary_hits = 16, b.boundary_misses = 5;
  b.layout_reused = true, b.layout_recycled = true;
  return {a, b};
}

bool contiene(const std::string& s, const std::string& parte) { return s.find(parte) != std::string::npos; }

}  // namespace

// Wall time is the sum of the means, between 12000 + acquire 100 + total 7000 = 19100 µs, and
// 1000000 / 19100 gives 52.4 fps. Idle is between minus events, 12000 - 4000 = 8000. The
// comparison stops at the alloc segment, whose explanation is checked only loosely.
TEST(Perf, OneExactLineFromTwoSamples) {
  perf::Contexto ctx;
  ctx.tam_view = 312;
  ctx.censo_total = 200;
  ctx.censo_raros = 50;
  ctx.retenidos = 3;
  const std::string linea = perf::linea(dos_muestras(), ctx);
  EXPECT_EQ(linea.substr(0, linea.find(" | alloc n/a (")),
            "[quorbel-perf] n=2 nodes=130 View=312B rare=50/200(25%) | total 7000/9000 | view 2000/3000 mount "
            "300/400 layout 400/500 paint 500/600 raster 3000/4000 gpu 600/700 submit 30/40 present 200/300 µs "
            "(media/p95) | "
            "pared 19100 = entre 12000/14000 (eventos 4000 + ocio 8000) + acquire 100/150 + total 7000 ⇒ 52.4 fps | "
            "layout-reuso 2/2 mount-reciclo 1/2 layout-reciclo 1/2 | salteados 0/2 retenidos 3 tapados 0 | "
            "boundary 6 hits / 1 miss");
  EXPECT_TRUE(linea.ends_with(")"));
  EXPECT_TRUE(contiene(linea, "perf-alloc")) << "the n/a segment names the build option";
}

TEST(Perf, OptionalSegmentsAppearOnlyWithTheirData) {
  auto s = dos_muestras();
  // Equal running totals in both samples leave a difference of zero, which drops the boundary
  // segment although the counters themselves are not zero.
  for (auto& x : s) x.boundary_hits = x.boundary_misses = 7;
  const std::string quieto = perf::linea(s, perf::Contexto{});
  EXPECT_FALSE(contiene(quieto, "rare="));
  EXPECT_FALSE(contiene(quieto, "salteados"));
  EXPECT_FALSE(contiene(quieto, "boundary"));
  EXPECT_FALSE(contiene(quieto, "over-paint"));
  EXPECT_TRUE(contiene(quieto, "View=0B | total"));

  s[0].over_paint = 100, s[1].over_paint = 300, s[1].over_cached = true;
  s[1].skipped = true;
  // The remainder is the mean total less the four named phases: 20 - 5 - 2 - 1 - 4 = 8
  // allocations, and 3072 - 1024 - 1024 = 1024 bytes, printed as 1K.
  s[0].alloc_total = 10, s[1].alloc_total = 30, s[0].bytes_total = 2048, s[1].bytes_total = 4096;
  s[0].alloc_view = 4, s[1].alloc_view = 6, s[0].bytes_view = s[1].bytes_view = 1024;
  s[0].alloc_mount = s[1].alloc_mount = 2, s[0].alloc_layout = s[1].alloc_layout = 1;
  s[0].alloc_paint = 3, s[1].alloc_paint = 5, s[0].bytes_paint = 512, s[1].bytes_paint = 1536;
  perf::Contexto ctx;
  ctx.asignaciones = 1234;
  ctx.ocluidos = 2;
  const std::string lleno = perf::linea(s, ctx);
  EXPECT_TRUE(contiene(lleno, " | salteados 1/2 retenidos 0 tapados 2 | over-paint 200 over-tex 0 over-raster 0 "
                              "over-cache 1/2 | alloc 20/30 (3 KB) [view 5·1K mount 2·0K layout 1·0K "
                              "paint 4·1K resto 8·1K]"))
      << lleno;
}

// The segment is absent while neither sample carries splice data. Its figures are again mean and
// percentile, and the lent rows count frames, 1 of 2.
TEST(Perf, TheSpliceIsItsOwnSegmentWithTheFramesThatLentTheirRows) {
  auto s = dos_muestras();
  EXPECT_FALSE(contiene(perf::linea(s, {}), "splice"));
  s[0].splice = 100, s[1].splice = 300, s[1].rows_lent = true;
  const std::string linea = perf::linea(s, {});
  EXPECT_TRUE(contiene(linea, "boundary 6 hits / 1 miss | splice 200/300 filas-prestadas 1/2 | alloc")) << linea;
  // Part of layout, which keeps its own figure.
  EXPECT_TRUE(contiene(linea, " layout 400/500 ")) << linea;
}

// Events longer than the gap between frames give an idle time of 0, not -2000. The rate still
// comes from the 10000 µs gap, hence 100 fps, and a wall time of zero prints 0.0 instead of
// dividing by it.
TEST(Perf, IdleAndFrameRateEdges) {
  FrameSample s;
  s.between = 10000, s.events = 12000;
  EXPECT_TRUE(contiene(perf::linea({&s, 1}, {}), "(eventos 12000 + ocio 0)"));
  EXPECT_TRUE(contiene(perf::linea({&s, 1}, {}), "⇒ 100.0 fps"));
  FrameSample cero;
  EXPECT_TRUE(contiene(perf::linea({&cero, 1}, {}), "pared 0 = "));
  EXPECT_TRUE(contiene(perf::linea({&cero, 1}, {}), "⇒ 0.0 fps"));

  // A repaint cache rebuilt mid-window restarts its counters: no wrap-around.
  auto dos = dos_muestras();
  // Hits fall from 10 to 2, which counts as 0 hits, while misses still go from 4 to 5 and count as
  // 1.
  dos[1].boundary_hits = 2;
  EXPECT_TRUE(contiene(perf::linea(dos, {}), " | boundary 0 hits / 1 miss"));
}

// Windows do not overlap: 100 and 300 give 200/300, then 500 and 200 give 350/500. The fifth
// sample stays short of a window, and submitting without an interval emits no line. The join comes
// before the captured lines are read, so both are there.
TEST(Perf, ReportsEveryNthSampleWithItsPercentile) {
  quorbel_hal::aviso::Captura captura;
  // The samples are per thread: a fresh thread starts with none buffered.
  std::thread([] {
    FrameSample s;
    for (double total : {100.0, 300.0, 500.0, 200.0, 900.0}) {
      s.total = total;
      perf::detail::submit(s, 2);
    }
    perf::detail::submit(s, std::nullopt);
  }).join();
  const auto lineas = captura.lineas();
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_TRUE(contiene(lineas[0], "n=2 ") && contiene(lineas[0], "| total 200/300 |")) << lineas[0];
  EXPECT_TRUE(contiene(lineas[1], "| total 350/500 |")) << lineas[1];
}

TEST(Perf, CensusIsTakenOnce) {
  // The first answer depends on whether something earlier in the process already took the census,
  // so it is not asserted; after this call the answer must be false.
  const bool primero = perf::tomar_censo();
  EXPECT_FALSE(perf::tomar_censo());
  EXPECT_FALSE(perf::tomar_censo());
  (void)primero;
}

// Each stopwatch adds its elapsed time when its scope ends, and one without a start adds nothing:
// 1500 µs + 2 ms = 3500 µs. Reading the total also resets it, which is why the first call discards
// whatever was there before.
TEST(Perf, EventStopwatchAccumulates) {
  env::FakeClock reloj;
  (void)perf::tomar_otros();
  {
    perf::CronometroOtros c(reloj.steady(), reloj);
    reloj.advance(1500us);
  }
  { perf::CronometroOtros sin_inicio(std::nullopt, reloj); }
  {
    perf::CronometroOtros c(reloj.steady(), reloj);
    reloj.advance(2ms);
  }
  EXPECT_DOUBLE_EQ(perf::tomar_otros(), 3500.0);
  EXPECT_EQ(perf::tomar_otros(), 0.0);
}

TEST(BoundaryHint, PrintsOnEveryNthFrame) {
  perf::ContadorHint c;
  std::vector<int> cuadros;
  for (int f = 1; f <= 7; ++f) {
    if (c.avanzar(2)) cuadros.push_back(f);
  }
  EXPECT_EQ(cuadros, (std::vector<int>{2, 4, 6}));
  perf::ContadorHint uno;
  EXPECT_TRUE(uno.avanzar(1));
  EXPECT_TRUE(uno.avanzar(1));

  // The header adds up the nodes of both suggestions, 20 + 16 = 36. The second has no name, so its
  // line ends without the quoted part.
  quorbel_compositor::SugerenciaBoundary a{"Notas", 3, 20, {0, 10, 320, 48}, 31};
  quorbel_compositor::SugerenciaBoundary b{std::nullopt, 40, 16, {}, 30};
  EXPECT_EQ(perf::texto_boundaries(std::vector{a, b}),
            "[quorbel] 2 subárbol(es) quieto(s), 36 nodos que se repintan de gusto — poneles "
            ".repaint_boundary(clave):\n"
            "  nodo 3 · 20 nodos · (0,10 320×48) · 31 cuadros quieto «Notas»\n"
            "  nodo 40 · 16 nodos · (0,0 0×0) · 30 cuadros quieto\n");
}
