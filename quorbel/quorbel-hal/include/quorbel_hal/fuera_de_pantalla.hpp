#pragma once
// Frames without a window, and textures of the toolkit's own.
//
// `FueraDePantalla` hands out frames like a surface does (two textures of its size,
// a command buffer of its own for the frame operations and the compositing passes)
// but `terminar` only submits and waits: nothing is shown. Tests read the pixels
// back; the benchmarks time the passes.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quorbel_hal/hal.hpp"
#include "quorbel_hal/surface.hpp"

namespace quorbel_hal {

namespace detail {
struct Cadena;
}

// A texture (RGBA8, sampled, rendered into, copied to and from) cleared to
// transparent black, on the stack's device; without GPU on an empty stack.
std::expected<std::shared_ptr<Textura>, std::string> crear_textura(const Hal& hal, std::uint32_t ancho,
                                                                   std::uint32_t alto);

class FueraDePantalla {
 public:
  static std::expected<std::unique_ptr<FueraDePantalla>, std::string> create(const Hal& hal,
                                                                             std::uint32_t ancho,
                                                                             std::uint32_t alto);
  ~FueraDePantalla();

  // A frame to record into; waits until the previous one has run.
  std::expected<Frame, std::string> acquire();
  // Submits what the frame recorded and waits until it has run.
  std::expected<void, std::string> terminar(Frame frame);
  // The pixels of a texture of this device, RGBA8 rows top first, once all submitted
  // work has run.
  std::expected<std::vector<std::uint8_t>, std::string> leer(const Textura& textura);

 private:
  explicit FueraDePantalla(std::shared_ptr<detail::Cadena> cadena);
  std::shared_ptr<detail::Cadena> cadena_;
};

}  // namespace quorbel_hal
