#pragma once
// The swapchain core shared by WindowSurface and RawSurface: the native surface, its
// configuration, the swapchain images, the copy pipeline, two frames in flight and the
// intermediate textures.

#include <array>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quorbel_hal/surface.hpp"
#include "vk.hpp"

namespace quorbel_hal::detail {

struct TexturaVk {
  std::shared_ptr<Dispositivo> d;
  VkImage imagen = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  VkImageView vista = VK_NULL_HANDLE;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  // The framebuffer that composites into it, made on first use for that render pass.
  VkFramebuffer marco = VK_NULL_HANDLE;
  VkRenderPass pase_marco = VK_NULL_HANDLE;
  // Frames in flight may still read it: waits for the queue before destroying.
  ~TexturaVk();
};

// An intermediate render target (RGBA8, sampled, storage, render attachment, copy
// source and destination), left in the general layout, cleared to transparent black.
// `verificado`: inside an error scope, so a validation error also fails it.
std::expected<std::shared_ptr<Textura>, std::string> crear_intermedia(const std::shared_ptr<Dispositivo>& d,
                                                                      std::uint32_t ancho, std::uint32_t alto,
                                                                      bool verificado);

// The full-screen copy of a texture into an image of the swapchain format, no blending.
struct Blitter {
  std::shared_ptr<Dispositivo> d;
  VkRenderPass pase = VK_NULL_HANDLE;
  VkDescriptorSetLayout disposicion = VK_NULL_HANDLE;
  VkPipelineLayout pl = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkSampler muestreo = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  ~Blitter();
};
std::expected<std::unique_ptr<Blitter>, std::string> crear_blitter(const std::shared_ptr<Dispositivo>& d,
                                                                   VkFormat formato);

// Draws one texture over a rectangle of another, source over on straight alpha,
// inside the frame's command buffer. Two compositions per frame: the over layers
// and the overlay.
struct Compositor {
  static constexpr std::uint32_t POR_CUADRO = 2;
  std::shared_ptr<Dispositivo> d;
  VkRenderPass pase = VK_NULL_HANDLE;
  VkDescriptorSetLayout disposicion = VK_NULL_HANDLE;
  VkPipelineLayout pl = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  // By frame slot, POR_CUADRO sets each.
  std::array<std::array<VkDescriptorSet, POR_CUADRO>, 2> sets{};
  ~Compositor();
};
std::expected<std::unique_ptr<Compositor>, std::string> crear_compositor(const std::shared_ptr<Dispositivo>& d);

// One host-visible upload buffer of a frame slot.
struct Staging {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  void* mapa = nullptr;
  VkDeviceSize tamano = 0;
};

// A frame in flight: its command buffer, fence, acquisition semaphore, descriptor set
// and upload buffers, reused once its fence has signalled.
struct Ranura {
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkSemaphore adquirida = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<Staging> staging;
};

struct Configuracion {
  VkFormat formato = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR espacio = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  std::uint32_t ancho = 1;
  std::uint32_t alto = 1;
  VkPresentModeKHR modo = VK_PRESENT_MODE_FIFO_KHR;
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  std::uint32_t latencia = 2;  // maximum frame latency
};

// How an acquisition attempt ended.
enum class Respuesta { Frame, Timeout, Occluded, Outdated, Lost, DeviceLost, Validation, Otro };

struct Cadena : std::enable_shared_from_this<Cadena> {
  std::shared_ptr<Instancia> instancia;
  std::shared_ptr<Adaptador> adaptador;
  std::shared_ptr<Dispositivo> d;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  Configuracion config;

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkImage> imagenes;
  std::vector<VkImageView> vistas;
  std::vector<VkFramebuffer> framebuffers;
  std::vector<VkSemaphore> listas;  // render finished, one per swapchain image
  std::uint64_t generacion = 0;     // advanced by every new swapchain
  // A frame was dropped without presenting: its image is still acquired.
  bool abandonado = false;

  std::unique_ptr<Blitter> blitter;
  VkCommandPool pool = VK_NULL_HANDLE;
  std::array<Ranura, 2> ranuras;
  std::uint32_t siguiente = 0;

  std::shared_ptr<Textura> intermedia;
  std::shared_ptr<Textura> overlay;
  // Made on the first composition; the texture images are uploaded into to be composited.
  std::unique_ptr<Compositor> compositor;
  std::shared_ptr<Textura> auxiliar;

  ~Cadena();

  // Creates the swapchain for `pedido` (the size clamped to what the surface allows) on
  // the native surface, replacing the current one; `config` becomes what was really
  // configured. On failure `config` is unchanged (configure_checked).
  std::expected<void, std::string> configurar(const Configuracion& pedido);
  // Releases the swapchain and the native surface.
  void soltar();
  // Makes both intermediates match the configured size (checked); warns on failure.
  void ajustar_intermedias();

  struct Intento {
    Respuesta respuesta = Respuesta::Otro;
    std::string texto;  // Otro: the result's name
    std::optional<Frame> frame;
  };
  Intento intentar_adquirir();
  // Records the copy, submits, and presents unless `sin_presentar` says otherwise after
  // the submission (window surfaces skip presenting once the device is lost).
  // Returns false when the frame was not presented.
  bool presentar(Frame frame, const std::function<bool()>& sin_presentar, const char* etiqueta);
};


// The common creation: capabilities, format, present mode, alpha mode, configuration,
// intermediates and blitter. Takes ownership of `surface`.
std::expected<std::shared_ptr<Cadena>, HalError> crear_cadena(const Hal& hal, VkSurfaceKHR surface,
                                                               TamanoFisico tamano, bool es_capa);

struct FrameVk {
  std::shared_ptr<Cadena> cadena;
  std::uint32_t imagen = 0;
  std::uint32_t ranura = 0;
  std::uint64_t generacion = 0;
  std::size_t staging_usados = 0;
  std::uint32_t composiciones = 0;
  bool consumido = false;
  ~FrameVk();
};

// A memory barrier on a texture kept in the general layout (`anterior`: the layout it
// leaves, only other at its creation).
void barrera(VkCommandBuffer cb, VkImage imagen, VkPipelineStageFlags desde, VkAccessFlags acceso_previo,
             VkPipelineStageFlags hacia, VkAccessFlags acceso_siguiente,
             VkImageLayout anterior = VK_IMAGE_LAYOUT_GENERAL);

}  // namespace quorbel_hal::detail

namespace quorbel_hal {
struct FrameAcceso {
  static Frame crear(std::unique_ptr<detail::FrameVk> interno) {
    Frame f;
    f.interno_ = std::move(interno);
    return f;
  }
};
}  // namespace quorbel_hal
