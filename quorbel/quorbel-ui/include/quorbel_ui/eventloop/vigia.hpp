#pragma once
// The watchdog of the main thread: every call of the application's update, view and
// view_overlay is timed against a threshold; slow calls write Spanish warning lines,
// de-duplicated per call site so a steady slowness is reported once and then only
// when it gets worse. Developer diagnostics only.

#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "env/env.hpp"
#include "quorbel_ui/app.hpp"
#include "quorbel_ui/eventloop/switches.hpp"

namespace quorbel_ui::eventloop::vigia {

// Slow occurrences per label. One per thread; only the main thread uses its own.
class Vigia {
 public:
  // An update at `label` took `e_ms` against `t_ms`: the message to write, if any.
  std::optional<std::string> registrar(std::string_view label, double e_ms, double t_ms);
  // The same for a view.
  std::optional<std::string> registrar_vista(std::string_view label, double e_ms, double t_ms);

 private:
  struct Entrada {
    double peor = 0.0;
    std::uint32_t veces = 0;
  };
  // The occurrence count when a message is due: the first, or a new worst.
  std::optional<std::uint32_t> contar(std::string_view label, double e_ms, double t_ms);

  std::map<std::string, Entrada, std::less<>> entradas_;
};

// The part of `path` after its last "quorbel-ui/", or all of it.
std::string_view nombre_corto(std::string_view path);

// Record in this thread's Vigia and write the message it returns, if any.
void avisar(std::string_view label, double e_ms, double t_ms);
void avisar_vista(std::string_view label, double e_ms, double t_ms);
// The first slow view of the thread: written without recording.
void avisar_vista_primera(std::string_view label, double e_ms);

// The init warning, written by the resume handler when the threshold is above 0 and
// init took at least that long.
std::string mensaje_init(double e_ms);

// Runs the application's update under the watchdog; `sitio` is the calling site of
// the runtime, which names the warning.
ModelBox aplicar_update(const AnyApp& app, ModelBox model, AnyMsg msg, const AnyHandle& handle,
                        std::source_location sitio = std::source_location::current(),
                        const env::Clock& reloj = env::system_clock());
quorbel_compositor::ViewNode aplicar_view(const AnyApp& app, const ModelBox& model,
                                          const env::Clock& reloj = env::system_clock());
std::optional<quorbel_compositor::ViewNode> aplicar_view_overlay(const AnyApp& app, const ModelBox& model,
                                                                 const env::Clock& reloj = env::system_clock());

namespace detail {
// The same with an explicit threshold in place of the cached switch.
ModelBox aplicar_update(double umbral, const AnyApp& app, ModelBox model, AnyMsg msg, const AnyHandle& handle,
                        std::source_location sitio, const env::Clock& reloj);
quorbel_compositor::ViewNode aplicar_view(double umbral, const AnyApp& app, const ModelBox& model,
                                          const env::Clock& reloj);
std::optional<quorbel_compositor::ViewNode> aplicar_view_overlay(double umbral, const AnyApp& app,
                                                                 const ModelBox& model, const env::Clock& reloj);
}  // namespace detail

}  // namespace quorbel_ui::eventloop::vigia
