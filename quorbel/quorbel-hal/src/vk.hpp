#pragma once
// The Vulkan side of the stack: the records behind Hal's handles, the error scope that
// stands in for WebGPU's, and the checks every call goes through.

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel_hal/hal.hpp"

namespace quorbel_hal {

// VK_SUCCESS, VK_ERROR_OUT_OF_DATE_KHR, …; an unknown value as "VkResult(<n>)".
std::string nombre_resultado(VkResult r);

namespace detail {

struct Instancia {
  VkInstance instance = VK_NULL_HANDLE;  // null when the backend set has no Vulkan
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  Backends backends;
  bool xlib = false;  // VK_KHR_xlib_surface enabled
  ~Instancia();
};

struct Adaptador {
  std::shared_ptr<Instancia> instancia;
  VkPhysicalDevice fisico = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties props{};
  VkPhysicalDeviceMemoryProperties memoria{};
  std::uint32_t familia = 0;  // the graphics queue family used
  InfoAdaptador info;
};

struct Dispositivo {
  std::shared_ptr<Adaptador> adaptador;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t familia = 0;
  Limites limites;
  MemoryHint memory_hint = MemoryHint::Performance;
  std::atomic<bool> perdida_informada{false};
  // VK_EXT_external_memory_host, enabled on software drivers that offer it: the
  // present through shared memory copies into the X server's segments directly.
  bool memoria_del_anfitrion = false;
  VkDeviceSize alineacion_anfitrion = 0;
  PFN_vkGetMemoryHostPointerPropertiesEXT propiedades_de_puntero = nullptr;
  ~Dispositivo();
};

struct Cola {
  std::shared_ptr<Dispositivo> dispositivo;
  VkQueue queue = VK_NULL_HANDLE;
};

// The device-lost handler: sets the process-wide flag and writes the line, once per
// device.
void informar_perdida(Dispositivo& d, std::string_view razon, std::string_view mensaje);

// True for a successful result; VK_ERROR_DEVICE_LOST also reports the loss of `d`.
bool ok(VkResult r, Dispositivo* d, std::string_view operacion);

// Memory type index with the required bits and, preferably, the wanted properties.
std::optional<std::uint32_t> tipo_memoria(const Adaptador& a, std::uint32_t bits, VkMemoryPropertyFlags requeridas,
                                          VkMemoryPropertyFlags preferidas = 0);

// One-shot command buffer: records with `grabar`, submits and waits (creation-time
// work only: layout transitions, first clears).
bool ejecutar_y_esperar(Dispositivo& d, const std::function<void(VkCommandBuffer)>& grabar);

// The set-up steps shared by Hal::new_inner and Hal::recreate_for_window.
std::shared_ptr<Instancia> instancia(Backends backends);
// An adapter by the power preference, able to present to `surface` when given.
std::shared_ptr<Adaptador> pedir_adaptador(const std::shared_ptr<Instancia>& inst, PowerPreference power,
                                           VkSurfaceKHR surface);
// Limits, memory hint, the device and its queue, then the handlers.
std::expected<std::shared_ptr<Dispositivo>, HalError> pedir_dispositivo(const std::shared_ptr<Adaptador>& a);

}  // namespace detail

// While alive on this thread, the validation layers' errors are collected here instead
// of being written as uncaptured errors (WebGPU's validation error scope).
class AmbitoErrores {
 public:
  AmbitoErrores();
  ~AmbitoErrores();
  AmbitoErrores(const AmbitoErrores&) = delete;
  AmbitoErrores& operator=(const AmbitoErrores&) = delete;
  // The first error captured so far, if any.
  std::optional<std::string> error() const;

 private:
  friend bool capturar_en_ambito(std::string_view);
  std::vector<std::string> errores_;
  AmbitoErrores* anterior_;
};
// Routes one validation message: into this thread's innermost scope, or as an
// uncaptured-error warning. Returns true when a scope took it.
bool capturar_en_ambito(std::string_view mensaje);
// The uncaptured-error warning line.
void avisar_error_no_capturado(std::string_view mensaje);

}  // namespace quorbel_hal

namespace quorbel_hal {
struct HalAcceso {
  static Hal armar(std::shared_ptr<detail::Instancia> i, std::shared_ptr<detail::Adaptador> a,
                   std::shared_ptr<detail::Dispositivo> d) {
    Hal hal;
    hal.instance_ = std::move(i);
    hal.adapter_ = std::move(a);
    auto cola = std::make_shared<detail::Cola>();
    cola->dispositivo = d;
    cola->queue = d->queue;
    hal.device_ = std::move(d);
    hal.queue_ = std::move(cola);
    return hal;
  }
};
}  // namespace quorbel_hal
