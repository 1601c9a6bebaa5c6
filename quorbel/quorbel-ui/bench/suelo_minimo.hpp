#pragma once
// The floor of the frame benchmarks: the minimal SDL2+Vulkan program in its frame
// loop (`minimo cuadros`), a child process asked for one frame at a time so that its
// frames interleave with the toolkit's in one run. Each frame fills a host buffer
// with the whole window, copies it into an image, copies that into the swapchain
// image and presents; the program times it itself and reports microseconds. It can
// be resized, which makes its swapchain and buffers anew.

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
  // `programa`: another program of the same frame loop and protocol in its place
  // (the toolkit's own, `quorbel-ui-entero`).
  explicit SueloMinimo(const std::vector<std::string>& entorno,
                       std::vector<std::string> programa = {QUORBEL_MINIMO, "cuadros"})
      : hijo_((::signal(SIGPIPE, SIG_IGN), std::move(programa)), entorno, Salida::Heredada, true) {
    listo_ = hijo_.vivo() && hijo_.espera_texto("listo\n", std::chrono::seconds(60));
    leido_ = hijo_.err().size();
  }
  bool listo() const { return listo_; }

  // One frame of the minimal program, in microseconds; none when it did not answer
  // within 10 seconds.
  std::optional<double> cuadro() {
    if (!listo_ || !hijo_.escribir("\n")) return std::nullopt;
    const auto linea = siguiente_linea("cuadro ");
    if (!linea) return std::nullopt;
    return std::stod(*linea);
  }

  // `k` frames of the minimal program one right after another, as a program that
  // draws without pause makes them; fewer when it stopped answering.
  std::vector<double> cuadros(unsigned k) {
    std::vector<double> us;
    if (!listo_ || !hijo_.escribir("n " + std::to_string(k) + "\n")) return us;
    for (unsigned i = 0; i < k; ++i) {
      const auto linea = siguiente_linea("cuadro ");
      if (!linea) break;
      us.push_back(std::stod(*linea));
    }
    return us;
  }

  // Resizes its window to `ancho`×`alto`: a new swapchain and new buffers, whose first
  // frame `cuadro` then times. False when it did not get ready within 10 seconds.
  bool redimensionar(unsigned ancho, unsigned alto) {
    listo_ = listo_ && hijo_.escribir("r " + std::to_string(ancho) + " " + std::to_string(alto) + "\n") &&
             siguiente_linea("listo");
    return listo_;
  }

 private:
  // The rest of the next line that starts with `marca`, past what was read; none
  // within 10 seconds.
  std::optional<std::string> siguiente_linea(std::string_view marca) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limite) {
      const std::size_t inicio = hijo_.err().find(marca, leido_);
      const std::size_t fin = inicio == std::string::npos ? inicio : hijo_.err().find('\n', inicio);
      if (fin != std::string::npos) {
        leido_ = fin + 1;
        const std::size_t desde = inicio + marca.size();
        return hijo_.err().substr(desde, fin - desde);
      }
      // Reads what has come (a text that never comes, for a moment at a time; under a
      // few milliseconds the wait would end before it read).
      hijo_.espera_texto("\x01", std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  Hijo hijo_;
  bool listo_ = false;
  std::size_t leido_ = 0;
};

}  // namespace quorbel_prueba
