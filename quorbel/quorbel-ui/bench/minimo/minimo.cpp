// The start-up benchmark's comparison: SDL2 and Vulkan alone open a 1280×760 window,
// clear one swapchain image and present it, then write "presentado" to standard error
// and end. No validation layers, no intermediate texture, no toolkit.

#include <vulkan/vulkan.h>
// After Vulkan's header, so SDL uses its handle types.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void falla(const char* que) {
  std::fprintf(stderr, "minimo: %s (%s)\n", que, SDL_GetError());
  std::exit(1);
}

void ok(VkResult r, const char* que) {
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) falla(que);
}

}  // namespace

int main() {
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) falla("SDL_Init");
  SDL_Window* w = SDL_CreateWindow("minimo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 760,
                                   SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
  if (w == nullptr) falla("SDL_CreateWindow");

  unsigned n = 0;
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

  std::uint32_t nf = 1;
  VkPhysicalDevice fisico = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(inst, &nf, &fisico);
  if (fisico == VK_NULL_HANDLE) falla("sin adaptador");
  VkBool32 presenta = VK_FALSE;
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
  si.minImageCount = caps.minImageCount;
  si.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
  si.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  si.imageExtent = caps.currentExtent;
  si.imageArrayLayers = 1;
  si.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  si.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  si.presentMode = VK_PRESENT_MODE_FIFO_KHR;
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
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &b);
  const VkClearColorValue color{{24 / 255.0f, 26 / 255.0f, 32 / 255.0f, 1.0f}};
  vkCmdClearColorImage(cb, imagenes[idx], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &b.subresourceRange);
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = 0;
  b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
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
  ok(vkQueueSubmit(cola, 1, &sub, VK_NULL_HANDLE), "vkQueueSubmit");
  VkPresentInfoKHR pr{};
  pr.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  pr.waitSemaphoreCount = 1;
  pr.pWaitSemaphores = &lista;
  pr.swapchainCount = 1;
  pr.pSwapchains = &sc;
  pr.pImageIndices = &idx;
  ok(vkQueuePresentKHR(cola, &pr), "vkQueuePresentKHR");
  std::fprintf(stderr, "presentado\n");
  std::fflush(stderr);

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
