// Frames without a window over the swapchain core's slots, and reading textures back.

#include "quorbel_hal/fuera_de_pantalla.hpp"

#include <fmt/format.h>

#include <cstring>

#include "cadena.hpp"

namespace quorbel_hal {

namespace {
// Bound for each fence wait below: five seconds, in nanoseconds.
constexpr std::uint64_t ESPERA_NS = 5'000'000'000ull;
}

std::expected<std::shared_ptr<Textura>, std::string> crear_textura(const Hal& hal, std::uint32_t ancho,
                                                                   std::uint32_t alto) {
  // Zero sizes are refused before the GPU check, so the same call fails alike with and without a
  // device.
  if (ancho == 0 || alto == 0) return std::unexpected(fmt::format("textura vacía de {}x{}", ancho, alto));
  if (hal.vacio()) return std::make_shared<Textura>(ancho, alto);
  return detail::crear_intermedia(hal.device(), ancho, alto, detail::Validation::Checked);
}

FueraDePantalla::FueraDePantalla(std::shared_ptr<detail::Cadena> cadena) : cadena_(std::move(cadena)) {}
FueraDePantalla::~FueraDePantalla() = default;

std::expected<std::unique_ptr<FueraDePantalla>, std::string> FueraDePantalla::create(const Hal& hal,
                                                                                     std::uint32_t ancho,
                                                                                     std::uint32_t alto) {
  // Unlike crear_textura, which hands out a texture even for an empty Hal, frames need a real
  // device.
  if (hal.vacio()) return std::unexpected(std::string("sin GPU"));
  auto c = std::make_shared<detail::Cadena>();
  c->instancia = hal.instance();
  c->adaptador = hal.adapter();
  c->d = hal.device();
  c->config.ancho = ancho;
  c->config.alto = alto;
  // The slots come first, then the two images; each failure returns at once and drops the only
  // reference to the half-built core.
  if (auto e = detail::crear_ranuras(*c); !e) return std::unexpected(e.error());
  auto intermedia = detail::crear_intermedia(c->d, ancho, alto, detail::Validation::Checked);
  if (!intermedia) return std::unexpected(intermedia.error());
  auto overlay = detail::crear_intermedia(c->d, ancho, alto, detail::Validation::Checked);
  if (!overlay) return std::unexpected(overlay.error());
  c->intermedia = std::move(*intermedia);
  c->overlay = std::move(*overlay);
  return std::unique_ptr<FueraDePantalla>(new FueraDePantalla(std::move(c)));
}

std::expected<Frame, std::string> FueraDePantalla::acquire() {
  detail::Cadena& c = *cadena_;
  // The slot index is kept in a local because siguiente moves on before the frame is built from
  // it.
  const std::uint32_t ranura = c.siguiente;
  detail::Ranura& r = c.ranuras[ranura];
  VkDevice dev = c.d->device;
  if (VkResult w = vkWaitForFences(dev, 1, &r.fence, VK_TRUE, ESPERA_NS);
      !detail::ok(w, c.d.get(), "vkWaitForFences")) {
    return std::unexpected("vkWaitForFences: " + nombre_resultado(w));
  }
  detail::liberar_terminados(r);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult b = vkBeginCommandBuffer(r.cb, &begin); !detail::ok(b, c.d.get(), "vkBeginCommandBuffer")) {
    return std::unexpected("vkBeginCommandBuffer: " + nombre_resultado(b));
  }
  // Advances only once recording has begun, so a failed acquire tries the same slot next time.
  // With three slots the order would be 0, 1, 2, 0.
  c.siguiente = (c.siguiente + 1) % c.ranuras.size();
  return c.cuadro(ranura, 0);
}

// Submits the frame and then waits on its fence, so frames are not left to overlap as they would
// be with a window. No semaphores are involved, since nothing is acquired from or presented to a
// surface.
std::expected<void, std::string> FueraDePantalla::terminar(Frame frame) {
  detail::FrameVk& f = frame.interno();
  // Set before any call that can fail, so the error returns leave the frame marked as well.
  f.consumido = true;
  detail::Cadena& c = *cadena_;
  detail::Ranura& r = c.ranuras[f.ranura];
  VkDevice dev = c.d->device;
  if (VkResult e = vkEndCommandBuffer(r.cb); !detail::ok(e, c.d.get(), "vkEndCommandBuffer")) {
    return std::unexpected("vkEndCommandBuffer: " + nombre_resultado(e));
  }
  // The reset waits until recording has ended without error. Earlier, a failed end would leave the
  // fence unsignalled with no submission to signal it, and the slot's next acquire would wait for
  // nothing.
  vkResetFences(dev, 1, &r.fence);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &r.cb;
  if (VkResult e = vkQueueSubmit(c.d->queue, 1, &submit, r.fence);
      !detail::ok(e, c.d.get(), "vkQueueSubmit")) {
    // The fence has been reset and the rejected submission will not signal it, so it cannot be
    // left as it is for the next acquire.
    detail::renovar_fence(dev, r);
    return std::unexpected("vkQueueSubmit: " + nombre_resultado(e));
  }
  // Comes after the queue has accepted the work and before the wait, so it also runs when that
  // wait reports an error.
  f.enviado();
  if (VkResult w = vkWaitForFences(dev, 1, &r.fence, VK_TRUE, ESPERA_NS);
      !detail::ok(w, c.d.get(), "vkWaitForFences")) {
    return std::unexpected("vkWaitForFences: " + nombre_resultado(w));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> FueraDePantalla::leer(const Textura& textura) {
  if (textura.sin_gpu()) return std::unexpected(std::string("textura sin GPU"));
  detail::Dispositivo& d = *cadena_->d;
  VkDevice dev = d.device;
  vkDeviceWaitIdle(dev);
  detail::TexturaVk& t = textura.interna();
  // The first factor is widened so that the product is computed in 64 bits: 32768 x 32768 x 4 is
  // 2^32, which would wrap to 0 in 32 bits.
  const VkDeviceSize tamano = VkDeviceSize{t.ancho} * t.alto * 4;

  auto buffer = detail::crear_staging(d, tamano, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!buffer) return std::unexpected(buffer.error());
  // Frees the staging buffer on every return below. It refers to the buffer and is declared after
  // it, so it is destroyed first, while the reference still holds.
  struct Limpieza {
    VkDevice dev;
    detail::Staging& s;
    ~Limpieza() { detail::destruir_staging(dev, s); }
  } limpieza{dev, *buffer};
  const VkImage imagen = t.imagen;
  const std::uint32_t w = t.ancho, h = t.alto;
  // Capturing by reference works because the recorder is called before ejecutar_y_esperar returns.
  const bool hecho = detail::ejecutar_y_esperar(d, [&](VkCommandBuffer cb) {
    // Never written: it reads as the cleared texture it stands for.
    if (t.por_iniciar) detail::grabar_primer_borrado(cb, imagen, detail::Uso::Parcial);
    detail::barrera(cb, imagen, detail::ETAPAS_ESCRITURA, detail::ACCESOS, VK_PIPELINE_STAGE_TRANSFER_BIT,
                    VK_ACCESS_TRANSFER_READ_BIT);
    // Row length and image height stay zero, which Vulkan reads as tightly packed rows, matching
    // the size computed above.
    VkBufferImageCopy copia{};
    copia.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copia.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(cb, imagen, VK_IMAGE_LAYOUT_GENERAL, buffer->buffer, 1, &copia);
  });
  if (!hecho) return std::unexpected(std::string("no se pudo copiar la textura"));
  // Cleared only after success. If the copy fails the flag stays set, and the next use records the
  // initial clear again.
  t.por_iniciar = false;
  std::vector<std::uint8_t> pixeles(tamano);
  if (t.formato == VK_FORMAT_B8G8R8A8_UNORM) {
    // Trading red and blue back is the same exchange.
    detail::copiar_como_bgra8(pixeles.data(), static_cast<const std::uint8_t*>(buffer->mapa), w * h);
  } else {
    std::memcpy(pixeles.data(), buffer->mapa, tamano);
  }
  return pixeles;
}

}  // namespace quorbel_hal
