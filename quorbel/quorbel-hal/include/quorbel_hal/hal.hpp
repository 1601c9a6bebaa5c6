#pragma once
// The toolkit's GPU stack: one Vulkan instance, adapter (physical device), logical
// device and queue, shared by every window of the process.
//
// `Hal` is a value of four shared handles; copying it creates no GPU object. The stack
// is built once at the main window's resume (`new_inner`, blocking) and rebuilt after a
// device loss (`recreate_for_window`, in surface.hpp). Vulkan types stay out of this
// header: the handles point at internal records (src/vk.hpp).
//
// Device loss and uncaptured errors: Vulkan has no callbacks for them, so every checked
// call that answers VK_ERROR_DEVICE_LOST reports the loss of its device (once per
// device), and the validation layers' messages are the uncaptured errors (Debug builds
// load the layers when they are installed; other builds never do).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorbel_hal {

class VentanaNativa;
class WindowSurface;

namespace detail {
struct Instancia;
struct Adaptador;
struct Dispositivo;
struct Cola;
}  // namespace detail

// Sets of GPU backends. Linux offers Vulkan only; the other members name backends a
// request may ask for and that then find no adapter.
enum class Backend : std::uint8_t { Vulkan = 1, Metal = 2, Dx12 = 4, Gl = 8, BrowserWebGpu = 16, Noop = 32 };
struct Backends {
  std::uint8_t bits = 0;
  static constexpr Backends solo(Backend b) { return Backends{static_cast<std::uint8_t>(b)}; }
  static constexpr Backends primary() { return Backends{1 | 2 | 4 | 16}; }
  static constexpr Backends all() { return Backends{63}; }
  constexpr bool tiene(Backend b) const { return (bits & static_cast<std::uint8_t>(b)) != 0; }
  bool operator==(const Backends&) const = default;
};

enum class PowerPreference : std::uint8_t { LowPower, HighPerformance };
enum class MemoryHint : std::uint8_t { Performance, MemoryUsage };
enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view to_string(DeviceType tipo);  // "Cpu", "DiscreteGpu", ...

struct HalError {
  enum class Kind : std::uint8_t { NoAdapter, RequestDevice, CreateSurface };
  Kind kind = Kind::NoAdapter;
  std::string text;  // the GPU API's text for RequestDevice and CreateSurface
  bool operator==(const HalError&) const = default;
};
// "no GPU adapter available", "request_device failed: …", "create_surface failed: …".
std::string to_string(const HalError& error);
// `NoAdapter`, `RequestDevice("…")`, `CreateSurface("…")`: the fatal stop prints it.
namespace depurar {
std::string forma(const HalError& error);
}  // namespace depurar

// The switches, read anew at every call (unset or non-UTF-8: not set). An unrecognised
// word writes one warning and gives the default.
std::optional<Backends> backend_override();           // QUORBEL_WGPU_BACKEND
PowerPreference power_preference_override();         // QUORBEL_WGPU_POWER
// QUORBEL_WGPU_MEM, or derived from the adapter: a CPU adapter gets MemoryUsage.
MemoryHint resolver_memory_hint(DeviceType tipo_adaptador);

// The device limits the toolkit relies on (WebGPU names), requested of every device.
struct Limites {
  std::uint32_t max_texture_dimension_1d = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_texture_dimension_3d = 0;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint32_t max_uniform_buffer_binding_size = 64u << 10;
  std::uint32_t max_storage_buffer_binding_size = 128u << 20;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 256ull << 20;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_inter_stage_shader_variables = 16;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_color_attachment_bytes_per_sample = 32;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  // Beyond the WebGPU set.
  std::uint32_t max_binding_array_elements_per_shader_stage = 0;
  std::uint32_t max_push_constant_size = 0;
  std::uint32_t max_non_sampler_bindings = 1000000;
  bool operator==(const Limites&) const = default;
};

// What the adapter offers, in the same names (only the fields Vulkan has a match for
// are filled; the rest stay at their maxima so they never refuse a request).
struct LimitesAdaptador {
  std::uint32_t max_texture_dimension_1d = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_texture_dimension_3d = 0;
  Limites ofrecidos;
};
// The requested limits: texture dimensions from the adapter (2-D rounded down to a power
// of two), everything else the fixed values of `Limites`.
Limites limites_para(const LimitesAdaptador& adaptador);
// The first requested limit the adapter cannot meet, as "<name>: pedido N, ofrece M".
std::optional<std::string> limite_no_cumplido(const Limites& pedido, const Limites& ofrecido);

// Set by a device-loss report, cleared when a new device gets its handlers; read by
// presentation. Describes the device in use.
bool device_perdido_global();

// Whether new instances load the Vulkan validation layer: in Debug builds, when it
// is installed.
bool con_capa_de_validacion();

struct InfoAdaptador {
  std::string nombre;  // as the driver names it ("llvmpipe (LLVM 15.0.6, 256 bits)")
  DeviceType tipo = DeviceType::Other;
  Backend backend = Backend::Vulkan;
};

class Hal {
 public:
  // An empty stack (no GPU): the headless runtime tests use it.
  Hal() = default;

  // Builds the stack (instance, adapter, device, queue) and installs the device's
  // handlers. With `compatible`, the adapter must be able to present to that window.
  // Blocks until done.
  static std::expected<Hal, HalError> new_inner(const VentanaNativa* compatible = nullptr);
  // Rebuilds the stack for `window` after a device loss: a new instance, a native
  // surface, an adapter that can present to it, the device, and the window's surface.
  static std::expected<std::pair<Hal, std::unique_ptr<WindowSurface>>, HalError> recreate_for_window(
      std::shared_ptr<VentanaNativa> window);

  bool vacio() const { return !device_; }
  InfoAdaptador info() const;
  const Limites& limites() const;
  MemoryHint memory_hint() const;

  // Waits until the queue has finished everything submitted so far.
  void esperar_inactivo() const;

  const std::shared_ptr<detail::Instancia>& instance() const { return instance_; }
  const std::shared_ptr<detail::Adaptador>& adapter() const { return adapter_; }
  const std::shared_ptr<detail::Dispositivo>& device() const { return device_; }
  const std::shared_ptr<detail::Cola>& queue() const { return queue_; }

 private:
  friend struct HalAcceso;
  std::shared_ptr<detail::Instancia> instance_;
  std::shared_ptr<detail::Adaptador> adapter_;
  std::shared_ptr<detail::Dispositivo> device_;
  std::shared_ptr<detail::Cola> queue_;
};

// Installs the device-lost and uncaptured-error handling on a new device: clears the
// process-wide loss flag so that it describes this device.
void instalar_handler_errores(detail::Dispositivo& device);

}  // namespace quorbel_hal
