/*
 * Times the application's update and view calls and writes a notice when one reaches its
 * threshold. The public `aplicar_*` functions read the threshold and pass it to their `detail`
 * namesakes, which take it as an argument and measure with the given clock. A slow call goes
 * through `avisar` or `avisar_vista` to the thread's `VIGIA`, which counts it under its label and
 * returns a message only for the first slow call or a new worst one. The result of the timed call
 * is handed back unchanged.
 */
#include "quorbel_ui/eventloop/vigia.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "quorbel_hal/aviso.hpp"

namespace quorbel_ui::eventloop::vigia {
namespace {

// One per thread, so the counts need no lock and calls on different threads are counted apart.
thread_local Vigia VIGIA;
// True until this thread's first slow main view has been reported.
thread_local bool PRIMERA_VISTA = true;

// Splits off whole seconds before going to floating point: 1.5 s becomes 1 plus 500000000 ns,
// which gives 1500.0.
double milisegundos(std::chrono::steady_clock::duration d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return (static_cast<double>(s.count()) + static_cast<double>(ns.count()) / 1e9) * 1000.0;
}

// Frames per second if each one took `e_ms`: 20 ms gives 50. The floor keeps a zero duration from
// dividing by zero.
double techo_fps(double e_ms) { return 1000.0 / std::max(e_ms, 1e-9); }

// Which view a call builds: the first-view rule is the main view's.
enum class ViewKind : std::uint8_t { Main, Overlay };

// Times a view call and reports it under `label`.
template <class F>
auto vigilar_vista(double umbral, std::string_view label, ViewKind kind, const env::Clock& reloj,
                   F&& llamada) {
  // A threshold of zero or less turns the watch off, and the clock is not even read.
  if (umbral <= 0.0) return llamada();
  const auto inicio = reloj.steady();
  auto resultado = llamada();
  const double e = milisegundos(reloj.steady() - inicio);
  if (e >= umbral) {
    // The kind is tested first so that a slow overlay does not use up the flag.
    if (kind == ViewKind::Main && std::exchange(PRIMERA_VISTA, false)) {
      avisar_vista_primera(label, e);
    } else {
      avisar_vista(label, e, umbral);
    }
  }
  return resultado;
}

}  // namespace

// Returns the slow calls so far for the label when this one deserves a notice, otherwise nothing.
// With a threshold of 8 ms, calls of 10, 9 and 12 ms give 1, nothing and 3.
std::optional<std::uint32_t> Vigia::contar(std::string_view label, double e_ms, double t_ms) {
  if (t_ms <= 0.0 || e_ms < t_ms) return std::nullopt;
  auto it = entradas_.find(label);
  // The label is copied into a string only when it is new.
  if (it == entradas_.end()) it = entradas_.emplace(std::string(label), Entrada{}).first;
  Entrada& entrada = it->second;
  // Counted before the silent return below, so a later notice includes the calls that were not
  // reported.
  entrada.veces += 1;
  if (entrada.veces == 1) {
    entrada.peor = e_ms;
    return entrada.veces;
  }
  // Matching the worst time is not news; it has to be exceeded.
  if (entrada.peor >= e_ms) return std::nullopt;
  entrada.peor = e_ms;
  return entrada.veces;
}

std::optional<std::string> Vigia::registrar(std::string_view label, double e_ms, double t_ms) {
  const auto veces = contar(label, e_ms, t_ms);
  if (!veces) return std::nullopt;
  // The first notice for a place explains the remedy; later ones give just the new worst time and
  // the count.
  if (*veces == 1) {
    return fmt::format(
        "quorbel: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker (ver "
        "COMPUTO-FUERA-DEL-HILO-UI.md)",
        e_ms, label);
  }
  return fmt::format("quorbel: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en este sitio", e_ms,
                     label, *veces);
}

// Same rule as `registrar`, in the same table. The labels keep them apart: views use fixed names,
// updates a file and line.
std::optional<std::string> Vigia::registrar_vista(std::string_view label, double e_ms, double t_ms) {
  const auto veces = contar(label, e_ms, t_ms);
  if (!veces) return std::nullopt;
  const double f = techo_fps(e_ms);
  if (*veces == 1) {
    return fmt::format(
        "quorbel: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un techo de "
        "{:.0f} fps; el trabajo pesado se precomputa en `update` o va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        label, e_ms, f);
  }
  return fmt::format("quorbel: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", label, e_ms, f, *veces);
}

// Cuts after the last occurrence of the mark: "/x/quorbel-ui/src/a.cpp" gives "src/a.cpp", and a
// path without it is returned whole. The result points into `path`, which must outlive it.
std::string_view nombre_corto(std::string_view path) {
  constexpr std::string_view marca = "quorbel-ui/";
  const auto pos = path.rfind(marca);
  return pos == std::string_view::npos ? path : path.substr(pos + marca.size());
}

void avisar(std::string_view label, double e_ms, double t_ms) {
  if (auto m = VIGIA.registrar(label, e_ms, t_ms)) quorbel_hal::aviso::escribir(*m);
}

void avisar_vista(std::string_view label, double e_ms, double t_ms) {
  if (auto m = VIGIA.registrar_vista(label, e_ms, t_ms)) quorbel_hal::aviso::escribir(*m);
}

// Bypasses `VIGIA`, so the next slow main view still counts as the first and gets the full
// explanation.
void avisar_vista_primera(std::string_view label, double e_ms) {
  quorbel_hal::aviso::escribir(fmt::format(
      "quorbel: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que todavía no dice nada sobre el "
      "régimen. Si se repite, se avisa de nuevo",
      label, e_ms));
}

// Only builds the text; writing it is left to the caller.
std::string mensaje_init(double e_ms) {
  return fmt::format(
      "quorbel: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con la ventana ya creada, "
      "así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
      e_ms);
}

namespace detail {

// The model is moved into the update and the one it returns takes its place. `sitio` names the
// place the notice blames.
ModelBox aplicar_update(double umbral, const AnyApp& app, ModelBox model, AnyMsg msg, const AnyHandle& handle,
                        std::source_location sitio, const env::Clock& reloj) {
  if (umbral <= 0.0) return app.update(std::move(model), std::move(msg), handle);
  const auto inicio = reloj.steady();
  ModelBox siguiente = app.update(std::move(model), std::move(msg), handle);
  const double e = milisegundos(reloj.steady() - inicio);
  // The label is formatted only for a slow call, after the time was taken, so it adds nothing to
  // the measurement.
  if (e >= umbral) avisar(fmt::format("{}:{}", nombre_corto(sitio.file_name()), sitio.line()), e, umbral);
  return siguiente;
}

quorbel_compositor::ViewNode aplicar_view(double umbral, const AnyApp& app, const ModelBox& model,
                                          const env::Clock& reloj) {
  // The lambda borrows `app` and `model`, which is enough because it runs before this returns.
  return vigilar_vista(umbral, "view()", ViewKind::Main, reloj, [&] { return app.view(model); });
}

std::optional<quorbel_compositor::ViewNode> aplicar_view_overlay(double umbral, const AnyApp& app,
                                                                 const ModelBox& model, const env::Clock& reloj) {
  return vigilar_vista(umbral, "view_overlay()", ViewKind::Overlay, reloj,
                       [&] { return app.view_overlay(model); });
}

}  // namespace detail

// Updates have their own threshold, separate from the one both views share.
ModelBox aplicar_update(const AnyApp& app, ModelBox model, AnyMsg msg, const AnyHandle& handle,
                        std::source_location sitio, const env::Clock& reloj) {
  return detail::aplicar_update(umbral_ms(), app, std::move(model), std::move(msg), handle, sitio, reloj);
}

quorbel_compositor::ViewNode aplicar_view(const AnyApp& app, const ModelBox& model, const env::Clock& reloj) {
  return detail::aplicar_view(umbral_view_ms(), app, model, reloj);
}

std::optional<quorbel_compositor::ViewNode> aplicar_view_overlay(const AnyApp& app, const ModelBox& model,
                                                                 const env::Clock& reloj) {
  return detail::aplicar_view_overlay(umbral_view_ms(), app, model, reloj);
}

}  // namespace quorbel_ui::eventloop::vigia
