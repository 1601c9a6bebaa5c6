/*
 * Seeds the wheel policy with one flag for the mouse and one for the touchpad. On a matching
 * desktop session both are set to false; otherwise they come from the loaded configuration, and a
 * watcher's callback sets them again from each configuration it receives. Loading and watching are
 * injected as functions.
 */
#include "quorbel_ui/rueda.hpp"

#include <mutex>

#include "env/env.hpp"
#include "quorbel_entrada/rueda.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_ui::rueda {

bool la_sesion_ya_aplica_la_rueda() {
  const auto valor = env::get("XDG_CURRENT_DESKTOP");
  if (!valor) return false;
  std::string_view resto = *valor;
  for (;;) {
    // For "Foo: Brisal" the first pass cuts at 3 and compares "Foo"; the second finds no colon, so
    // substr with npos takes the whole rest, which matches once trimmed, ignoring case.
    const std::size_t corte = resto.find(':');
    if (unicode::ascii_iequals(unicode::trim_white_space(resto.substr(0, corte)), "brisal")) return true;
    if (corte == std::string_view::npos) return false;
    resto.remove_prefix(corte + 1);
  }
}

std::pair<bool, bool> de_config(const zunt_config::ZuntConfig& config) {
  return {config.entrada.raton_natural(), config.entrada.touchpad_natural()};
}

Sembrador::Sembrador()
    : Sembrador([] { return zunt_config::ZuntConfig::load(); },
                [](zunt_config::ConfigWatcher::Callback cb) { return zunt_config::ConfigWatcher::spawn(std::move(cb)); }) {}

Sembrador::Sembrador(Cargar cargar, Vigilar vigilar) : cargar_(std::move(cargar)), vigilar_(std::move(vigilar)) {}

void Sembrador::sembrar() {
  std::call_once(una_vez_, [this] {
    if (la_sesion_ya_aplica_la_rueda()) {
      quorbel_entrada::fijar_politica_rueda(false, false);
      // Returns before a watcher exists, so later configuration changes do not turn the flags on
      // through this object.
      return;
    }
    {
      const auto [raton, touchpad] = de_config(cargar_());
      quorbel_entrada::fijar_politica_rueda(raton, touchpad);
    }
    auto watcher = vigilar_([](zunt_config::ZuntConfig config) {
      const auto [raton, touchpad] = de_config(config);
      quorbel_entrada::fijar_politica_rueda(raton, touchpad);
    });
    // Without a watcher the policy stays as loaded; the error is not reported.
    if (watcher && !watcher_) watcher_.emplace(std::move(*watcher));
  });
}

void sembrar_politica_rueda() {
  // Never destroyed: the watcher follows the configuration until the process ends.
  static Sembrador* const SEMBRADOR = new Sembrador();
  SEMBRADOR->sembrar();
}

}  // namespace quorbel_ui::rueda
