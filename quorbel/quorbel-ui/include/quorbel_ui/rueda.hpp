#pragma once
// Seeding the wheel-direction policy (quorbel_entrada/rueda.hpp) at the start of `run`.
//
// A desktop session whose shell applies the wheel direction itself gets classic deltas
// and no configuration is read. Otherwise the flags come from the configuration's input
// section and a watcher keeps them in step with later edits for the rest of the process.

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "zunt_config/config.hpp"
#include "zunt_config/watcher.hpp"

namespace quorbel_ui::rueda {

// XDG_CURRENT_DESKTOP lists "brisal" among its ':'-separated names (each trimmed of
// Unicode white space, ASCII case ignored).
bool la_sesion_ya_aplica_la_rueda();

// (mouse natural, touchpad natural) of the configuration's `entrada` section.
std::pair<bool, bool> de_config(const zunt_config::ZuntConfig& config);

// Once per process: seeds the policy and starts the watcher, which lives as long as
// the process. Later calls do nothing.
void sembrar_politica_rueda();

// The seeding with its once guard and its watcher cell, over injectable loading and
// watching; `sembrar_politica_rueda` uses one process-wide instance of it.
class Sembrador {
 public:
  using Cargar = std::function<zunt_config::ZuntConfig()>;
  using Vigilar = std::function<std::expected<zunt_config::ConfigWatcher, zunt_config::ConfigError>(
      zunt_config::ConfigWatcher::Callback)>;

  // The real ones: ZuntConfig::load and ConfigWatcher::spawn.
  Sembrador();
  Sembrador(Cargar cargar, Vigilar vigilar);

  void sembrar();
  bool vigilando() const { return watcher_.has_value(); }

 private:
  Cargar cargar_;
  Vigilar vigilar_;
  std::once_flag una_vez_;
  std::optional<zunt_config::ConfigWatcher> watcher_;
};

}  // namespace quorbel_ui::rueda
