#pragma once
// Key press to what the user sees, as the X server tells it: a key pressed with XTEST
// into the focused window, and the first XDamage notify on that window after it (the
// first drawing that reaches the window's pixels; nothing polls them). Before each
// press the window must have been free of damage for a settle time plus a random
// jitter of 0 to 16 ms, so that no frame of an earlier key is still on its way and
// the presses fall at every phase of the program's loop.
//
// Include it last: Xlib's macros (None, Status, ...) clash with the toolkit's names.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "min_mediana.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace quorbel_prueba {

using RelojDanio = std::chrono::steady_clock;

// The latencies of one run, in milliseconds, and what the benchmarks report of them.
struct Latencias {
  std::vector<double> ms;

  double cuantil(double q) const {
    if (ms.empty()) return 0.0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    // The value at rank ceil(q·n): of 50 presses the 90th percentile is the 45th.
    const auto n = static_cast<double>(v.size());
    const auto rango = static_cast<std::size_t>(std::max(1.0, std::ceil(q * n - 1e-9)));
    return v[std::min(rango, v.size()) - 1];
  }
  double mediana() const {
    if (ms.empty()) return 0.0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double p90() const { return cuantil(0.9); }
  double min() const { return ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()); }
  double max() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
};

// One connection to the X server that watches windows' damage and presses keys.
class DanioX11 {
 public:
  // None without a display or without the XDamage and XTEST extensions.
  static std::optional<DanioX11> abrir() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return std::nullopt;
    int evento = 0, error = 0, mayor = 0, menor = 0;
    if (!XDamageQueryExtension(d, &evento, &error) ||
        !XTestQueryExtension(d, &evento, &error, &mayor, &menor)) {
      XCloseDisplay(d);
      return std::nullopt;
    }
    XDamageQueryExtension(d, &evento, &error);
    return DanioX11(d, evento);
  }
  DanioX11(DanioX11&& o) noexcept : d_(std::exchange(o.d_, nullptr)), evento_(o.evento_) {}
  DanioX11(const DanioX11&) = delete;
  ~DanioX11() {
    if (d_ != nullptr) XCloseDisplay(d_);
  }

  Display* display() const { return d_; }

  // Starts reporting every drawing on `w` (a rectangle per drawing, nothing to clear).
  void vigilar(Window w) {
    XDamageCreate(d_, w, XDamageReportRawRectangles);
    XSync(d_, False);
  }

  // Gives `w` the keyboard (and raises it, so that its drawings are not hidden).
  void enfocar(Window w) {
    XRaiseWindow(d_, w);
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  // Waits until `w` has had no damage for `quieto`; false when that did not happen
  // within `limite`.
  bool esperar_quietud(Window w, std::chrono::microseconds quieto, std::chrono::milliseconds limite) {
    const auto fin = RelojDanio::now() + limite;
    auto ultimo = RelojDanio::now();
    while (RelojDanio::now() < fin) {
      const auto listo = ultimo + quieto;
      const auto ahora = RelojDanio::now();
      if (ahora >= listo) return true;
      if (auto t = siguiente_danio(w, std::chrono::duration_cast<std::chrono::microseconds>(listo - ahora)))
        ultimo = *t;
    }
    return false;
  }

  // Presses `tecla` into the focused window and returns the milliseconds to the first
  // damage notify on `w`; none when none came within `limite`. The key is released
  // afterwards (a release that draws nothing is left to the next settle).
  std::optional<double> pulsar(Window w, KeyCode tecla, std::chrono::milliseconds limite) {
    descartar_pendientes();
    const auto t0 = RelojDanio::now();
    XTestFakeKeyEvent(d_, tecla, True, CurrentTime);
    XFlush(d_);
    const auto t = danio_desde(w, t0, limite);
    XTestFakeKeyEvent(d_, tecla, False, CurrentTime);
    XFlush(d_);
    return t;
  }

  // Clicks the first button at (x, y) in `w` (the pointer is moved there first and
  // the window left to settle from its hover for `quieto`) and returns the
  // milliseconds from the press to the first damage notify on `w`; none when none
  // came within `limite` or the window did not settle.
  std::optional<double> pulsar_boton(Window w, int x, int y, std::chrono::microseconds quieto,
                                     std::chrono::milliseconds limite) {
    int rx = 0, ry = 0;
    Window hijo = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rx, &ry, &hijo);
    XTestFakeMotionEvent(d_, -1, rx, ry, CurrentTime);
    XFlush(d_);
    if (!esperar_quietud(w, quieto, limite)) return std::nullopt;
    descartar_pendientes();
    const auto t0 = RelojDanio::now();
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XFlush(d_);
    return danio_desde(w, t0, limite);
  }

  KeyCode tecla(KeySym s) const { return XKeysymToKeycode(d_, s); }

 private:
  DanioX11(Display* d, int evento) : d_(d), evento_(evento) {}

  // The milliseconds from `t0` to the first damage notify on `w`; none when none
  // came by `t0 + limite`.
  std::optional<double> danio_desde(Window w, RelojDanio::time_point t0, std::chrono::milliseconds limite) {
    std::optional<RelojDanio::time_point> visto;
    const auto fin = t0 + limite;
    while (!visto && RelojDanio::now() < fin) {
      visto = siguiente_danio(
          w, std::chrono::duration_cast<std::chrono::microseconds>(fin - RelojDanio::now()));
    }
    if (!visto) return std::nullopt;
    return std::chrono::duration<double, std::milli>(*visto - t0).count();
  }

  // The instant the next damage notify on `w` was read, waiting at most `espera`;
  // other events are dropped.
  std::optional<RelojDanio::time_point> siguiente_danio(Window w, std::chrono::microseconds espera) {
    const auto fin = RelojDanio::now() + espera;
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == evento_ + XDamageNotify &&
            reinterpret_cast<const XDamageNotifyEvent&>(e).drawable == w) {
          return RelojDanio::now();
        }
      }
      const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - RelojDanio::now());
      if (falta.count() < 0) return std::nullopt;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      // At least a millisecond: poll's timeout is in whole ones.
      ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(falta.count(), 1)));
    }
  }

  void descartar_pendientes() {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
    }
  }

  Display* d_;
  int evento_;
};

// How the presses of one run are spaced.
struct Ritmo {
  std::chrono::milliseconds quieto{60};  // damage-free time before each press
  std::chrono::milliseconds jitter{16};  // plus a uniform 0 to this
};

// `n` presses alternating `a` and BackSpace into each of `ventanas` in turn (each
// focused before its press), the order of the windows changing press by press; the
// latencies of each window, or what went wrong.
inline std::optional<std::vector<Latencias>> medir_teclas(DanioX11& x, const std::vector<Window>& ventanas, int n,
                                                          Ritmo ritmo, std::uint32_t semilla, std::string& error) {
  std::mt19937 azar(semilla);
  std::uniform_int_distribution<int> jitter_us(0, static_cast<int>(ritmo.jitter.count()) * 1000);
  const KeyCode teclas[] = {x.tecla(XK_a), x.tecla(XK_BackSpace)};
  std::vector<Latencias> out(ventanas.size());
  for (int i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < ventanas.size(); ++k) {
      const std::size_t j = (k + static_cast<std::size_t>(i)) % ventanas.size();
      const Window w = ventanas[j];
      x.enfocar(w);
      const auto quieto = std::chrono::microseconds(ritmo.quieto) + std::chrono::microseconds(jitter_us(azar));
      if (!x.esperar_quietud(w, quieto, std::chrono::seconds(20))) {
        error = "la ventana no quedó quieta en 20 s";
        return std::nullopt;
      }
      const auto t = x.pulsar(w, teclas[i % 2], std::chrono::seconds(5));
      if (!t) {
        error = "una tecla no llegó a la pantalla en 5 s";
        return std::nullopt;
      }
      out[j].ms.push_back(*t);
    }
  }
  return out;
}

// The first window of `process` whose name matches `name`; 0 when there is none.
inline Window window_of(const Hijo& process, const std::string& name) {
  const auto ids = outside_tool::run_tool(
      {"xdotool", "search", "--all", "--pid", std::to_string(process.pid()), "--name", name});
  if (ids.exit_code != 0 || ids.out.empty()) return 0;
  return static_cast<Window>(std::stoul(ids.out.substr(0, ids.out.find('\n'))));
}

// The runs of one benchmark case, each timing our window beside the minimal
// program's, and the counters the case reports of them.
class KeyRuns {
 public:
  static constexpr double FRAME_MS = 1000.0 / 60.0;

  void add(const Latencias& ours, const Latencias& floor) {
    p90_.push_back(ours.p90());
    floor_p90_.push_back(floor.p90());
    ratios_.push_back(floor.p90() > 0 ? ours.p90() / floor.p90() : 0.0);
    all_.insert(all_.end(), ours.ms.begin(), ours.ms.end());
    floor_all_.insert(floor_all_.end(), floor.ms.begin(), floor.ms.end());
  }

  // The iteration's time is the median of the runs' 90th percentiles; `prefix`
  // comes before every counter's name but the floor's.
  void report(benchmark::State& state, const std::string& prefix = "") const {
    if (p90_.empty()) return;
    const double worst = *std::max_element(p90_.begin(), p90_.end());
    const double median_p90 = min_mediana(p90_).mediana;
    if (prefix.empty()) state.SetIterationTime(median_p90 / 1000.0);
    state.counters[prefix + "p90_worst_ms"] = worst;
    state.counters[prefix + "p90_median_ms"] = median_p90;
    state.counters[prefix + "p90_worst_frames"] = worst / FRAME_MS;
    state.counters[prefix + "p90_median_frames"] = median_p90 / FRAME_MS;
    state.counters[prefix + "runs"] = static_cast<double>(p90_.size());
    state.counters[prefix + "runs_p90_within_frame"] =
        static_cast<double>(std::count_if(p90_.begin(), p90_.end(), [](double v) { return v <= FRAME_MS; }));
    state.counters[prefix + "median_ms"] = min_mediana(all_).mediana;
    state.counters[prefix + "min_ms"] = min_mediana(all_).min;
    state.counters["floor_p90_worst_ms"] = *std::max_element(floor_p90_.begin(), floor_p90_.end());
    state.counters["floor_p90_median_ms"] = min_mediana(floor_p90_).mediana;
    state.counters["floor_median_ms"] = min_mediana(floor_all_).mediana;
    state.counters["floor_min_ms"] = min_mediana(floor_all_).min;
    state.counters[prefix + "p90_ratio"] = min_mediana(ratios_).mediana;
  }

 private:
  std::vector<double> p90_, floor_p90_, all_, floor_all_, ratios_;
};

}  // namespace quorbel_prueba
