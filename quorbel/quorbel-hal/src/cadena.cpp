// The swapchain core: configuration, acquisition, the frame's recorded operations and
// presentation.
//
// Sections: creation · configuration · acquisition · frame operations · presentation.

#include "cadena.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <thread>

#include "compartida.hpp"
#include "quorbel_hal/aviso.hpp"
#include "scene/huge_pages.hpp"

namespace quorbel_hal::detail {

namespace {

// Bounded waits: a software driver under load still answers well within a second.
constexpr std::uint64_t ESPERA_NS = 1'000'000'000ull;

std::vector<Formato> formatos_ofrecidos(const std::vector<VkSurfaceFormatKHR>& pares) {
  std::vector<Formato> formatos;
  for (const auto& p : pares) {
    const auto f = static_cast<Formato>(p.format);
    if (std::find(formatos.begin(), formatos.end(), f) == formatos.end()) formatos.push_back(f);
  }
  return formatos;
}

std::vector<AlphaMode> alphas_ofrecidos(VkCompositeAlphaFlagsKHR bits) {
  std::vector<AlphaMode> modos;
  for (std::uint32_t b = 1; b <= 8; b <<= 1) {
    if ((bits & b) != 0) modos.push_back(static_cast<AlphaMode>(b));
  }
  return modos;
}

}  // namespace

void destruir_staging(VkDevice dev, Staging& s) {
  if (s.buffer != VK_NULL_HANDLE) vkDestroyBuffer(dev, s.buffer, nullptr);
  if (s.memoria != VK_NULL_HANDLE) vkFreeMemory(dev, s.memoria, nullptr);
  s = Staging{};
}

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {

// The buffer bound where its mapping starts on a multiple of `alineacion` (a power of
// two; 1: at the memory's start), for which the memory is made that much larger.
std::expected<Staging, std::string> staging_alineado(Dispositivo& d, VkDeviceSize tamano,
                                                     VkBufferUsageFlags uso, VkDeviceSize alineacion) {
  VkDevice dev = d.device;
  Staging s;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = tamano;
  info.usage = uso;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult e = vkCreateBuffer(dev, &info, nullptr, &s.buffer); !ok(e, &d, "vkCreateBuffer")) {
    return std::unexpected("vkCreateBuffer: " + nombre_resultado(e));
  }
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(dev, s.buffer, &req);
  const auto tipo = tipo_memoria(*d.adaptador, req.memoryTypeBits,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  const VkDeviceSize holgura = alineacion > 1 ? alineacion : 0;
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size + holgura;
  alloc.memoryTypeIndex = tipo.value_or(0);
  VkResult e = tipo ? vkAllocateMemory(dev, &alloc, nullptr, &s.memoria) : VK_ERROR_OUT_OF_DEVICE_MEMORY;
  if (!ok(e, &d, "vkAllocateMemory")) {
    s.memoria = VK_NULL_HANDLE;
    destruir_staging(dev, s);
    return std::unexpected("vkAllocateMemory: " + nombre_resultado(e));
  }
  void* mapa = nullptr;
  e = vkMapMemory(dev, s.memoria, 0, VK_WHOLE_SIZE, 0, &mapa);
  VkDeviceSize desde = 0;
  if (e == VK_SUCCESS && holgura != 0) {
    const auto inicio = reinterpret_cast<std::uintptr_t>(mapa);
    desde = ((inicio + alineacion - 1) & ~(alineacion - 1)) - inicio;
    // The buffer's own alignment first: the mapping's start then comes a little later.
    desde = (desde + req.alignment - 1) / req.alignment * req.alignment;
    if (desde > holgura) desde = 0;
  }
  if (!ok(e, &d, "vkMapMemory")) {
    destruir_staging(dev, s);
    return std::unexpected("vkMapMemory: " + nombre_resultado(e));
  }
  if (e = vkBindBufferMemory(dev, s.buffer, s.memoria, desde); !ok(e, &d, "vkBindBufferMemory")) {
    destruir_staging(dev, s);
    return std::unexpected("vkBindBufferMemory: " + nombre_resultado(e));
  }
  s.mapa = static_cast<std::uint8_t*>(mapa) + desde;
  s.tamano = tamano;
  return s;
}

}  // namespace

std::expected<Staging, std::string> crear_staging(Dispositivo& d, VkDeviceSize tamano,
                                                  VkBufferUsageFlags uso) {
  return staging_alineado(d, tamano, uso, 1);
}

std::expected<Staging, std::string> crear_staging_de_subida(Dispositivo& d, VkDeviceSize tamano) {
  // Smaller ones are not worth a huge page of slack.
  constexpr VkDeviceSize PAGINA_GRANDE = VkDeviceSize{2} << 20;
  const bool grande = tamano >= PAGINA_GRANDE;
  // Whole huge pages: the memory past `tamano` up to the last one's end is slack of ours.
  const VkDeviceSize entero = grande ? (tamano + PAGINA_GRANDE - 1) & ~(PAGINA_GRANDE - 1) : tamano;
  auto s = staging_alineado(d, entero, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, grande ? PAGINA_GRANDE : 1);
  if (!s) return s;
  const Paginas paginas{s->mapa, static_cast<std::size_t>(entero)};
  poblar_paginas(std::span(&paginas, 1));
  // The driver's allocator has written the memory already, on small pages: they are
  // copied into huge ones now (Linux 6.1 on; elsewhere they stay small).
  if (grande) ::madvise(s->mapa, static_cast<std::size_t>(entero), MADV_COLLAPSE);
  return s;
}

// ---- creation ----------------------------------------------------------------------

std::expected<void, std::string> crear_ranuras(Cadena& c) {
  VkDevice dev = c.d->device;
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = c.d->familia;
  if (VkResult r = vkCreateCommandPool(dev, &pool, nullptr, &c.pool);
      !ok(r, c.d.get(), "vkCreateCommandPool")) {
    c.pool = VK_NULL_HANDLE;
    return std::unexpected("vkCreateCommandPool: " + nombre_resultado(r));
  }
  for (auto& r : c.ranuras) {
    VkCommandBufferAllocateInfo cb{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cb.commandPool = c.pool;
    cb.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb.commandBufferCount = 1;
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (!ok(vkAllocateCommandBuffers(dev, &cb, &r.cb), c.d.get(), "vkAllocateCommandBuffers") ||
        !ok(vkCreateFence(dev, &fence, nullptr, &r.fence), c.d.get(), "vkCreateFence")) {
      return std::unexpected(std::string("no se pudieron crear los recursos de un cuadro en vuelo"));
    }
  }
  return {};
}

void renovar_fence(VkDevice dev, Ranura& r) {
  vkDestroyFence(dev, r.fence, nullptr);
  VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  if (vkCreateFence(dev, &fence, nullptr, &r.fence) != VK_SUCCESS) r.fence = VK_NULL_HANDLE;
}

void liberar_terminados(Ranura& r) {
  for (auto& liberar : r.al_terminar) liberar();
  r.al_terminar.clear();
}

Cadena::~Cadena() {
  if (!d || d->device == VK_NULL_HANDLE) {
    if (surface != VK_NULL_HANDLE && instancia) vkDestroySurfaceKHR(instancia->instance, surface, nullptr);
    return;
  }
  soltar();
  VkDevice dev = d->device;
  for (auto& r : ranuras) {
    liberar_terminados(r);
    if (r.fence != VK_NULL_HANDLE) vkDestroyFence(dev, r.fence, nullptr);
    if (r.adquirida != VK_NULL_HANDLE) vkDestroySemaphore(dev, r.adquirida, nullptr);
    for (auto& s : r.staging) destruir_staging(dev, s);
  }
  if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(dev, pool, nullptr);
}

std::expected<std::shared_ptr<Cadena>, HalError> crear_cadena(const Hal& hal, VkSurfaceKHR surface,
                                                              TamanoFisico tamano, SurfaceKind kind,
                                                              std::optional<VentanaNativa::ManijasX11> x11) {
  auto c = std::make_shared<Cadena>();
  c->instancia = hal.instance();
  c->adaptador = hal.adapter();
  c->d = hal.device();
  c->surface = surface;  // owned from here on, also on failure
  auto error = [](std::string texto) {
    return std::unexpected(HalError{HalError::Kind::CreateSurface, std::move(texto)});
  };
  VkPhysicalDevice fisico = c->adaptador->fisico;
  VkDevice dev = c->d->device;

  VkSurfaceCapabilitiesKHR caps{};
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(fisico, surface, &caps); r != VK_SUCCESS) {
    return error("vkGetPhysicalDeviceSurfaceCapabilitiesKHR: " + nombre_resultado(r));
  }
  std::uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(fisico, surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> pares(n);
  if (n > 0) vkGetPhysicalDeviceSurfaceFormatsKHR(fisico, surface, &n, pares.data());
  pares.resize(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(fisico, surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modos_vk(n);
  if (n > 0) vkGetPhysicalDeviceSurfacePresentModesKHR(fisico, surface, &n, modos_vk.data());
  modos_vk.resize(n);

  const std::vector<Formato> formatos = formatos_ofrecidos(pares);
  const auto formato = formato_de_swapchain(formatos, kind == SurfaceKind::Layer ? "layer" : "ventana");
  if (!formato) {
    const InfoAdaptador info = hal.info();
    if (kind == SurfaceKind::Layer) {
      return error(
          fmt::format("la superficie no expone formatos (adapter Vulkan/{}): el compositor no la soporta por "
                      "Vulkan WSI",
                      to_string(info.tipo)));
    }
    return error("la superficie de la ventana no ofrece ningún formato");
  }
  std::vector<PresentMode> modos;
  for (VkPresentModeKHR m : modos_vk) {
    if (m <= VK_PRESENT_MODE_FIFO_RELAXED_KHR) modos.push_back(static_cast<PresentMode>(m));
  }
  const std::vector<AlphaMode> alphas = alphas_ofrecidos(caps.supportedCompositeAlpha);
  std::optional<AlphaMode> alpha =
      kind == SurfaceKind::Layer ? alpha_de_capa(alphas) : alpha_de_ventana(alphas);
  if (!alpha) return error("la superficie de la ventana no ofrece ningún modo alfa");

  Configuracion pedido;
  pedido.formato = static_cast<VkFormat>(*formato);
  for (const auto& p : pares) {
    if (p.format == pedido.formato) {
      pedido.espacio = p.colorSpace;
      break;
    }
  }
  pedido.ancho = std::max(tamano.ancho, 1u);
  pedido.alto = std::max(tamano.alto, 1u);
  pedido.modo = static_cast<VkPresentModeKHR>(choose_present_mode(modos));
  pedido.alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(*alpha);
  c->config = pedido;

  // A same-format copy is a plain transfer; the 8-bit formats the intermediate can be.
  const bool formato_copiable =
      pedido.formato == VK_FORMAT_B8G8R8A8_UNORM || pedido.formato == VK_FORMAT_R8G8B8A8_UNORM;
  c->por_copia = formato_copiable && (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0 &&
                 formato_sirve_de_intermedia(*c->adaptador, pedido.formato);
  if (c->por_copia) {
    c->formato_intermedia = pedido.formato;
  } else {
    auto blitter = crear_blitter(c->d, pedido.formato);
    if (!blitter) return error(blitter.error());
    c->blitter = std::move(*blitter);
  }

  if (auto e = crear_ranuras(*c); !e) return error(e.error());
  for (auto& r : c->ranuras) {
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    bool bien = ok(vkCreateSemaphore(dev, &sem, nullptr, &r.adquirida), c->d.get(), "vkCreateSemaphore");
    if (bien && c->blitter) {
      VkDescriptorSetAllocateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
      set.descriptorPool = c->blitter->pool;
      set.descriptorSetCount = 1;
      set.pSetLayouts = &c->blitter->disposicion;
      bien = ok(vkAllocateDescriptorSets(dev, &set, &r.set), c->d.get(), "vkAllocateDescriptorSets");
    }
    if (!bien) return error("no se pudieron crear los recursos de un cuadro en vuelo");
  }

  // A software driver's window is presented through shared memory where the server
  // allows it; otherwise, quietly, by the swapchain.
  if (kind == SurfaceKind::Window && x11 && c->por_copia && pedido.formato == VK_FORMAT_B8G8R8A8_UNORM &&
      c->adaptador->props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
    if (auto p = Compartida::abrir(c->d, x11->display, x11->ventana, c->ranuras.size()))
      c->compartida = std::move(*p);
  }
  if (auto e = c->configurar(pedido); !e) return error(e.error());
  // Cleared by the first frame that uses it, if it does not write it whole: the
  // window's first frame uploads its whole raster into it, and the queue would run the
  // clear ahead of that frame's own work. The overlay texture is made on demand.
  auto intermedia =
      crear_intermedia(c->d, c->config.ancho, c->config.alto, Validation::Unchecked, c->formato_intermedia,
                       PrimerBorrado::EnSuPrimerUso, Poblado::PorElLlamador);
  if (!intermedia) return error(intermedia.error());
  c->intermedia = std::move(*intermedia);
  c->preparar_subida();
  return c;
}

void Cadena::preparar_subida() {
  Ranura& r = ranuras[siguiente];
  std::vector<Paginas> rangos;
  if (r.staging.empty()) {
    if (auto s = crear_staging_de_subida(*d, VkDeviceSize{config.ancho} * config.alto * 4))
      r.staging.push_back(*s);
  }
  TexturaVk& t = intermedia->interna();
  void* mapa = mapa_si_es_de_cpu(*d, t.memoria, t.tipo_memoria);
  if (mapa != nullptr) rangos.push_back({mapa, static_cast<std::size_t>(t.tamano_memoria)});
  poblar_paginas(rangos);
  if (mapa != nullptr) vkUnmapMemory(d->device, t.memoria);
}

void poblar_paginas(std::span<const Paginas> rangos) {
  // Beyond a few threads the kernel's own locks keep them waiting on each other.
  constexpr std::size_t HILOS = 4;
  const auto pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<Paginas> partes;
  for (const Paginas& r : rangos) {
    if (r.bytes == 0) continue;
    // Before it is split: the parts are shorter than a huge page.
    scene::advise_huge_pages(r.p, r.bytes);
    // Whole pages a part, and at least one: a range shorter than the threads still ends.
    const std::size_t porcion = std::max(pagina, (r.bytes / HILOS + pagina - 1) / pagina * pagina);
    for (std::size_t desde = 0; desde < r.bytes; desde += porcion) {
      partes.push_back({static_cast<std::uint8_t*>(r.p) + desde, std::min(porcion, r.bytes - desde)});
    }
  }
  const std::size_t hilos = std::min<std::size_t>(HILOS, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> siguiente{0};
  auto trabajar = [&] {
    for (std::size_t i = siguiente++; i < partes.size(); i = siguiente++)
      poblar_paginas(partes[i].p, partes[i].bytes);
  };
  std::vector<std::thread> ayudantes;
  for (std::size_t k = 1; k < std::min(hilos, partes.size()); ++k) ayudantes.emplace_back(trabajar);
  trabajar();
  for (std::thread& h : ayudantes) h.join();
}

void poblar_paginas(void* p, std::size_t bytes) {
  if (bytes == 0) return;
  scene::advise_huge_pages(p, bytes);
  const auto pagina = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto inicio = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t desde = inicio & ~(pagina - 1);
  const std::uintptr_t hasta = (inicio + bytes + pagina - 1) & ~(pagina - 1);
  if (::madvise(reinterpret_cast<void*>(desde), hasta - desde, MADV_POPULATE_WRITE) == 0) return;
  // Each byte written back as it was: the memory's contents stay.
  for (std::uintptr_t a = desde; a < hasta; a += pagina) {
    auto* b = reinterpret_cast<volatile std::uint8_t*>(std::max(a, inicio));
    *b = *b;
  }
}

// ---- configuration -----------------------------------------------------------------

namespace {

// Destroys the views, framebuffers and render-finished semaphores of the swapchain's
// images (on a live device) and forgets them.
void release_image_views(Cadena& c, VkDevice dev) {
  if (dev != VK_NULL_HANDLE) {
    for (VkFramebuffer f : c.framebuffers) vkDestroyFramebuffer(dev, f, nullptr);
    for (VkImageView v : c.vistas) vkDestroyImageView(dev, v, nullptr);
    for (VkSemaphore s : c.listas) vkDestroySemaphore(dev, s, nullptr);
  }
  c.framebuffers.clear();
  c.vistas.clear();
  c.listas.clear();
}

// What the surface allows a swapchain, once the device's queue may present on it and
// the window has a visible area.
std::expected<VkSurfaceCapabilitiesKHR, std::string> swapchain_capabilities(const Cadena& c) {
  VkPhysicalDevice fisico = c.adaptador->fisico;
  // Also what the validation layers require before a swapchain is made on a surface.
  VkBool32 presenta = VK_FALSE;
  if (VkResult r = vkGetPhysicalDeviceSurfaceSupportKHR(fisico, c.d->familia, c.surface, &presenta);
      r != VK_SUCCESS) {
    return std::unexpected("vkGetPhysicalDeviceSurfaceSupportKHR: " + nombre_resultado(r));
  }
  if (!presenta)
    return std::unexpected(std::string("la cola del dispositivo no puede presentar en esta surface"));
  VkSurfaceCapabilitiesKHR caps{};
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(fisico, c.surface, &caps); r != VK_SUCCESS) {
    ok(r, c.d.get(), "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    return std::unexpected("vkGetPhysicalDeviceSurfaceCapabilitiesKHR: " + nombre_resultado(r));
  }
  if (caps.maxImageExtent.width == 0 || caps.maxImageExtent.height == 0) {
    return std::unexpected(std::string("la ventana no tiene área visible"));
  }
  return caps;
}

// The configuration asked for, fitted to what the surface allows, and the number of
// images to ask for.
struct FittedSwapchain {
  Configuracion config;
  std::uint32_t images = 0;
};

FittedSwapchain fitted_to(const Configuracion& pedido, const VkSurfaceCapabilitiesKHR& caps) {
  FittedSwapchain out{pedido, 0};
  // The window system may already have another size than the event said; the
  // swapchain must take one it allows.
  out.config.ancho =
      std::clamp(std::max(pedido.ancho, 1u), caps.minImageExtent.width, caps.maxImageExtent.width);
  out.config.alto =
      std::clamp(std::max(pedido.alto, 1u), caps.minImageExtent.height, caps.maxImageExtent.height);
  out.images = std::max(caps.minImageCount, out.config.latencia + 1);
  if (caps.maxImageCount != 0) out.images = std::min(out.images, caps.maxImageCount);
  return out;
}

// A new swapchain on the surface, made over the current one; what the validation
// layers reported within `ambito` fails it too.
std::expected<VkSwapchainKHR, std::string> create_swapchain(const Cadena& c, const FittedSwapchain& fitted,
                                                            const VkSurfaceCapabilitiesKHR& caps,
                                                            const AmbitoErrores& ambito) {
  const Configuracion& real = fitted.config;
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = c.surface;
  info.minImageCount = fitted.images;
  info.imageFormat = real.formato;
  info.imageColorSpace = real.espacio;
  info.imageExtent = {real.ancho, real.alto};
  info.imageArrayLayers = 1;
  info.imageUsage = c.por_copia ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = real.alpha;
  info.presentMode = real.modo;
  // Not clipped: a copy of only the changed rows keeps each image's other pixels, which
  // a clipped swapchain may leave undefined where another window covered ours.
  info.clipped = VK_FALSE;
  info.oldSwapchain = c.swapchain;
  VkDevice dev = c.d->device;
  VkSwapchainKHR nuevo = VK_NULL_HANDLE;
  const VkResult r = vkCreateSwapchainKHR(dev, &info, nullptr, &nuevo);
  if (!ok(r, c.d.get(), "vkCreateSwapchainKHR"))
    return std::unexpected("vkCreateSwapchainKHR: " + nombre_resultado(r));
  if (auto e = ambito.error()) {
    vkDestroySwapchainKHR(dev, nuevo, nullptr);
    return std::unexpected(*e);
  }
  return nuevo;
}

// The new swapchain and its images take the old one's place, once the old one's
// images are no longer in flight; every slot gets a fresh acquisition semaphore.
void replace_swapchain(Cadena& c, VkSwapchainKHR nuevo) {
  VkDevice dev = c.d->device;
  std::uint32_t n = 0;
  vkGetSwapchainImagesKHR(dev, nuevo, &n, nullptr);
  std::vector<VkImage> nuevas(n);
  vkGetSwapchainImagesKHR(dev, nuevo, &n, nuevas.data());
  nuevas.resize(n);

  // The old swapchain's images may still be in flight.
  vkDeviceWaitIdle(dev);
  release_image_views(c, dev);
  if (c.swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(dev, c.swapchain, nullptr);
  c.swapchain = nuevo;
  c.imagenes = std::move(nuevas);
  ++c.generacion;
  c.al_dia.clear();
  // An acquisition semaphore of a dropped frame may be left signalled: start afresh.
  for (auto& rr : c.ranuras) {
    if (rr.adquirida != VK_NULL_HANDLE) vkDestroySemaphore(dev, rr.adquirida, nullptr);
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vkCreateSemaphore(dev, &sem, nullptr, &rr.adquirida) != VK_SUCCESS) rr.adquirida = VK_NULL_HANDLE;
  }
  c.abandonado = false;
}

// Each swapchain image's view, framebuffer (for the blitter) and render-finished
// semaphore.
std::expected<void, std::string> create_image_views(Cadena& c, const Configuracion& real) {
  VkDevice dev = c.d->device;
  for (VkImage img : c.imagenes) {
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = img;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = real.formato;
    v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView vista = VK_NULL_HANDLE;
    VkFramebuffer fb = VK_NULL_HANDLE;
    VkSemaphore lista = VK_NULL_HANDLE;
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    bool bien =
        c.por_copia || ok(vkCreateImageView(dev, &v, nullptr, &vista), c.d.get(), "vkCreateImageView");
    if (bien && c.por_copia) {
      bien = ok(vkCreateSemaphore(dev, &sem, nullptr, &lista), c.d.get(), "vkCreateSemaphore");
    } else if (bien) {
      VkFramebufferCreateInfo f{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
      f.renderPass = c.blitter->pase;
      f.attachmentCount = 1;
      f.pAttachments = &vista;
      f.width = real.ancho;
      f.height = real.alto;
      f.layers = 1;
      bien = ok(vkCreateFramebuffer(dev, &f, nullptr, &fb), c.d.get(), "vkCreateFramebuffer") &&
             ok(vkCreateSemaphore(dev, &sem, nullptr, &lista), c.d.get(), "vkCreateSemaphore");
    }
    c.vistas.push_back(vista);
    c.framebuffers.push_back(fb);
    c.listas.push_back(lista);
    if (!bien) {
      // Unusable as a whole: acquisitions will answer outdated until reconfigured.
      return std::unexpected(std::string("no se pudieron crear las vistas del swapchain"));
    }
  }
  return {};
}

// Segments of the configured size in the swapchain's place; every frame acquired before
// is of another generation.
std::expected<void, std::string> configurar_compartida(Cadena& c, const Configuracion& real) {
  vkDeviceWaitIdle(c.d->device);
  if (auto e = c.compartida->dimensionar(real.ancho, real.alto); !e) return e;
  ++c.generacion;
  c.abandonado = false;
  c.compartida_entera = true;
  c.config = real;
  return {};
}

}  // namespace

void Cadena::dejar_compartida() {
  aviso::escribir(
      fmt::format("quorbel-hal: la presentación por memoria compartida falló ({}); sigo con el swapchain",
                  compartida->razon()));
  vkDeviceWaitIdle(d->device);
  compartida.reset();
  ++generacion;
  abandonado = false;
}

void Cadena::soltar() {
  const VkDevice dev = d ? d->device : VK_NULL_HANDLE;
  if (dev != VK_NULL_HANDLE) vkDeviceWaitIdle(dev);
  release_image_views(*this, dev);
  if (dev != VK_NULL_HANDLE && swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(dev, swapchain, nullptr);
  imagenes.clear();
  swapchain = VK_NULL_HANDLE;
  ++generacion;
  if (surface != VK_NULL_HANDLE && instancia) vkDestroySurfaceKHR(instancia->instance, surface, nullptr);
  surface = VK_NULL_HANDLE;
}

std::expected<void, std::string> Cadena::configurar(const Configuracion& pedido) {
  if (surface == VK_NULL_HANDLE) return std::unexpected(std::string("sin surface nativa"));
  AmbitoErrores ambito;
  const auto caps = swapchain_capabilities(*this);
  if (!caps) return std::unexpected(caps.error());
  const FittedSwapchain fitted = fitted_to(pedido, *caps);
  if (compartida && !compartida->rota()) {
    if (configurar_compartida(*this, fitted.config)) return {};
  }
  if (compartida) dejar_compartida();
  const auto nuevo = create_swapchain(*this, fitted, *caps, ambito);
  if (!nuevo) return std::unexpected(nuevo.error());
  replace_swapchain(*this, *nuevo);
  if (auto e = create_image_views(*this, fitted.config); !e) return e;
  config = fitted.config;
  return {};
}

void Cadena::ajustar_intermedias() {
  if (intermedia && intermedia->ancho() == config.ancho && intermedia->alto() == config.alto) return;
  auto nueva = crear_intermedia(d, config.ancho, config.alto, Validation::Checked, formato_intermedia);
  if (!nueva) {
    aviso::escribir(
        fmt::format("quorbel-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}",
                    config.ancho, config.alto, nueva.error(), intermedia ? intermedia->ancho() : 0,
                    intermedia ? intermedia->alto() : 0));
    return;
  }
  intermedia = std::move(*nueva);
  // Made again at the new size when a frame asks for it.
  overlay.reset();
}

std::shared_ptr<Textura> Cadena::overlay_de_cuadro() {
  if (!intermedia) return nullptr;
  if (overlay && overlay->ancho() == intermedia->ancho() && overlay->alto() == intermedia->alto())
    return overlay;
  auto hecha = crear_intermedia(d, intermedia->ancho(), intermedia->alto(), Validation::Unchecked,
                                VK_FORMAT_R8G8B8A8_UNORM, PrimerBorrado::EnSuPrimerUso);
  if (!hecha) {
    aviso::escribir(fmt::format("quorbel-hal: no se pudo crear la textura del overlay {}x{} ({})",
                                intermedia->ancho(), intermedia->alto(), hecha.error()));
    overlay.reset();
    return nullptr;
  }
  overlay = std::move(*hecha);
  return overlay;
}

// ---- acquisition -----------------------------------------------------------------

std::optional<Cadena::Intento> Cadena::adquirir_imagen(Ranura& r, std::uint32_t& imagen) {
  if (r.adquirida == VK_NULL_HANDLE) return Intento{Respuesta::Outdated, {}, std::nullopt};
  AmbitoErrores ambito;
  const VkResult a =
      vkAcquireNextImageKHR(d->device, swapchain, ESPERA_NS, r.adquirida, VK_NULL_HANDLE, &imagen);
  if (ambito.error()) {
    if (a == VK_SUCCESS || a == VK_SUBOPTIMAL_KHR) abandonado = true;
    return Intento{Respuesta::Validation, "Validation", std::nullopt};
  }
  switch (a) {
    case VK_SUCCESS:
    case VK_SUBOPTIMAL_KHR:
      break;
    case VK_TIMEOUT:
    case VK_NOT_READY:
      return Intento{Respuesta::Timeout, {}, std::nullopt};
    case VK_ERROR_OUT_OF_DATE_KHR:
      return Intento{Respuesta::Outdated, nombre_resultado(a), std::nullopt};
    case VK_ERROR_SURFACE_LOST_KHR:
      return Intento{Respuesta::Lost, nombre_resultado(a), std::nullopt};
    case VK_ERROR_DEVICE_LOST:
      ok(a, d.get(), "vkAcquireNextImageKHR");
      return Intento{Respuesta::DeviceLost, {}, std::nullopt};
    default:
      return Intento{Respuesta::Otro, nombre_resultado(a), std::nullopt};
  }
  return std::nullopt;
}

Cadena::Intento Cadena::intentar_adquirir() {
  if (compartida && compartida->rota()) dejar_compartida();
  // The window has another size: as a swapchain would be outdated.
  if (compartida && compartida->otro_tamano()) return {Respuesta::Outdated, {}, std::nullopt};
  if (!tiene_destino()) return {Respuesta::Outdated, {}, std::nullopt};
  Ranura& r = ranuras[siguiente];
  VkDevice dev = d->device;
  if (r.fence == VK_NULL_HANDLE) return {Respuesta::Otro, "sin fence", std::nullopt};
  if (VkResult w = vkWaitForFences(dev, 1, &r.fence, VK_TRUE, ESPERA_NS); w != VK_SUCCESS) {
    if (w == VK_TIMEOUT) return {Respuesta::Timeout, {}, std::nullopt};
    ok(w, d.get(), "vkWaitForFences");
    if (w == VK_ERROR_DEVICE_LOST) return {Respuesta::DeviceLost, {}, std::nullopt};
    return {Respuesta::Otro, nombre_resultado(w), std::nullopt};
  }
  liberar_terminados(r);
  std::uint32_t imagen = 0;
  if (compartida) {
    // The frame's copy goes into the slot's segment: the server must be done with it.
    if (auto e = compartida->esperar_libre(siguiente); !e) {
      dejar_compartida();
      return {Respuesta::Outdated, {}, std::nullopt};
    }
  } else if (auto fallo = adquirir_imagen(r, imagen)) {
    return std::move(*fallo);
  }

  const std::uint32_t ranura = siguiente;
  siguiente = (siguiente + 1) % ranuras.size();

  if (blitter) {
    VkDescriptorImageInfo img{};
    img.sampler = blitter->muestreo;
    img.imageView = intermedia->interna().vista;
    img.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    VkWriteDescriptorSet escritura{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    escritura.dstSet = r.set;
    escritura.dstBinding = 0;
    escritura.descriptorCount = 1;
    escritura.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    escritura.pImageInfo = &img;
    vkUpdateDescriptorSets(dev, 1, &escritura, 0, nullptr);
  }

  // A frame dropped unsubmitted left it recording, where beginning it again is not allowed.
  vkResetCommandBuffer(r.cb, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult b = vkBeginCommandBuffer(r.cb, &begin); !ok(b, d.get(), "vkBeginCommandBuffer")) {
    abandonado = true;
    return {b == VK_ERROR_DEVICE_LOST ? Respuesta::DeviceLost : Respuesta::Otro, nombre_resultado(b),
            std::nullopt};
  }
  // The frame keeps the chain alive; a frame dropped unpresented marks it abandoned.
  return {Respuesta::Frame, {}, cuadro(ranura, imagen)};
}

Frame Cadena::cuadro(std::uint32_t ranura, std::uint32_t imagen) {
  auto interno = std::make_unique<FrameVk>();
  interno->cadena = shared_from_this();
  interno->imagen = imagen;
  interno->ranura = ranura;
  interno->generacion = generacion;
  Frame frame = FrameAcceso::crear(std::move(interno));
  frame.width = intermedia->ancho();
  frame.height = intermedia->alto();
  frame.intermediate_view = intermedia;
  return frame;
}

FrameVk::~FrameVk() {
  if (!consumido && cadena && generacion == cadena->generacion) cadena->abandonado = true;
  // Never submitted: the clears it recorded never ran.
  for (TexturaVk* t : iniciadas) t->por_iniciar = true;
}

}  // namespace quorbel_hal::detail

// ---- frame operations --------------------------------------------------------------

namespace quorbel_hal {

Frame::Frame() = default;

Frame Frame::sin_gpu(std::uint32_t width, std::uint32_t height) {
  Frame f;
  f.width = width;
  f.height = height;
  f.intermediate_view = std::make_shared<Textura>(width, height);
  f.overlay_ = std::make_shared<Textura>(width, height);
  return f;
}
const std::shared_ptr<const Textura>& Frame::overlay_view() {
  if (!overlay_ && interno_) overlay_ = interno_->cadena->overlay_de_cuadro();
  return overlay_;
}

Frame::Frame(Frame&&) noexcept = default;
Frame& Frame::operator=(Frame&&) noexcept = default;
Frame::~Frame() = default;

using detail::ACCESOS;
using detail::ETAPAS_ESCRITURA;

void Frame::filas_cambiadas(std::uint32_t desde, std::uint32_t hasta) {
  if (!interno_) return;
  detail::FrameVk& f = *interno_;
  if (desde < hasta) {
    const bool habia = f.filas_dichas && f.desde < f.hasta;
    f.desde = habia ? std::min(f.desde, desde) : desde;
    f.hasta = habia ? std::max(f.hasta, hasta) : hasta;
  }
  f.filas_dichas = true;
}

void Frame::cambio_desconocido() {
  if (interno_) interno_->desconocido = true;
}

void Frame::limpiar(const Textura& destino, std::array<float, 4> rgba) {
  if (!interno_ || destino.sin_gpu()) return;
  detail::FrameVk& f = *interno_;
  VkCommandBuffer cb = f.cadena->ranuras[f.ranura].cb;
  detail::iniciar_en(f, destino.interna(), detail::Uso::Entera);
  const VkImage imagen = destino.interna().imagen;
  detail::barrera(cb, imagen, ETAPAS_ESCRITURA, ACCESOS, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
  VkClearColorValue color{};
  std::copy(rgba.begin(), rgba.end(), color.float32);
  const VkImageSubresourceRange rango{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cb, imagen, VK_IMAGE_LAYOUT_GENERAL, &color, 1, &rango);
}

std::expected<void, std::string> Frame::subir_rgba8(const Textura& destino,
                                                    std::span<const std::uint8_t> pixeles,
                                                    std::uint32_t bytes_por_fila) {
  return subir_rgba8_en(destino, 0, 0, destino.ancho(), destino.alto(), pixeles, bytes_por_fila);
}

std::expected<void, std::string> Frame::subir_rgba8_en(const Textura& destino, std::uint32_t x0,
                                                       std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                                                       std::span<const std::uint8_t> pixeles,
                                                       std::uint32_t bytes_por_fila) {
  if (w == 0 || h == 0 || std::uint64_t{x0} + w > destino.ancho() || std::uint64_t{y0} + h > destino.alto()) {
    return std::unexpected(fmt::format("rectángulo {}x{} en ({},{}) fuera de una textura de {}x{}", w, h, x0,
                                       y0, destino.ancho(), destino.alto()));
  }
  const std::uint64_t fila = std::uint64_t{w} * 4;
  if (bytes_por_fila < fila) {
    return std::unexpected(
        fmt::format("filas de {} bytes para una textura de {} píxeles de ancho", bytes_por_fila, w));
  }
  const std::uint64_t necesarios = std::uint64_t{bytes_por_fila} * (h - 1) + fila;
  if (pixeles.size() < necesarios) {
    return std::unexpected(fmt::format("imagen de {} bytes; una textura de {}x{} necesita {}", pixeles.size(),
                                       w, h, necesarios));
  }
  if (!interno_ || destino.sin_gpu()) return {};
  detail::FrameVk& f = *interno_;
  detail::Cadena& c = *f.cadena;
  detail::Ranura& r = c.ranuras[f.ranura];
  const VkDeviceSize tamano = fila * h;
  VkDevice dev = c.d->device;

  // The slot's fence has signalled, so its buffers are free to refill.
  if (f.staging_usados == r.staging.size()) r.staging.emplace_back();
  detail::Staging& s = r.staging[f.staging_usados];
  // For the window's texture, a buffer of all of it: made once per slot and size, not
  // again at the first whole-window change after small ones. It is made on huge pages
  // with its pages present (`crear_staging_de_subida`): written fresh on small ones they
  // would fault one by one, tens of milliseconds for a window's size on a loaded
  // virtual machine.
  const bool de_la_ventana = &destino.interna() == &c.intermedia->interna();
  const VkDeviceSize necesario =
      de_la_ventana ? std::max<VkDeviceSize>(tamano, std::uint64_t{destino.ancho()} * destino.alto() * 4)
                    : tamano;
  if (s.tamano < necesario) {
    detail::destruir_staging(dev, s);
    auto nuevo = detail::crear_staging_de_subida(*c.d, necesario);
    if (!nuevo) return std::unexpected(nuevo.error());
    s = *nuevo;
  }
  auto* dst = static_cast<std::uint8_t*>(s.mapa);
  if (destino.interna().formato == VK_FORMAT_B8G8R8A8_UNORM) {
    for (std::uint32_t y = 0; y < h; ++y) {
      detail::copiar_como_bgra8(dst + fila * y, pixeles.data() + std::uint64_t{bytes_por_fila} * y, w);
    }
  } else if (bytes_por_fila == fila) {
    std::memcpy(dst, pixeles.data(), tamano);
  } else {
    for (std::uint32_t y = 0; y < h; ++y) {
      std::memcpy(dst + fila * y, pixeles.data() + std::uint64_t{bytes_por_fila} * y, fila);
    }
  }
  ++f.staging_usados;

  const bool entera = x0 == 0 && y0 == 0 && w == destino.ancho() && h == destino.alto();
  detail::iniciar_en(f, destino.interna(), entera ? detail::Uso::Entera : detail::Uso::Parcial);
  const VkImage imagen = destino.interna().imagen;
  detail::barrera(r.cb, imagen, ETAPAS_ESCRITURA, ACCESOS, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT);
  VkBufferImageCopy copia{};
  copia.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copia.imageOffset = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), 0};
  copia.imageExtent = {w, h, 1};
  vkCmdCopyBufferToImage(r.cb, s.buffer, imagen, VK_IMAGE_LAYOUT_GENERAL, 1, &copia);
  return {};
}

}  // namespace quorbel_hal

// ---- presentation ------------------------------------------------------------------

namespace quorbel_hal::detail {

void copiar_como_bgra8(std::uint8_t* destino, const std::uint8_t* rgba, std::uint32_t pixeles) {
  // Each pixel as one little-endian word (byte 0 in the low bits), red and blue
  // trading places. Eight at a time through a local block: -O2's vectoriser takes a
  // loop of fixed count, while one over the whole row stayed scalar, about 1 ms of
  // every whole-window upload (0.26 ms this way); the last few one at a time.
  static_assert(std::endian::native == std::endian::little);
  constexpr auto rojo_y_azul_cambiados = [](std::uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  };
  constexpr std::uint32_t BLOQUE = 8;
  std::uint32_t i = 0;
  for (; i + BLOQUE <= pixeles; i += BLOQUE) {
    std::uint32_t px[BLOQUE];
    std::memcpy(px, rgba + 4 * std::size_t{i}, sizeof px);
    for (std::uint32_t k = 0; k < BLOQUE; ++k) px[k] = rojo_y_azul_cambiados(px[k]);
    std::memcpy(destino + 4 * std::size_t{i}, px, sizeof px);
  }
  for (; i < pixeles; ++i) {
    std::uint32_t p;
    std::memcpy(&p, rgba + 4 * std::size_t{i}, 4);
    p = rojo_y_azul_cambiados(p);
    std::memcpy(destino + 4 * std::size_t{i}, &p, 4);
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Cadena::filas_por_copiar(std::uint32_t imagen,
                                                                                const FrameVk& f) {
  if (historia_de != intermedia.get() || al_dia.size() != imagenes.size()) {
    al_dia.assign(imagenes.size(), 0);
    historia_de = intermedia.get();
  }
  ++serie;
  historia[serie % HISTORIA] =
      f.filas_dichas && !f.desconocido ? std::optional(std::pair{f.desde, f.hasta}) : std::nullopt;
  const std::uint64_t escrita = al_dia[imagen];
  al_dia[imagen] = serie;
  // The image shows the intermediate as of present `escrita`: it lacks what every
  // present since changed.
  if (escrita == 0 || serie - escrita > HISTORIA) return std::nullopt;
  std::uint32_t desde = std::numeric_limits<std::uint32_t>::max(), hasta = 0;
  for (std::uint64_t k = escrita + 1; k <= serie; ++k) {
    const auto& h = historia[k % HISTORIA];
    if (!h) return std::nullopt;
    if (h->first >= h->second) continue;
    desde = std::min(desde, h->first);
    hasta = std::max(hasta, h->second);
  }
  hasta = std::min({hasta, config.alto, intermedia->alto()});
  if (desde >= hasta) return std::pair{0u, 0u};
  return std::pair{desde, hasta};
}

void Cadena::grabar_copia(VkCommandBuffer cb, const FrameVk& f) {
  const std::uint32_t imagen = f.imagen;
  const VkImage destino = imagenes[imagen];
  const auto filas = filas_por_copiar(imagen, f);
  barrera(cb, intermedia->interna().imagen, ETAPAS_ESCRITURA, ACCESOS, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_ACCESS_TRANSFER_READ_BIT);
  // A whole copy writes every pixel, so the old contents need not be kept; a partial
  // one keeps what the image showed. The stage is the one the acquisition semaphore
  // is waited at.
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = 0;
  b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.oldLayout = filas ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = destino;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
  VkImageCopy copia{};
  copia.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copia.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copia.extent = {std::min(config.ancho, intermedia->ancho()), std::min(config.alto, intermedia->alto()), 1};
  if (filas) {
    copia.srcOffset = {0, static_cast<std::int32_t>(filas->first), 0};
    copia.dstOffset = copia.srcOffset;
    copia.extent.height = filas->second - filas->first;
  }
  if (copia.extent.height > 0) {
    vkCmdCopyImage(cb, intermedia->interna().imagen, VK_IMAGE_LAYOUT_GENERAL, destino,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copia);
  }
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = 0;
  b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                       0, nullptr, 1, &b);
}

void Cadena::grabar_blit(VkCommandBuffer cb, VkDescriptorSet set, std::uint32_t imagen) {
  barrera(cb, intermedia->interna().imagen, ETAPAS_ESCRITURA, ACCESOS, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
          VK_ACCESS_SHADER_READ_BIT);
  VkRenderPassBeginInfo pase{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pase.renderPass = blitter->pase;
  pase.framebuffer = framebuffers[imagen];
  pase.renderArea = {{0, 0}, {config.ancho, config.alto}};
  vkCmdBeginRenderPass(cb, &pase, VK_SUBPASS_CONTENTS_INLINE);
  const VkViewport vista{0, 0, static_cast<float>(config.ancho), static_cast<float>(config.alto), 0, 1};
  const VkRect2D recorte{{0, 0}, {config.ancho, config.alto}};
  vkCmdSetViewport(cb, 0, 1, &vista);
  vkCmdSetScissor(cb, 0, 1, &recorte);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, blitter->pipeline);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, blitter->pl, 0, 1, &set, 0, nullptr);
  vkCmdDraw(cb, 3, 1, 0, 0);
  vkCmdEndRenderPass(cb);
}

void Cadena::filas_por_poner(FrameVk& f) {
  if (compartida_de != intermedia.get()) {
    compartida_entera = true;
    compartida_de = intermedia.get();
  }
  if (compartida->expuesta()) compartida_entera = true;
  const std::uint32_t alto = std::min({config.alto, intermedia->alto(), compartida->alto()});
  f.puesta_ancho = std::min({config.ancho, intermedia->ancho(), compartida->ancho()});
  if (compartida_entera || !f.filas_dichas || f.desconocido) {
    f.puesta_desde = 0;
    f.puesta_hasta = alto;
  } else {
    f.puesta_hasta = std::min(f.hasta, alto);
    f.puesta_desde = std::min(f.desde, f.puesta_hasta);
  }
  // This frame's put makes the window whole; a failure on the way says otherwise.
  compartida_entera = false;
}

bool Cadena::enviar(FrameVk& f) {
  if (f.envio) return *f.envio;
  f.envio = false;
  // An image of a swapchain that has since been replaced is gone with it.
  if (f.generacion != generacion || !tiene_destino()) return false;
  Ranura& r = ranuras[f.ranura];

  // A frame that never wrote the texture shows it cleared.
  iniciar_en(f, intermedia->interna(), Uso::Parcial);
  if (compartida) {
    filas_por_poner(f);
    if (f.puesta_desde < f.puesta_hasta) {
      barrera(r.cb, intermedia->interna().imagen, ETAPAS_ESCRITURA, ACCESOS, VK_PIPELINE_STAGE_TRANSFER_BIT,
              VK_ACCESS_TRANSFER_READ_BIT);
      compartida->grabar_copia(r.cb, intermedia->interna().imagen, f.ranura, f.puesta_desde, f.puesta_hasta,
                               f.puesta_ancho);
    }
  } else if (por_copia) {
    grabar_copia(r.cb, f);
  } else {
    grabar_blit(r.cb, r.set, f.imagen);
  }

  const VkPipelineStageFlags espera =
      por_copia ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &r.cb;
  // Shared memory has no image to wait for or to hand on.
  if (!compartida) {
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &r.adquirida;
    submit.pWaitDstStageMask = &espera;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &listas[f.imagen];
  }
  bool enviado = ok(vkEndCommandBuffer(r.cb), d.get(), "vkEndCommandBuffer");
  if (enviado) {
    VkDevice dev = d->device;
    vkResetFences(dev, 1, &r.fence);
    enviado = ok(vkQueueSubmit(d->queue, 1, &submit, r.fence), d.get(), "vkQueueSubmit");
    if (enviado) f.enviado();
    if (!enviado) renovar_fence(dev, r);
  }
  if (!enviado) compartida_entera = true;
  f.envio = enviado;
  return enviado;
}

bool Cadena::poner_compartida(FrameVk& f) {
  // Nothing changed: the window shows the frame already.
  if (f.puesta_desde >= f.puesta_hasta) return true;
  Ranura& r = ranuras[f.ranura];
  // The server reads the segment as it takes the request: the copy must have run.
  if (VkResult w = vkWaitForFences(d->device, 1, &r.fence, VK_TRUE, ESPERA_NS); w != VK_SUCCESS) {
    ok(w, d.get(), "vkWaitForFences");
    compartida_entera = true;
    return false;
  }
  // A failed put leaves the connection broken: the next acquisition goes to the swapchain.
  if (!compartida->poner(f.ranura, f.puesta_desde, f.puesta_hasta, f.puesta_ancho)) {
    compartida_entera = true;
    return false;
  }
  return true;
}

bool Cadena::presentar(Frame frame, const std::function<bool()>& sin_presentar, const char* etiqueta) {
  (void)etiqueta;  // command buffers carry no labels without the debug-utils names
  FrameVk& f = frame.interno();
  f.consumido = true;
  // An image of a swapchain that has since been replaced is gone with it.
  if (f.generacion != generacion || !tiene_destino()) return false;
  const bool enviado = enviar(f);
  if (sin_presentar() || !enviado) {
    // What the images hold is no longer known.
    al_dia.clear();
    compartida_entera = true;
    // No image of the swapchain is held through shared memory.
    if (!compartida) abandonado = true;
    return false;
  }
  if (compartida) return poner_compartida(f);

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &listas[f.imagen];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain;
  present.pImageIndices = &f.imagen;
  // Outdated or suboptimal: the next acquisition finds out and recovers.
  const VkResult p = vkQueuePresentKHR(d->queue, &present);
  ok(p, d.get(), "vkQueuePresentKHR");
  return p == VK_SUCCESS || p == VK_SUBOPTIMAL_KHR;
}

}  // namespace quorbel_hal::detail
