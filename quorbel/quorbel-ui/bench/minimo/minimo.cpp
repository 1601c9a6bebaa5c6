// The benchmarks' comparison: SDL2 and Vulkan alone open a 1280×760 window, clear one
// swapchain image and present it, then write "presentado" to standard error and end.
// No validation layers, no toolkit.
//
// `minimo cuadros`: then, for each line read from standard input, one frame as a
// program that draws on the CPU does it at the driver's floor: fill a host buffer
// with the whole window's pixels, copy it into an image, copy that into the acquired
// swapchain image and present; it writes "cuadro <microseconds>" (from before the
// wait for the frame's slot to the return of the present) to standard error. Two
// frames in flight, as the toolkit has. End of input ends it. A line "r W H" resizes
// the window to W×H: a new swapchain and new buffers at that size, then "listo" again
// (the next frame is the first one after a resize). A line "n K" asks for K frames
// one right after another.
//
// `minimo teclas`: the same frame for each key pressed in its window (SDL's key-down
// events, repeats left out), the floor of a key reaching the screen; closing the
// window ends it.

#include <vulkan/vulkan.h>
// After Vulkan's header, so SDL uses its handle types.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Prints the failed step with SDL's last error text and ends the process with status 1. For a
// failed Vulkan call the text in parentheses is whatever SDL last recorded, not the VkResult.
// Being noreturn, it lets callers such as tipo_de_memoria end without a return value.
[[noreturn]] void falla(const char* que) {
  std::fprintf(stderr, "minimo: %s (%s)\n", que, SDL_GetError());
  std::exit(1);
}

// VK_SUBOPTIMAL_KHR passes because an acquire or present that returns it has still done its work.
// Every other code ends the program, including an out-of-date swapchain, so no caller handles a
// failed call itself.
void ok(VkResult r, const char* que) {
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) falla(que);
}

// Returns the first memory type that the resource's mask allows and that has all the wanted
// properties. With bits 0b0110 type 0 is skipped and types 1 and 2 are tried in that order. A
// quiere of 0 accepts the first allowed type.
std::uint32_t tipo_de_memoria(VkPhysicalDevice fisico, std::uint32_t bits, VkMemoryPropertyFlags quiere) {
  VkPhysicalDeviceMemoryProperties props{};
  vkGetPhysicalDeviceMemoryProperties(fisico, &props);
  for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) != 0 && (props.memoryTypes[i].propertyFlags & quiere) == quiere) return i;
  }
  falla("sin tipo de memoria");
}

// Records one layout change of a whole single-mip, single-layer colour image. Both sides of the
// dependency are the transfer stage, so it orders only copies and clears; a use in another stage
// would need other stage masks. An old layout of UNDEFINED lets the driver drop the image's
// contents.
void barrera(VkCommandBuffer cb, VkImage img, VkImageLayout antes, VkImageLayout despues, VkAccessFlags desde,
             VkAccessFlags hacia) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = desde;
  b.dstAccessMask = hacia;
  b.oldLayout = antes;
  b.newLayout = despues;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
}

// What one frame in flight owns. The fence tells when the GPU is done with the command buffer and
// the pixel buffer, so neither may be touched before it is waited on. Each slot has its own buffer
// because the CPU fills one while the GPU may still be reading the other.
struct RanuraMinima {
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkSemaphore adquirida = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memoria = VK_NULL_HANDLE;
  // Stays mapped from the slot's creation until its memory is freed, so a frame pays for no map or
  // unmap.
  void* mapa = nullptr;
};

// What starts each frame: a line of standard input, or a key.
enum class Disparo { Linea, Tecla };

// What the next cue asks for: frames (`cuantos` one after another), a new size, or
// the end.
struct Pedido {
  // Fin is the default so that an empty Pedido, returned as {}, means the end.
  enum class Que { Cuadro, Tamano, Fin } que = Que::Fin;
  // Set only for Tamano; the frame loop does not read it for a Cuadro.
  VkExtent2D tam{};
  unsigned cuantos = 1;
};

// The next frame's cue; the end at the end of input or when the window closes.
Pedido esperar_disparo(Disparo disparo) {
  // A line that is neither a valid resize nor a valid count still asks for one frame: an empty
  // line, "n 0" and "r 0 700" all do. Only the end of input gives Fin here, and only this branch
  // can give Tamano.
  if (disparo == Disparo::Linea) {
    char linea[64];
    if (std::fgets(linea, sizeof linea, stdin) == nullptr) return {};
    unsigned w = 0, h = 0;
    if (std::sscanf(linea, "r %u %u", &w, &h) == 2 && w > 0 && h > 0) return {Pedido::Que::Tamano, {w, h}};
    unsigned n = 1;
    if (std::sscanf(linea, "n %u", &n) == 1 && n > 0) return {Pedido::Que::Cuadro, {}, n};
    return {Pedido::Que::Cuadro, {}};
  }
  SDL_Event e;
  // SDL_WaitEvent returns 0 on an error, which ends the loop as closing the window does. Other
  // events, key releases among them, are taken off the queue and ignored.
  while (SDL_WaitEvent(&e) != 0) {
    if (e.type == SDL_QUIT) return {};
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0) return {Pedido::Que::Cuadro, {}};
  }
  return {};
}

// Frames until the end of input (none returned) or a new size is asked for.
std::optional<VkExtent2D> bucle_de_cuadros(VkPhysicalDevice fisico, VkDevice dev, VkQueue cola,
                                           VkSwapchainKHR sc, const std::vector<VkImage>& imagenes,
                                           VkExtent2D tam, Disparo disparo) {
  // Four bytes per pixel, widened before multiplying so the product is made in 64 bits: 1280×760
  // gives 3,891,200 bytes. The extent must be the swapchain's own, since the copies below cover
  // the whole of both images.
  const VkDeviceSize bytes = VkDeviceSize{tam.width} * tam.height * 4;
  // The image the host pixels are copied into, in the swapchain's format.
  VkImageCreateInfo ic{};
  ic.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  ic.imageType = VK_IMAGE_TYPE_2D;
  ic.format = VK_FORMAT_B8G8R8A8_UNORM;
  ic.extent = {tam.width, tam.height, 1};
  ic.mipLevels = 1;
  ic.arrayLayers = 1;
  ic.samples = VK_SAMPLE_COUNT_1_BIT;
  ic.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Written from the buffer and read by the copy to the swapchain, hence both transfer uses. One
  // image serves both slots: the GPU's work on it is ordered by the barriers, while the CPU never
  // touches it.
  ic.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ic.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage imagen = VK_NULL_HANDLE;
  ok(vkCreateImage(dev, &ic, nullptr, &imagen), "vkCreateImage");
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(dev, imagen, &req);
  VkMemoryAllocateInfo mi{};
  mi.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  mi.allocationSize = req.size;
  // No property is asked for, so this takes the first type the image allows.
  mi.memoryTypeIndex = tipo_de_memoria(fisico, req.memoryTypeBits, 0);
  VkDeviceMemory memoria_imagen = VK_NULL_HANDLE;
  ok(vkAllocateMemory(dev, &mi, nullptr, &memoria_imagen), "vkAllocateMemory");
  ok(vkBindImageMemory(dev, imagen, memoria_imagen, 0), "vkBindImageMemory");

  VkCommandPoolCreateInfo pi{};
  pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets each slot's command buffer be reset alone while the other one may still be executing.
  pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  VkCommandPool pool = VK_NULL_HANDLE;
  ok(vkCreateCommandPool(dev, &pi, nullptr, &pool), "vkCreateCommandPool");
  RanuraMinima ranuras[2];
  for (RanuraMinima& r : ranuras) {
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = pool;
    ai.commandBufferCount = 1;
    ok(vkAllocateCommandBuffers(dev, &ai, &r.cb), "vkAllocateCommandBuffers");
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signalled so that the first wait on each slot returns at once; unsignalled, frame 0
    // would wait for ever for a submit that had not happened.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    ok(vkCreateFence(dev, &fi, nullptr, &r.fence), "vkCreateFence");
    VkSemaphoreCreateInfo semi{};
    semi.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    ok(vkCreateSemaphore(dev, &semi, nullptr, &r.adquirida), "vkCreateSemaphore");
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = bytes;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    ok(vkCreateBuffer(dev, &bi, nullptr, &r.buffer), "vkCreateBuffer");
    vkGetBufferMemoryRequirements(dev, r.buffer, &req);
    // req and mi are reused from the image, so both the size and the type index must be set again
    // for each buffer.
    mi.allocationSize = req.size;
    mi.memoryTypeIndex =
        tipo_de_memoria(fisico, req.memoryTypeBits,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    ok(vkAllocateMemory(dev, &mi, nullptr, &r.memoria), "vkAllocateMemory");
    ok(vkBindBufferMemory(dev, r.buffer, r.memoria, 0), "vkBindBufferMemory");
    ok(vkMapMemory(dev, r.memoria, 0, VK_WHOLE_SIZE, 0, &r.mapa), "vkMapMemory");
  }
  // One semaphore per swapchain image, not per slot: a present gives no fence to tell when it has
  // finished with its semaphore, but acquiring the same image again shows that the earlier present
  // is over.
  std::vector<VkSemaphore> listas(imagenes.size());
  for (VkSemaphore& l : listas) {
    VkSemaphoreCreateInfo semi{};
    semi.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    ok(vkCreateSemaphore(dev, &semi, nullptr, &l), "vkCreateSemaphore");
  }
  // Written after everything is allocated, so a driver that waits for it keeps the setup out of
  // the first frame's time. Each call of this function writes it, which is also what answers a
  // resize.
  std::fprintf(stderr, "listo\n");
  std::fflush(stderr);

  // Counts from 0 in each call, so the slot order and the shades start over after a resize.
  std::uint32_t n = 0;
  bool primera = true;
  std::optional<VkExtent2D> nuevo;
  for (Pedido p = esperar_disparo(disparo); p.que != Pedido::Que::Fin; p = esperar_disparo(disparo)) {
    if (p.que == Pedido::Que::Tamano) {
      nuevo = p.tam;
      break;
    }
    for (unsigned k = 0; k < p.cuantos; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      // Even frames use slot 0 and odd ones slot 1, so the wait below is for the frame before
      // last; frame 2 waits for frame 0.
      RanuraMinima& r = ranuras[n % 2];
      ok(vkWaitForFences(dev, 1, &r.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
      std::uint32_t idx = 0;
      ok(vkAcquireNextImageKHR(dev, sc, UINT64_MAX, r.adquirida, VK_NULL_HANDLE, &idx),
         "vkAcquireNextImageKHR");
      // Every pixel written, a shade that changes with the frame.
      auto* px = static_cast<std::uint32_t*>(r.mapa);
      // An opaque grey, with the same value in all three colour bytes, so red and blue order does
      // not matter. Frame 1 gives 0xFF070707, frame 36 gives 0xFFFCFCFC, and frame 37 wraps (259 &
      // 0xFF = 3) to 0xFF030303. Neighbouring frames always differ.
      const std::uint32_t color = 0xFF000000u | ((n * 7u) & 0xFFu) * 0x010101u;
      for (VkDeviceSize i = 0; i < bytes / 4; ++i) px[i] = color;

      // Allowed only because the fence wait above showed that the GPU is done with this command
      // buffer.
      vkResetCommandBuffer(r.cb, 0);
      VkCommandBufferBeginInfo bi{};
      bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
      bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
      vkBeginCommandBuffer(r.cb, &bi);
      // The image has no defined layout before its first use; afterwards each frame leaves it as a
      // transfer source. The read-to-write dependency also holds this upload back until the
      // previous frame, perhaps still in flight, has finished copying out of the shared image.
      barrera(r.cb, imagen, primera ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
              VK_ACCESS_TRANSFER_WRITE_BIT);
      primera = false;
      VkBufferImageCopy bc{};
      bc.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      bc.imageExtent = {tam.width, tam.height, 1};
      vkCmdCopyBufferToImage(r.cb, r.buffer, imagen, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &bc);
      // The upload must be complete and visible before the copy to the swapchain reads it.
      barrera(r.cb, imagen, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
      // UNDEFINED is enough because the copy overwrites every pixel. No source access is needed:
      // the submit waits for the acquire at the transfer stage, and this barrier starts from that
      // same stage.
      barrera(r.cb, imagenes[idx], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
              VK_ACCESS_TRANSFER_WRITE_BIT);
      VkImageCopy copia{};
      copia.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copia.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copia.extent = {tam.width, tam.height, 1};
      vkCmdCopyImage(r.cb, imagen, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, imagenes[idx],
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copia);
      // An image must be in the present layout when it is handed over. The destination access is 0
      // because the semaphore signalled by the submit makes the writes available to the present.
      barrera(r.cb, imagenes[idx], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
              VK_ACCESS_TRANSFER_WRITE_BIT, 0);
      vkEndCommandBuffer(r.cb);

      // The acquire semaphore holds back transfer work, which is all this command buffer does. It
      // must match the source stage of the swapchain barrier, or the layout change could run
      // before the image is free.
      const VkPipelineStageFlags espera = VK_PIPELINE_STAGE_TRANSFER_BIT;
      VkSubmitInfo sub{};
      sub.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
      sub.waitSemaphoreCount = 1;
      sub.pWaitSemaphores = &r.adquirida;
      sub.pWaitDstStageMask = &espera;
      sub.commandBufferCount = 1;
      sub.pCommandBuffers = &r.cb;
      sub.signalSemaphoreCount = 1;
      sub.pSignalSemaphores = &listas[idx];
      // Reset only right before the submit that will signal it again; a reset fence with no submit
      // behind it would block the slot's next wait for ever.
      vkResetFences(dev, 1, &r.fence);
      ok(vkQueueSubmit(cola, 1, &sub, r.fence), "vkQueueSubmit");
      VkPresentInfoKHR pr{};
      pr.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
      pr.waitSemaphoreCount = 1;
      pr.pWaitSemaphores = &listas[idx];
      pr.swapchainCount = 1;
      pr.pSwapchains = &sc;
      pr.pImageIndices = &idx;
      ok(vkQueuePresentKHR(cola, &pr), "vkQueuePresentKHR");
      // Taken before the printing, so writing and flushing the line is not part of the measured
      // time. The GPU may still be working on the frame at this point.
      const std::chrono::duration<double, std::micro> t = std::chrono::steady_clock::now() - t0;
      std::fprintf(stderr, "cuadro %.1f\n", t.count());
      std::fflush(stderr);
      ++n;
    }
  }

  // The last frames may still be using the slots, the semaphores and the image, so nothing can be
  // destroyed before the device is idle. It also leaves the old swapchain out of use by the
  // device's queue when main replaces it.
  vkDeviceWaitIdle(dev);
  for (RanuraMinima& r : ranuras) {
    vkDestroyFence(dev, r.fence, nullptr);
    vkDestroySemaphore(dev, r.adquirida, nullptr);
    vkDestroyBuffer(dev, r.buffer, nullptr);
    // Freeing mapped memory also unmaps it, so r.mapa is dangling from here on.
    vkFreeMemory(dev, r.memoria, nullptr);
  }
  for (VkSemaphore l : listas) vkDestroySemaphore(dev, l, nullptr);
  // Destroying the pool frees both slots' command buffers.
  vkDestroyCommandPool(dev, pool, nullptr);
  vkDestroyImage(dev, imagen, nullptr);
  vkFreeMemory(dev, memoria_imagen, nullptr);
  return nuevo;
}

}  // namespace

// Sets up the window, device and swapchain, presents one cleared image, and then, if a mode was
// given, runs bucle_de_cuadros once per window size. The swapchain belongs to main and outlives
// each call; the buffers, the intermediate image and the frame semaphores belong to the call and
// are made anew for each size.
int main(int argc, char** argv) {
  // Override priority makes this win over an SDL_VIDEODRIVER set in the environment, so the window
  // is an X11 one even where another backend is available.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) falla("SDL_Init");
  SDL_Window* w = SDL_CreateWindow("minimo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 760,
                                   SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
  if (w == nullptr) falla("SDL_CreateWindow");

  unsigned n = 0;
  // Asked twice: first for the count, then for the names, once the vector has room for them.
  SDL_Vulkan_GetInstanceExtensions(w, &n, nullptr);
  std::vector<const char*> ext(n);
  SDL_Vulkan_GetInstanceExtensions(w, &n, ext.data());
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo ii{};
  ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ii.pApplicationInfo = &app;
  ii.enabledExtensionCount = n;
  ii.ppEnabledExtensionNames = ext.data();
  VkInstance inst = VK_NULL_HANDLE;
  ok(vkCreateInstance(&ii, nullptr, &inst), "vkCreateInstance");
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (!SDL_Vulkan_CreateSurface(w, inst, &surface)) falla("SDL_Vulkan_CreateSurface");

  // A capacity of 1 takes the first adapter listed. The result is not passed to ok because with
  // more adapters present the call returns VK_INCOMPLETE, which ok would treat as a failure. With
  // none, fisico stays null.
  std::uint32_t nf = 1;
  VkPhysicalDevice fisico = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(inst, &nf, &fisico);
  if (fisico == VK_NULL_HANDLE) falla("sin adaptador");
  VkBool32 presenta = VK_FALSE;
  // Only family 0 is considered. The device queue and both command pools name it too, through
  // their zero-initialised family index.
  vkGetPhysicalDeviceSurfaceSupportKHR(fisico, 0, surface, &presenta);
  if (!presenta) falla("la familia 0 no presenta");

  const float prioridad = 1.0f;
  VkDeviceQueueCreateInfo qi{};
  qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qi.queueCount = 1;
  qi.pQueuePriorities = &prioridad;
  const char* dext[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo di{};
  di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  di.queueCreateInfoCount = 1;
  di.pQueueCreateInfos = &qi;
  di.enabledExtensionCount = 1;
  di.ppEnabledExtensionNames = dext;
  VkDevice dev = VK_NULL_HANDLE;
  ok(vkCreateDevice(fisico, &di, nullptr, &dev), "vkCreateDevice");
  VkQueue cola = VK_NULL_HANDLE;
  vkGetDeviceQueue(dev, 0, 0, &cola);

  VkSurfaceCapabilitiesKHR caps{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(fisico, surface, &caps);
  VkSwapchainCreateInfoKHR si{};
  si.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  si.surface = surface;
  // As the toolkit configures its swapchain: three images, mailbox when offered.
  si.minImageCount = caps.maxImageCount == 0 ? std::max(caps.minImageCount, 3u)
                                             : std::min(std::max(caps.minImageCount, 3u), caps.maxImageCount);
  si.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
  si.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  si.imageExtent = caps.currentExtent;
  si.imageArrayLayers = 1;
  // The images are only cleared or copied into, never rendered to, so transfer destination is the
  // one use needed.
  si.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  si.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  std::uint32_t nm = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(fisico, surface, &nm, nullptr);
  std::vector<VkPresentModeKHR> modos(nm);
  vkGetPhysicalDeviceSurfacePresentModesKHR(fisico, surface, &nm, modos.data());
  // FIFO is the fallback because Vulkan requires every presenting surface to offer it.
  si.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  for (VkPresentModeKHR m : modos) {
    if (m == VK_PRESENT_MODE_MAILBOX_KHR) si.presentMode = m;
  }
  si.clipped = VK_TRUE;
  VkSwapchainKHR sc = VK_NULL_HANDLE;
  ok(vkCreateSwapchainKHR(dev, &si, nullptr, &sc), "vkCreateSwapchainKHR");
  std::uint32_t ni = 0;
  vkGetSwapchainImagesKHR(dev, sc, &ni, nullptr);
  std::vector<VkImage> imagenes(ni);
  vkGetSwapchainImagesKHR(dev, sc, &ni, imagenes.data());

  VkSemaphoreCreateInfo semi{};
  semi.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkSemaphore adquirida = VK_NULL_HANDLE, lista = VK_NULL_HANDLE;
  vkCreateSemaphore(dev, &semi, nullptr, &adquirida);
  vkCreateSemaphore(dev, &semi, nullptr, &lista);
  std::uint32_t idx = 0;
  ok(vkAcquireNextImageKHR(dev, sc, UINT64_MAX, adquirida, VK_NULL_HANDLE, &idx), "vkAcquireNextImageKHR");

  VkCommandPoolCreateInfo pi{};
  pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  VkCommandPool pool = VK_NULL_HANDLE;
  vkCreateCommandPool(dev, &pi, nullptr, &pool);
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = pool;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  vkAllocateCommandBuffers(dev, &ai, &cb);
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  vkBeginCommandBuffer(cb, &bi);
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = imagenes[idx];
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // Starts at the transfer stage, where the submit waits for the acquire semaphore, so the layout
  // changes only once the image is available.
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
  // The same colour that entero.cpp clears its first frame to.
  const VkClearColorValue color{{24 / 255.0f, 26 / 255.0f, 32 / 255.0f, 1.0f}};
  vkCmdClearColorImage(cb, imagenes[idx], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1,
                       &b.subresourceRange);
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = 0;
  b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &b);
  vkEndCommandBuffer(cb);
  const VkPipelineStageFlags espera = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo sub{};
  sub.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  sub.waitSemaphoreCount = 1;
  sub.pWaitSemaphores = &adquirida;
  sub.pWaitDstStageMask = &espera;
  sub.commandBufferCount = 1;
  sub.pCommandBuffers = &cb;
  sub.signalSemaphoreCount = 1;
  sub.pSignalSemaphores = &lista;
  // No fence is given; the vkDeviceWaitIdle calls below are what wait for this work.
  ok(vkQueueSubmit(cola, 1, &sub, VK_NULL_HANDLE), "vkQueueSubmit");
  VkPresentInfoKHR pr{};
  pr.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  pr.waitSemaphoreCount = 1;
  pr.pWaitSemaphores = &lista;
  pr.swapchainCount = 1;
  pr.pSwapchains = &sc;
  pr.pImageIndices = &idx;
  ok(vkQueuePresentKHR(cola, &pr), "vkQueuePresentKHR");
  // Written in every mode, before the arguments are looked at; without a known mode the program
  // goes straight to the teardown.
  std::fprintf(stderr, "presentado\n");
  std::fflush(stderr);

  const bool por_lineas = argc > 1 && std::strcmp(argv[1], "cuadros") == 0;
  const bool por_teclas = argc > 1 && std::strcmp(argv[1], "teclas") == 0;
  if (por_lineas || por_teclas) {
    // Lets the cleared frame finish on the GPU, so that it does not weigh on the first timed
    // frame.
    vkDeviceWaitIdle(dev);
    // An empty result ends the loop; a size runs the body and then starts the frame loop again.
    // The later calls can name Linea outright because a key never asks for a resize, so only line
    // mode gets that far.
    for (auto tam = bucle_de_cuadros(fisico, dev, cola, sc, imagenes, si.imageExtent,
                                     por_lineas ? Disparo::Linea : Disparo::Tecla);
         tam; tam = bucle_de_cuadros(fisico, dev, cola, sc, imagenes, si.imageExtent, Disparo::Linea)) {
      // A new size: the window's, once the X server has it (bounded), then a swapchain
      // made anew at it from the old one.
      SDL_SetWindowSize(w, static_cast<int>(tam->width), static_cast<int>(tam->height));
      // At most 200 tries 5 ms apart, about one second. Pumping events lets SDL process the
      // window's changes meanwhile.
      for (int i = 0; i < 200; ++i) {
        SDL_PumpEvents();
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(fisico, surface, &caps);
        if (caps.currentExtent.width == tam->width && caps.currentExtent.height == tam->height) break;
        SDL_Delay(5);
      }
      // The surface's actual extent is used even if the wait ran out, and the next frame loop gets
      // this same value, so its buffers match the swapchain and not merely the size asked for.
      si.imageExtent = caps.currentExtent;
      si.oldSwapchain = sc;
      VkSwapchainKHR nueva = VK_NULL_HANDLE;
      ok(vkCreateSwapchainKHR(dev, &si, nullptr, &nueva), "vkCreateSwapchainKHR");
      // The old swapchain can go only after the new one has been created from it.
      vkDestroySwapchainKHR(dev, sc, nullptr);
      sc = nueva;
      // The image count may differ from before, so it is read again; the next call sizes its
      // semaphores from this vector.
      vkGetSwapchainImagesKHR(dev, sc, &ni, nullptr);
      imagenes.resize(ni);
      vkGetSwapchainImagesKHR(dev, sc, &ni, imagenes.data());
    }
  }

  // Children go before their parents: the pool, semaphores and swapchain before the device, the
  // surface before the instance, and the window after the surface made from it.
  vkDeviceWaitIdle(dev);
  vkDestroyCommandPool(dev, pool, nullptr);
  vkDestroySemaphore(dev, adquirida, nullptr);
  vkDestroySemaphore(dev, lista, nullptr);
  vkDestroySwapchainKHR(dev, sc, nullptr);
  vkDestroyDevice(dev, nullptr);
  vkDestroySurfaceKHR(inst, surface, nullptr);
  vkDestroyInstance(inst, nullptr);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
