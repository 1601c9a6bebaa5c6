#pragma once
// The performance report and the repaint-boundary hint report.
//
// While QUORBEL_PERF is on, the frame pipeline hands one FrameSample per full frame
// to `submit`; every N samples one "[quorbel-perf] ..." line of means and 95th
// percentiles goes to the diagnostic sink. While QUORBEL_BOUNDARY_HINT is on, the
// boundary detector's suggestions are printed to standard output every N frames.
// Per-thread state (samples, event time, hint counter) belongs to the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "env/env.hpp"
#include "quorbel_compositor/sugerencia.hpp"
#include "quorbel_ui/eventloop/switches.hpp"

namespace quorbel_ui::eventloop::perf {

// One sampled frame. Durations in microseconds; 0 when not measured.
struct FrameSample {
  double view = 0.0;
  double mount = 0.0;
  double layout = 0.0;
  double splice = 0.0;  // of `layout`: the memo splice, with last frame's rows lent
  double paint = 0.0;
  double raster = 0.0;
  double gpu = 0.0;
  double over_paint = 0.0;
  double over_tex = 0.0;
  double over_raster = 0.0;
  double submit = 0.0;
  double present = 0.0;
  double acquire = 0.0;
  double between = 0.0;  // from the previous present to the start of this frame
  double events = 0.0;   // event handling time taken from the accumulator
  double total = 0.0;
  std::uint64_t nodes = 0;
  std::uint64_t boundary_hits = 0;    // cumulative, from the repaint cache
  std::uint64_t boundary_misses = 0;  // cumulative
  std::uint64_t alloc_total = 0;
  std::uint64_t alloc_view = 0;
  std::uint64_t alloc_mount = 0;
  std::uint64_t alloc_layout = 0;
  std::uint64_t alloc_paint = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_view = 0;
  std::uint64_t bytes_mount = 0;
  std::uint64_t bytes_layout = 0;
  std::uint64_t bytes_paint = 0;
  bool over_cached = false;
  bool skipped = false;
  bool layout_reused = false;
  bool mount_recycled = false;
  bool layout_recycled = false;
  bool rows_lent = false;  // the mount lent last frame's rows to the splice
};

// Appends to this thread's samples; with N or more, reports them and starts over.
// Nothing when the report is off.
void submit(const FrameSample& sample);
namespace detail {
// `submit` with the frame count given (none: off) in place of QUORBEL_PERF.
void submit(const FrameSample& sample, std::optional<std::uint64_t> cada);
}  // namespace detail
// Writes the report line for `samples` (not empty) with the process-wide values.
void report(std::span<const FrameSample> samples);

// Process-wide values the line shows beside the samples.
struct Contexto {
  std::uint64_t tam_view = 0;      // bytes of one view node
  std::uint64_t censo_total = 0;   // view nodes in the census
  std::uint64_t censo_raros = 0;   // of them, with a rare record
  std::uint64_t retenidos = 0;     // retained re-presents since the previous report
  std::uint64_t ocluidos = 0;      // occluded frames since the previous report
  std::uint64_t asignaciones = 0;  // the counting allocator's total; 0: not built in
};
// The report line itself (without line end).
std::string linea(std::span<const FrameSample> samples, const Contexto& contexto);

void set_tam_view(std::uint64_t bytes);
void set_censo(std::uint64_t total, std::uint64_t raros);
// True exactly once per process: the first caller takes the census.
bool tomar_censo();
void contar_retenido();
void contar_ocluido();

// Adds the time it lives to this thread's event-time accumulator, when started.
class CronometroOtros {
 public:
  explicit CronometroOtros(std::optional<std::chrono::steady_clock::time_point> inicio,
                           const env::Clock& reloj = env::system_clock());
  ~CronometroOtros();
  CronometroOtros(const CronometroOtros&) = delete;
  CronometroOtros& operator=(const CronometroOtros&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> inicio_;
  const env::Clock* reloj_;
};
// This thread's accumulated event time in microseconds, reset to 0.
double tomar_otros();

// The hint report's frame counter: true on every N-th frame.
class ContadorHint {
 public:
  bool avanzar(std::uint64_t n);

 private:
  std::uint64_t c_ = 0;
};
// The hint text: a heading and one line per suggestion, each ending in a line feed.
std::string texto_boundaries(std::span<const quorbel_compositor::SugerenciaBoundary> sugerencias);
// Prints the hint every N-th frame that reaches the detector, when it has suggestions.
void reportar_boundaries(std::span<const quorbel_compositor::SugerenciaBoundary> sugerencias);

}  // namespace quorbel_ui::eventloop::perf
