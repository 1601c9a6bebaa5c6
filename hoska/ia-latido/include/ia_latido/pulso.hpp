#pragma once
// Reading the heartbeat folder back: the calls in flight and the latest
// outcome of each application. Reading prunes in-use files that are
// malformed, older than 600 s, or whose process is gone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "env/env.hpp"

namespace ia_latido {

// One call in flight.
struct Uso {
  std::string app;
  std::string backend;
  std::string modelo;
  std::uint64_t inicio_us = 0;
  friend bool operator==(const Uso&, const Uso&) = default;
};

// The latest call of one application.
struct Ultimo {
  std::string app;
  std::string backend;
  std::string modelo;
  std::string error;        // "?" after a success
  std::uint64_t ts_us = 0;  // when it closed, microseconds since the Unix epoch
  std::uint64_t duracion_ms = 0;
  bool ok = false;
  friend bool operator==(const Ultimo&, const Ultimo&) = default;
};

struct Pulso {
  std::vector<Uso> usos;        // newest start first
  std::vector<Ultimo> ultimos;  // newest close first

  // The applications with a call in flight, in ascending byte order, each once.
  std::vector<std::string> apps_activas() const;
  // The newest failure that closed less than 300 s before `ahora_us` (or after
  // it); null when there is none.
  const Ultimo* fallo_fresco(std::uint64_t ahora_us) const;
};

Pulso leer_en(const std::filesystem::path& root, const env::Clock& clock = env::system_clock());
Pulso leer();

}  // namespace ia_latido
