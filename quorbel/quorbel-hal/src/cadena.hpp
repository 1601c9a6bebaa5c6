#pragma once
// The swapchain core shared by WindowSurface and RawSurface: the native surface, its
// configuration, the swapchain images, the copy pipeline, two frames in flight and the
// intermediate textures.

#include <array>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <span>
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
  // RGBA8, or BGRA8 when it is the main intermediate of a swapchain of that format.
  VkFormat formato = VK_FORMAT_R8G8B8A8_UNORM;
  // The framebuffer the compositing passes draw into it through, made on first use.
  // Every such pass loads and stores one attachment of its format in the general
  // layout, so all of them are compatible with it.
  VkFramebuffer marco = VK_NULL_HANDLE;
  // Made without its first clear: still in the undefined layout, never written. The
  // first frame that uses it records that clear (`iniciar_en`).
  bool por_iniciar = false;
  // Its memory's size and type, for making its pages present after it is made.
  VkDeviceSize tamano_memoria = 0;
  std::uint32_t tipo_memoria = 0;
  // Frames in flight may still read it: waits for the queue before destroying.
  ~TexturaVk();
};

// An intermediate render target (sampled, storage where the format allows it, render
// attachment, copy source and destination), left in the general layout, cleared to
// transparent black. `validation`: Checked makes it inside an error scope, so a
// validation error also fails it. `formato`: RGBA8 or BGRA8 (unorm). `borrado`: whether the first clear is
// waited for, or left to the first frame that uses it (textures only frames of one
// surface reach), which skips it when it writes the whole texture first: a texture's
// first clear faults in all its memory on a software driver, several milliseconds for
// a window's size.
enum class Validation : std::uint8_t { Unchecked, Checked };
enum class PrimerBorrado : std::uint8_t { Esperado, EnSuPrimerUso };
// `poblado`: on a software driver, whether its pages are made present as it is made,
// or left to the caller, which makes them present with others (`mapa_si_es_de_cpu`,
// then `poblar_paginas` over every range).
enum class Poblado : std::uint8_t { AlCrearla, PorElLlamador };
std::expected<std::shared_ptr<Textura>, std::string> crear_intermedia(
    const std::shared_ptr<Dispositivo>& d, std::uint32_t ancho, std::uint32_t alto, Validation validation,
    VkFormat formato = VK_FORMAT_R8G8B8A8_UNORM, PrimerBorrado borrado = PrimerBorrado::Esperado,
    Poblado poblado = Poblado::AlCrearla);
// True when textures of `formato` can be everything an intermediate is.
bool formato_sirve_de_intermedia(const Adaptador& a, VkFormat formato);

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

// The stages and accesses any frame operation may have used a texture with: a
// barrier from them orders one operation after all the earlier ones.
constexpr VkPipelineStageFlags ETAPAS_ESCRITURA =
    VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
constexpr VkAccessFlags ACCESOS = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                                  VK_ACCESS_SHADER_READ_BIT;

// "op: <the result's name>" as an error.
std::unexpected<std::string> fallo(const char* op, VkResult r);
// Every channel written as it comes, no blending.
VkPipelineColorBlendAttachmentState sin_mezcla();

// A render pass of one colour attachment of `formato`, stored after the pass.
std::expected<VkRenderPass, std::string> pase_de_un_color(Dispositivo& d, VkFormat formato,
                                                          VkAttachmentLoadOp carga, VkImageLayout inicial,
                                                          VkImageLayout final, VkImageLayout en_uso,
                                                          const VkSubpassDependency* dep);
// A pipeline of `vert` and `frag` (entry points "main") without vertex buffers,
// drawing triangles into one colour attachment with `mezcla`; viewport and scissor
// are dynamic.
std::expected<VkPipeline, std::string> pipeline_sin_vertices(
    Dispositivo& d, VkRenderPass pase, VkPipelineLayout pl, std::span<const std::uint32_t> vert,
    std::span<const std::uint32_t> frag, const VkPipelineColorBlendAttachmentState& mezcla);
// The framebuffer the compositing passes draw into `t` through.
std::expected<VkFramebuffer, std::string> marco_de(TexturaVk& t, VkRenderPass pase);

// One host-visible upload buffer of a frame slot.
struct Staging {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  void* mapa = nullptr;
  VkDeviceSize tamano = 0;
};
// A host-visible, coherent buffer of `tamano` bytes for `uso`, bound and mapped;
// nothing is left of it on failure.
std::expected<Staging, std::string> crear_staging(Dispositivo& d, VkDeviceSize tamano,
                                                  VkBufferUsageFlags uso);
// An upload buffer of `tamano` bytes, its pages present; one of a huge page or more
// has its mapping start on a huge-page boundary, on huge pages where the kernel offers
// them. A driver's own mapping sits on small pages, and a virtual machine faults on
// each at its first write even once present: a window-sized upload paid tens of ms.
std::expected<Staging, std::string> crear_staging_de_subida(Dispositivo& d, VkDeviceSize tamano);
void destruir_staging(VkDevice dev, Staging& s);
// Makes the pages under [p, p + bytes) present and writable. Fresh memory faults on
// every page at its first write, and where the host backs memory lazily (virtual
// machines) each fault costs microseconds: one system call does them all for a
// fraction. Touches every page instead where the kernel cannot (before Linux 5.14).
void poblar_paginas(void* p, std::size_t bytes);
// The same for several ranges at once, split over a few threads: the kernel makes
// pages present for each in parallel. While it runs, mapping memory elsewhere in the
// process waits, so it is for when nothing else is under way.
struct Paginas {
  void* p;
  std::size_t bytes;
};
void poblar_paginas(std::span<const Paginas> rangos);
// On a software driver device memory is host memory, faulted in by the driver's own
// threads as they first write it: its pages made present the same way up front.
// Nothing for other devices.
void poblar_si_es_de_cpu(Dispositivo& d, VkDeviceMemory memoria, VkDeviceSize tamano, std::uint32_t tipo);
// Where that applies, `memoria` mapped (to unmap once populated); none otherwise.
void* mapa_si_es_de_cpu(Dispositivo& d, VkDeviceMemory memoria, std::uint32_t tipo);

// A frame in flight: its command buffer, fence, acquisition semaphore, descriptor set
// and upload buffers, reused once its fence has signalled.
struct Ranura {
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkSemaphore adquirida = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<Staging> staging;
  // What the recorded work uses and is released once the fence has signalled.
  std::vector<std::function<void()>> al_terminar;
};
// Runs and forgets the slot's releases: its work has run (or never will).
void liberar_terminados(Ranura& r);
// After a failed submission the slot's fence would never signal: it gets a fresh,
// signalled one.
void renovar_fence(VkDevice dev, Ranura& r);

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

struct FrameVk;
class Compartida;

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

  // Presenting: a transfer copy of the main intermediate, made in the swapchain's
  // format, into the swapchain image when the surface allows it (no shading at all);
  // otherwise (10-bit and half-float swapchains) the blitter's full-screen draw.
  bool por_copia = false;
  VkFormat formato_intermedia = VK_FORMAT_R8G8B8A8_UNORM;
  std::unique_ptr<Blitter> blitter;
  VkCommandPool pool = VK_NULL_HANDLE;
  std::array<Ranura, 2> ranuras;
  std::uint32_t siguiente = 0;

  std::shared_ptr<Textura> intermedia;
  // Made by the first frame that asks for it, at the main intermediate's size.
  std::shared_ptr<Textura> overlay;

  // The present through shared memory in the swapchain's place (compartida.hpp); none
  // when the swapchain presents. `entera`: the window lacks more than the next frame
  // changes (a new size or texture, a frame not put, an exposure), so the next put is
  // of the whole image.
  std::unique_ptr<Compartida> compartida;
  bool compartida_entera = true;
  const Textura* compartida_de = nullptr;
  // A swapchain or the shared memory to present to.
  bool tiene_destino() const { return swapchain != VK_NULL_HANDLE || compartida != nullptr; }
  // After a failure on the X connection: the swapchain presents from the next frame on.
  void dejar_compartida();
  // The rows and width of the next put, for frame `f`.
  void filas_por_poner(FrameVk& f);
  bool poner_compartida(FrameVk& f);

  ~Cadena();
  // The first slot's upload buffer for a whole window, its pages and the intermediate's
  // made present together: a first frame's upload and copies would otherwise fault on
  // each. Without it the first upload makes its own buffer.
  void preparar_subida();

  // Creates the swapchain for `pedido` (the size clamped to what the surface allows) on
  // the native surface, replacing the current one; `config` becomes what was really
  // configured. On failure `config` is unchanged (configure_checked).
  std::expected<void, std::string> configurar(const Configuracion& pedido);
  // Releases the swapchain and the native surface.
  void soltar();
  // Makes both intermediates match the configured size (checked); warns on failure.
  void ajustar_intermedias();
  // The overlay texture, made now when there is none of the main intermediate's size;
  // null (and said on the diagnostic line) when it cannot be made.
  std::shared_ptr<Textura> overlay_de_cuadro();

  struct Intento {
    Respuesta respuesta = Respuesta::Otro;
    std::string texto;  // Otro: the result's name
    std::optional<Frame> frame;
  };
  Intento intentar_adquirir();
  // The swapchain's next image into `imagen`, its acquisition signalling the slot's
  // semaphore; how it failed otherwise.
  std::optional<Intento> adquirir_imagen(Ranura& r, std::uint32_t& imagen);
  // The frame of slot `ranura` (its command buffer begun) over the intermediates.
  Frame cuadro(std::uint32_t ranura, std::uint32_t imagen);
  // Records the copy into the frame's swapchain image and submits the frame's command
  // buffer, once; true when it was submitted.
  bool enviar(FrameVk& f);
  // Submits (unless `enviar` did) and presents unless `sin_presentar` says otherwise
  // after the submission (window surfaces skip presenting once the device is lost).
  // Returns false when the frame was not presented.
  bool presentar(Frame frame, const std::function<bool()>& sin_presentar, const char* etiqueta);
  // The two ways the main intermediate reaches swapchain image `imagen`.
  void grabar_copia(VkCommandBuffer cb, const FrameVk& f);

  // The copy limited to what an image lacks: each swapchain image's present serial
  // when it was last made equal to the main intermediate (0: never, or not known),
  // the rows each of the last presents changed (none: not known) and the
  // intermediate they refer to.
  static constexpr std::size_t HISTORIA = 8;
  std::vector<std::uint64_t> al_dia;
  std::uint64_t serie = 0;
  std::array<std::optional<std::pair<std::uint32_t, std::uint32_t>>, HISTORIA> historia{};
  const Textura* historia_de = nullptr;
  // Counts this present and answers the rows [desde, hasta) image `imagen` must get
  // to equal the intermediate (an empty range: none); none when all of them.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> filas_por_copiar(std::uint32_t imagen,
                                                                          const FrameVk& f);
  void grabar_blit(VkCommandBuffer cb, VkDescriptorSet set, std::uint32_t imagen);
};

// `pixeles` RGBA8 pixels written in BGRA8 order.
void copiar_como_bgra8(std::uint8_t* destino, const std::uint8_t* rgba, std::uint32_t pixeles);

// The command pool and, for each slot, its command buffer and a signalled fence.
std::expected<void, std::string> crear_ranuras(Cadena& c);

// What a swapchain presents to: a window of ours, or a layer surface given raw.
enum class SurfaceKind : std::uint8_t { Window, Layer };

// The common creation: capabilities, format, present mode, alpha mode, configuration,
// intermediates and blitter. Takes ownership of `surface`.
// `x11`: the window's X11 handles, for the present through shared memory where it can
// be had (a window on a software driver).
std::expected<std::shared_ptr<Cadena>, HalError> crear_cadena(
    const Hal& hal, VkSurfaceKHR surface, TamanoFisico tamano, SurfaceKind kind,
    std::optional<VentanaNativa::ManijasX11> x11 = {});

struct FrameVk {
  std::shared_ptr<Cadena> cadena;
  std::uint32_t imagen = 0;
  std::uint32_t ranura = 0;
  std::uint64_t generacion = 0;
  std::size_t staging_usados = 0;
  bool consumido = false;
  // The rows of the main intermediate it changed, [desde, hasta), once said; none
  // said, or not known, copies it whole.
  bool filas_dichas = false;
  bool desconocido = false;
  std::uint32_t desde = 0, hasta = 0;
  // Through shared memory: the rows [puesta_desde, puesta_hasta), `puesta_ancho` wide,
  // its submission copied for the put.
  std::uint32_t puesta_desde = 0, puesta_hasta = 0, puesta_ancho = 0;
  // The textures whose first clear this frame recorded (they are the frame's own, alive
  // as long as it is): they need it again if the frame is never submitted.
  std::vector<TexturaVk*> iniciadas;
  // Its command buffer was submitted.
  void enviado() { iniciadas.clear(); }
  // Whether `Cadena::enviar` ran and how it went: none before it.
  std::optional<bool> envio;
  ~FrameVk();
};

// How a frame operation uses a texture: `Entera` writes every pixel and reads none.
enum class Uso : std::uint8_t { Entera, Parcial };
// A texture's first clear: from the undefined layout into the general one, cleared to
// transparent black unless what follows writes every pixel.
void grabar_primer_borrado(VkCommandBuffer cb, VkImage imagen, Uso uso);
// Before the frame's first operation on `t`: the first clear it was made without,
// recorded into the frame's command buffer (only the layout change before a whole
// write). Nothing for textures that have had it.
void iniciar_en(FrameVk& f, TexturaVk& t, Uso uso);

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
