#pragma once
// The present through shared memory (MIT-SHM) for software drivers.
//
// A software driver's swapchain hands the X server the whole window as one PutImage
// each present, and the server copies that request through an input buffer it grows
// and frees again: several milliseconds of its time a frame, tens after a pause. Here
// each frame in flight has a segment the server maps (a memfd, passed over the socket,
// so nothing outlives a crash and IPC namespaces do not matter), the GPU copies the
// frame's changed rows from the final image straight into it (the mapping imported as
// device memory), and only those rows are put on the window.
//
// Taken only where it shows the same pixels: a local display whose server offers
// MIT-SHM 1.2, a 24-bit TrueColor window in the BGRX order of the swapchain's
// B8G8R8A8 images, a device that imports host memory. It speaks over an X connection
// of its own, so its events (completions, exposures, errors) never reach the
// windowing library's queue.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "vk.hpp"

namespace quorbel_hal::detail {

class Compartida {
 public:
  // The present for `ventana` of the Xlib `display`, with one segment per frame slot
  // (made by `dimensionar`); the reason when it cannot be had.
  static std::expected<std::unique_ptr<Compartida>, std::string> abrir(std::shared_ptr<Dispositivo> d,
                                                                       void* display, std::uint64_t ventana,
                                                                       std::uint32_t ranuras);
  ~Compartida();
  Compartida(const Compartida&) = delete;
  Compartida& operator=(const Compartida&) = delete;

  // Every slot's segment at `ancho` × `alto` (nothing when already so). The device must
  // be idle.
  std::expected<void, std::string> dimensionar(std::uint32_t ancho, std::uint32_t alto);
  // Waits, bounded, until the X server has read the slot's segment.
  std::expected<void, std::string> esperar_libre(std::uint32_t ranura);
  // Records the copy of rows [desde, hasta), `ancho` pixels wide, of `imagen` (in the
  // general layout) into the slot's segment, made visible to the host.
  void grabar_copia(VkCommandBuffer cb, VkImage imagen, std::uint32_t ranura, std::uint32_t desde,
                    std::uint32_t hasta, std::uint32_t ancho) const;
  // Puts those rows of the slot's segment on the window once the copy has run; the
  // segment stays the server's until its completion arrives.
  std::expected<void, std::string> poner(std::uint32_t ranura, std::uint32_t desde, std::uint32_t hasta,
                                         std::uint32_t ancho);
  // True when the window lost pixels (it was exposed) since last asked: without a
  // whole put they stay lost, as a driver's whole-window put would have mended them.
  bool expuesta();
  // True when the window's size is no longer the segments': as a swapchain would be
  // outdated, the surface is configured again at the size the window allows.
  bool otro_tamano();
  // Something on the X connection failed: the surface goes back to its swapchain.
  bool rota() const { return !razon_.empty(); }
  const std::string& razon() const { return razon_; }
  std::uint32_t ancho() const { return ancho_; }
  std::uint32_t alto() const { return alto_; }

 private:
  struct Conexion;
  struct Segmento;
  Compartida() = default;
  void leer_eventos();
  std::unexpected<std::string> romper(std::string razon);
  void soltar_segmentos();

  std::shared_ptr<Dispositivo> d_;
  std::unique_ptr<Conexion> x_;
  std::unique_ptr<Segmento[]> segmentos_;
  std::uint32_t ranuras_ = 0;
  std::uint32_t ancho_ = 0, alto_ = 0;
  bool expuesta_ = false;
  bool otro_tamano_ = false;
  std::string razon_;
};

}  // namespace quorbel_hal::detail
