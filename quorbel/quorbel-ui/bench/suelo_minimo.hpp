#pragma once
// The floor of the frame benchmarks: the minimal SDL2+Vulkan program in its frame
// loop (`minimo cuadros`), a child process asked for one frame at a time so that its
// frames interleave with the toolkit's in one run. Each frame fills a host buffer
// with the whole window, copies it into an image, copies that into the swapchain
// image and presents; the program times it itself and reports microseconds.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "min_mediana.hpp"
#include "proceso_hijo.hpp"

namespace quorbel_prueba {

class SueloMinimo {
 public:
  explicit SueloMinimo(const std::vector<std::string>& entorno)
      : hijo_((::signal(SIGPIPE, SIG_IGN), std::vector<std::string>{QUORBEL_MINIMO, "cuadros"}), entorno,
              Salida::Heredada, true) {
    listo_ = hijo_.vivo() && hijo_.espera_texto("listo\n", std::chrono::seconds(60));
    leido_ = hijo_.err().size();
  }
  bool listo() const { return listo_; }

  // One frame of the minimal program, in microseconds; none when it did not answer
  // within 10 seconds.
  std::optional<double> cuadro() {
    if (!listo_ || !hijo_.escribir("\n")) return std::nullopt;
    constexpr std::string_view marca = "cuadro ";
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limite) {
      const std::size_t inicio = hijo_.err().find(marca, leido_);
      const std::size_t fin = inicio == std::string::npos ? inicio : hijo_.err().find('\n', inicio);
      if (fin != std::string::npos) {
        leido_ = fin + 1;
        const std::size_t desde = inicio + marca.size();
        return std::stod(hijo_.err().substr(desde, fin - desde));
      }
      // Reads what has come (a text that never comes, for a moment at a time; under a
      // few milliseconds the wait would end before it read).
      hijo_.espera_texto("\x01", std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  Hijo hijo_;
  bool listo_ = false;
  std::size_t leido_ = 0;
};

}  // namespace quorbel_prueba
