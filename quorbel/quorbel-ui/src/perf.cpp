/*
 * Gathers one timing sample per sampled frame and turns each full batch into a single report line.
 * submit() appends to a buffer owned by the calling thread until it reaches the interval; report()
 * then combines the batch with process-wide atomic counters in a Contexto, and linea() formats
 * both without touching shared state. Alongside run two smaller per-thread mechanisms: a scope
 * timer whose elapsed time accumulates until a frame takes it, and a counter that limits how often
 * repaint-boundary suggestions are printed.
 */
#include "quorbel_ui/eventloop/perf.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/alloc.hpp"

namespace quorbel_ui::eventloop::perf {
namespace {

thread_local std::vector<FrameSample> BUF;
// Microseconds added by CronometroOtros and emptied by tomar_otros(). Being thread-local, it needs
// no lock, but the timers and the frame that takes the sum must run on the same thread.
thread_local double OTROS = 0.0;
thread_local ContadorHint CUADROS_HINT;

std::atomic<std::uint64_t> TAM_VIEW{0};
std::atomic<std::uint64_t> CENSO_TOTAL{0};
std::atomic<std::uint64_t> CENSO_RAROS{0};
std::atomic<bool> CENSO_HECHO{false};
// These two only grow; the PREVIO pair holds their values at the last report, so each report shows
// just what happened since.
std::atomic<std::uint64_t> RETENIDOS{0};
std::atomic<std::uint64_t> OCLUIDOS{0};
std::atomic<std::uint64_t> PREVIO_RETENIDOS{0};
std::atomic<std::uint64_t> PREVIO_OCLUIDOS{0};

struct Estadistica {
  double media = 0.0;
  double p95 = 0.0;
};

// Mean and 95th percentile (index min(n - 1, floor(0.95 n)) of the sorted values).
template <class F>
Estadistica estadistica(std::span<const FrameSample> s, F campo) {
  std::vector<double> v;
  v.reserve(s.size());
  double suma = 0.0;
  for (const FrameSample& x : s) {
    v.push_back(static_cast<double>(campo(x)));
    suma += v.back();
  }
  // NaN sorts last, so a bad sample cannot break the ordering.
  std::sort(v.begin(), v.end(), [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  const std::size_t n = v.size();
  // Needs at least one sample: with n = 0 the unsigned n - 1 would wrap and v[i] would read
  // outside the vector. With 10 samples floor(9.5) gives index 9, the largest value; with 30,
  // floor(28.5) gives index 28, the second largest.
  const auto i = std::min(n - 1, static_cast<std::size_t>(std::floor(0.95 * static_cast<double>(n))));
  return {suma / static_cast<double>(n), v[i]};
}

template <class F>
double media(std::span<const FrameSample> s, F campo) {
  double suma = 0.0;
  for (const FrameSample& x : s) suma += static_cast<double>(campo(x));
  return suma / static_cast<double>(s.size());
}

template <class F>
std::uint64_t contar(std::span<const FrameSample> s, F bandera) {
  return static_cast<std::uint64_t>(std::count_if(s.begin(), s.end(), bandera));
}

// a - b, 0 when negative: the cumulative counters restart with a new repaint cache.
std::uint64_t resta(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

constexpr const char* PISTA_ALLOC =
    "activá el asignador contador: cmake -DQUORBEL_PERF_ALLOC=ON, opción perf-alloc de quorbel-ui";

}  // namespace

namespace {

// The allocation counts' segment, stage by stage; n/a without the counting allocator.
std::string alloc_segment(std::span<const FrameSample> s, const Contexto& ctx) {
  // The running allocation count doubles as the switch: zero means nothing is counting, so
  // per-stage zeros are not printed as if measured.
  if (ctx.asignaciones == 0) return fmt::format(" | alloc n/a ({})", PISTA_ALLOC);
  const auto a_total = estadistica(s, [](const FrameSample& x) { return x.alloc_total; });
  const double a_view = media(s, [](const FrameSample& x) { return x.alloc_view; });
  const double a_mount = media(s, [](const FrameSample& x) { return x.alloc_mount; });
  const double a_layout = media(s, [](const FrameSample& x) { return x.alloc_layout; });
  const double a_paint = media(s, [](const FrameSample& x) { return x.alloc_paint; });
  const double kb_total = media(s, [](const FrameSample& x) { return x.bytes_total; }) / 1024.0;
  const double kb_view = media(s, [](const FrameSample& x) { return x.bytes_view; }) / 1024.0;
  const double kb_mount = media(s, [](const FrameSample& x) { return x.bytes_mount; }) / 1024.0;
  const double kb_layout = media(s, [](const FrameSample& x) { return x.bytes_layout; }) / 1024.0;
  const double kb_paint = media(s, [](const FrameSample& x) { return x.bytes_paint; }) / 1024.0;
  // Allocations in the total that belong to none of the four named stages, such as those of raster
  // and present. Means of 120 total and 40, 30, 20 and 10 by stage leave 20; the clamp hides small
  // negatives from rounding.
  const double resto = std::max(a_total.media - a_view - a_mount - a_layout - a_paint, 0.0);
  const double kb_resto = std::max(kb_total - kb_view - kb_mount - kb_layout - kb_paint, 0.0);
  return fmt::format(
      " | alloc {:.0f}/{:.0f} ({:.0f} KB) [view {:.0f}·{:.0f}K mount {:.0f}·{:.0f}K layout {:.0f}·{:.0f}K paint "
      "{:.0f}·{:.0f}K resto {:.0f}·{:.0f}K]",
      a_total.media, a_total.p95, kb_total, a_view, kb_view, a_mount, kb_mount, a_layout, kb_layout, a_paint,
      kb_paint, resto, kb_resto);
}

}  // namespace

// The span must not be empty, because the percentiles, front() and back() all need a sample;
// report() checks this before calling.
std::string linea(std::span<const FrameSample> s, const Contexto& ctx) {
  const std::size_t n = s.size();
  const auto total = estadistica(s, [](const FrameSample& x) { return x.total; });
  const auto view = estadistica(s, [](const FrameSample& x) { return x.view; });
  const auto mount = estadistica(s, [](const FrameSample& x) { return x.mount; });
  const auto layout = estadistica(s, [](const FrameSample& x) { return x.layout; });
  const auto paint = estadistica(s, [](const FrameSample& x) { return x.paint; });
  const auto raster = estadistica(s, [](const FrameSample& x) { return x.raster; });
  const auto gpu = estadistica(s, [](const FrameSample& x) { return x.gpu; });
  const auto submit = estadistica(s, [](const FrameSample& x) { return x.submit; });
  const auto present = estadistica(s, [](const FrameSample& x) { return x.present; });
  const auto acquire = estadistica(s, [](const FrameSample& x) { return x.acquire; });
  const auto between = estadistica(s, [](const FrameSample& x) { return x.between; });
  const double eventos = media(s, [](const FrameSample& x) { return x.events; });
  const double over_paint = media(s, [](const FrameSample& x) { return x.over_paint; });
  const double over_tex = media(s, [](const FrameSample& x) { return x.over_tex; });
  const double over_raster = media(s, [](const FrameSample& x) { return x.over_raster; });
  const auto splice = estadistica(s, [](const FrameSample& x) { return x.splice; });

  // The largest tree of the batch, not a mean.
  std::uint64_t nodos = 0;
  for (const FrameSample& x : s) nodos = std::max(nodos, x.nodes);

  // The gap since the previous present, less the part the event timers measured. Events can exceed
  // the gap, since a frame with no earlier present records a gap of 0 but still takes the
  // accumulated event time; hence the clamp.
  const double ocio = std::max(between.media - eventos, 0.0);
  // Wall time of one whole frame cycle, in microseconds. Means of 9000 between, 500 acquire and
  // 7167 total give 16667, which prints as 60.0 fps.
  const double pared = between.media + acquire.media + total.media;
  const double fps = pared > 0.0 ? 1'000'000.0 / pared : 0.0;

  const auto reuso = contar(s, [](const FrameSample& x) { return x.layout_reused; });
  const auto reciclo_mount = contar(s, [](const FrameSample& x) { return x.mount_recycled; });
  const auto reciclo_layout = contar(s, [](const FrameSample& x) { return x.layout_recycled; });
  const auto salteados = contar(s, [](const FrameSample& x) { return x.skipped; });
  const auto over_cache = contar(s, [](const FrameSample& x) { return x.over_cached; });
  const auto prestadas = contar(s, [](const FrameSample& x) { return x.rows_lent; });

  // The samples carry running totals, so last minus first leaves out the first frame's own hits:
  // totals of 100, 104 and 109 give 9. A batch of one sample gives 0 and drops the segment.
  const std::uint64_t hits = resta(s.back().boundary_hits, s.front().boundary_hits);
  const std::uint64_t misses = resta(s.back().boundary_misses, s.front().boundary_misses);

  // Each optional segment starts empty and carries its own leading separator, so an absent one
  // leaves no gap in the line.
  std::string raro;
  if (ctx.censo_total != 0) {
    raro = fmt::format(" rare={}/{}({:.0f}%)", ctx.censo_raros, ctx.censo_total,
                       static_cast<double>(ctx.censo_raros) * 100.0 / static_cast<double>(ctx.censo_total));
  }
  std::string salteo;
  // Retained and occluded redraws come from their own counters, not from samples, so they are not
  // bounded by n.
  if (salteados > 0 || ctx.retenidos > 0 || ctx.ocluidos > 0) {
    salteo = fmt::format(" | salteados {}/{} retenidos {} tapados {}", salteados, n, ctx.retenidos, ctx.ocluidos);
  }
  std::string boundary;
  if (hits + misses != 0) boundary = fmt::format(" | boundary {} hits / {} miss", hits, misses);
  std::string empalme;
  if (splice.media > 0.0 || prestadas > 0) {
    empalme = fmt::format(" | splice {:.0f}/{:.0f} filas-prestadas {}/{}", splice.media, splice.p95, prestadas, n);
  }
  std::string over;
  if (over_paint + over_tex + over_raster > 0.0) {
    over = fmt::format(" | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{}", over_paint,
                       over_tex, over_raster, over_cache, n);
  }
  const std::string alloc = alloc_segment(s, ctx);

  // Arguments are numbered because {0} and {4} appear more than once. The submit pair is printed
  // after gpu but passed last, as 36 and 37; inserting an argument earlier would shift every later
  // number, while appending one leaves them valid.
  return fmt::format(
      "[quorbel-perf] n={0} nodes={1} View={2}B{3} | total {4:.0f}/{5:.0f} | view {6:.0f}/{7:.0f} mount "
      "{8:.0f}/{9:.0f} layout {10:.0f}/{11:.0f} paint {12:.0f}/{13:.0f} raster {14:.0f}/{15:.0f} gpu "
      "{16:.0f}/{17:.0f} submit {36:.0f}/{37:.0f} present {18:.0f}/{19:.0f} µs (media/p95) | pared {20:.0f} = "
      "entre {21:.0f}/{22:.0f} (eventos {23:.0f} + ocio {24:.0f}) + acquire {25:.0f}/{26:.0f} + total {4:.0f} ⇒ "
      "{27:.1f} fps | layout-reuso {28}/{0} mount-reciclo {29}/{0} layout-reciclo {30}/{0}{31}{32}{33}{34}{35}",
      n, nodos, ctx.tam_view, raro, total.media, total.p95, view.media, view.p95, mount.media, mount.p95,
      layout.media, layout.p95, paint.media, paint.p95, raster.media, raster.p95, gpu.media, gpu.p95, present.media,
      present.p95, pared, between.media, between.p95, eventos, ocio, acquire.media, acquire.p95, fps, reuso,
      reciclo_mount, reciclo_layout, salteo, boundary, empalme, over, alloc, submit.media, submit.p95);
}

void report(std::span<const FrameSample> samples) {
  if (samples.empty()) return;
  // Each counter is read once, and that value serves both as the minuend and as the next baseline.
  // An increment arriving in between therefore falls into the next report instead of being lost.
  const std::uint64_t retenidos = RETENIDOS.load();
  const std::uint64_t ocluidos = OCLUIDOS.load();
  Contexto ctx;
  ctx.tam_view = TAM_VIEW.load(std::memory_order_relaxed);
  ctx.censo_total = CENSO_TOTAL.load(std::memory_order_relaxed);
  ctx.censo_raros = CENSO_RAROS.load(std::memory_order_relaxed);
  ctx.retenidos = resta(retenidos, PREVIO_RETENIDOS.exchange(retenidos));
  ctx.ocluidos = resta(ocluidos, PREVIO_OCLUIDOS.exchange(ocluidos));
  ctx.asignaciones = alloc::ASIGNACIONES.load(std::memory_order_relaxed);
  quorbel_hal::aviso::escribir(linea(samples, ctx));
}

void detail::submit(const FrameSample& sample, std::optional<std::uint64_t> cada) {
  if (!cada) return;
  BUF.push_back(sample);
  // An interval of 60 reports on every 60th sample; 0 or 1 reports on each one. Testing with >=
  // also flushes at once if the interval drops below what is already buffered.
  if (BUF.size() >= *cada) {
    report(BUF);
    // Only after report(), whose span views this buffer. Clearing keeps the capacity for the next
    // batch.
    BUF.clear();
  }
}

void submit(const FrameSample& sample) { detail::submit(sample, interval()); }

void set_tam_view(std::uint64_t bytes) { TAM_VIEW.store(bytes, std::memory_order_relaxed); }

void set_censo(std::uint64_t total, std::uint64_t raros) {
  CENSO_TOTAL.store(total, std::memory_order_relaxed);
  CENSO_RAROS.store(raros, std::memory_order_relaxed);
}

// The exchange gives true to exactly one caller in the process, and asking uses up the turn. Call
// it only when ready to follow with set_censo(), as the frame pipeline does by testing its
// stopwatch first.
bool tomar_censo() { return !CENSO_HECHO.exchange(true); }
void contar_retenido() { RETENIDOS.fetch_add(1, std::memory_order_relaxed); }
void contar_ocluido() { OCLUIDOS.fetch_add(1, std::memory_order_relaxed); }

// The clock is kept by address and must outlive the timer. Without a start time the destructor
// adds nothing.
CronometroOtros::CronometroOtros(std::optional<std::chrono::steady_clock::time_point> inicio,
                                 const env::Clock& reloj)
    : inicio_(inicio), reloj_(&reloj) {}

CronometroOtros::~CronometroOtros() {
  if (!inicio_) return;
  const auto d = reloj_->steady() - *inicio_;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  // Only the remainder below one second: 2.5 s splits into 2 s and 500,000,000 ns, then adds
  // 2,500,000 µs.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  OTROS += (static_cast<double>(s.count()) + static_cast<double>(ns.count()) / 1e9) * 1e6;
}

double tomar_otros() { return std::exchange(OTROS, 0.0); }

// True on every nth call. With n = 3 and c_ at 0, two calls return false and the third resets and
// returns true; n of 0 or 1 returns true each time.
bool ContadorHint::avanzar(std::uint64_t n) {
  if (c_ + 1 < n) {
    ++c_;
    return false;
  }
  c_ = 0;
  return true;
}

std::string texto_boundaries(std::span<const quorbel_compositor::SugerenciaBoundary> sugerencias) {
  std::uint64_t nodos = 0;
  for (const auto& s : sugerencias) nodos += s.count;
  std::string texto = fmt::format(
      "[quorbel] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles .repaint_boundary(clave):\n",
      sugerencias.size(), nodos);
  for (const auto& s : sugerencias) {
    texto += quorbel_compositor::describir(s);
    texto += '\n';
  }
  return texto;
}

void reportar_boundaries(std::span<const quorbel_compositor::SugerenciaBoundary> sugerencias) {
  const auto n = boundary_hint();
  if (!n) return;
  // The counter advances before the emptiness test, so frames without suggestions count too. A due
  // frame with nothing to suggest prints nothing and starts a new full wait.
  if (!CUADROS_HINT.avanzar(*n) || sugerencias.empty()) return;
  quorbel_hal::aviso::imprimir(texto_boundaries(sugerencias));
}

}  // namespace quorbel_ui::eventloop::perf
