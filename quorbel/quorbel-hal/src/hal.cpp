// The GPU stack's set-up: switches, instance, adapter, device, limits and the error
// handling that stands in for WebGPU's callbacks.
//
// Sections: names and errors · error scopes and the validation messenger · switches ·
// limits · instance · adapter · device · Hal.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/depurar.hpp"
#include "quorbel_hal/palabras.hpp"
#include "quorbel_hal/ventana.hpp"
#include "vk.hpp"

namespace quorbel_hal {

// ---- names and errors ------------------------------------------------------

std::string nombre_resultado(VkResult r) {
  switch (r) {
// The macro derives the text from the enumerator itself, so a case and its name cannot drift
// apart. It is undefined right after the list.
#define Q_CASO(x) \
  case x:         \
    return #x;
    Q_CASO(VK_SUCCESS)
    Q_CASO(VK_NOT_READY)
    Q_CASO(VK_TIMEOUT)
    Q_CASO(VK_EVENT_SET)
    Q_CASO(VK_EVENT_RESET)
    Q_CASO(VK_INCOMPLETE)
    Q_CASO(VK_ERROR_OUT_OF_HOST_MEMORY)
    Q_CASO(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    Q_CASO(VK_ERROR_INITIALIZATION_FAILED)
    Q_CASO(VK_ERROR_DEVICE_LOST)
    Q_CASO(VK_ERROR_MEMORY_MAP_FAILED)
    Q_CASO(VK_ERROR_LAYER_NOT_PRESENT)
    Q_CASO(VK_ERROR_EXTENSION_NOT_PRESENT)
    Q_CASO(VK_ERROR_FEATURE_NOT_PRESENT)
    Q_CASO(VK_ERROR_INCOMPATIBLE_DRIVER)
    Q_CASO(VK_ERROR_TOO_MANY_OBJECTS)
    Q_CASO(VK_ERROR_FORMAT_NOT_SUPPORTED)
    Q_CASO(VK_ERROR_FRAGMENTED_POOL)
    Q_CASO(VK_ERROR_UNKNOWN)
    Q_CASO(VK_ERROR_OUT_OF_POOL_MEMORY)
    Q_CASO(VK_ERROR_SURFACE_LOST_KHR)
    Q_CASO(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    Q_CASO(VK_SUBOPTIMAL_KHR)
    Q_CASO(VK_ERROR_OUT_OF_DATE_KHR)
    Q_CASO(VK_ERROR_VALIDATION_FAILED_EXT)
#undef Q_CASO
    default:
      // Codes not listed, such as those of newer extensions, keep their numeric value in the
      // message.
      return fmt::format("VkResult({})", static_cast<int>(r));
  }
}

std::string_view to_string(DeviceType tipo) {
  switch (tipo) {
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
    case DeviceType::Other: break;
  }
  return "Other";
}

std::string to_string(const HalError& error) {
  switch (error.kind) {
    case HalError::Kind::NoAdapter: return "no GPU adapter available";
    case HalError::Kind::RequestDevice: return "request_device failed: " + error.text;
    case HalError::Kind::CreateSurface: return "create_surface failed: " + error.text;
  }
  return {};
}

// Unlike to_string, which appends the detail as it is, this quotes and escapes it: a text of abc
// gives RequestDevice("abc") here and "request_device failed: abc" there.
std::string depurar::forma(const HalError& error) {
  switch (error.kind) {
    case HalError::Kind::NoAdapter: return "NoAdapter";
    case HalError::Kind::RequestDevice: return depurar::etiqueta("RequestDevice", depurar::forma(error.text));
    case HalError::Kind::CreateSurface: return depurar::etiqueta("CreateSurface", depurar::forma(error.text));
  }
  return {};
}

namespace {
// Shared by the whole process: raised by informar_perdida and lowered by instalar_handler_errores
// once a new device exists. It is atomic so that any thread may poll it.
std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};
}  // namespace

bool device_perdido_global() { return DEVICE_PERDIDO_GLOBAL.load(); }

namespace detail {

void informar_perdida(Dispositivo& d, std::string_view razon, std::string_view mensaje) {
  // The exchange lets exactly one caller through, even when several threads see the loss together.
  // Later failures of the same device stay silent until its flag is reset.
  if (d.perdida_informada.exchange(true)) return;
  DEVICE_PERDIDO_GLOBAL.store(true);
  aviso::escribir(fmt::format("quorbel-hal: DEVICE PERDIDO ({}): {}", razon, mensaje));
}

// Vulkan gives errors negative codes and statuses zero or positive ones, so VK_INCOMPLETE or
// VK_SUBOPTIMAL_KHR also yields true. A caller that needs plain completion must compare with
// VK_SUCCESS itself. The device may be null, in which case a loss is not reported.
bool ok(VkResult r, Dispositivo* d, std::string_view operacion) {
  if (r == VK_ERROR_DEVICE_LOST && d != nullptr) {
    informar_perdida(*d, "Unknown", fmt::format("{} devolvió VK_ERROR_DEVICE_LOST", operacion));
  }
  return r >= 0;
}

// Picks a memory type in one pass. The first with both the required and the preferred flags wins
// at once; otherwise the first with the required flags is used. Suppose type 1 is host-visible,
// type 2 is also cached, and cached is preferred: the result is 2, or 1 if bits excludes type 2.
// It is empty when no allowed type meets the requirement.
std::optional<std::uint32_t> tipo_memoria(const Adaptador& a, std::uint32_t bits, VkMemoryPropertyFlags requeridas,
                                          VkMemoryPropertyFlags preferidas) {
  std::optional<std::uint32_t> aceptable;
  for (std::uint32_t i = 0; i < a.memoria.memoryTypeCount; ++i) {
    // Bit i of the mask allows type i. Vulkan has at most 32 memory types, so the shift stays
    // within the 32-bit value.
    if ((bits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags f = a.memoria.memoryTypes[i].propertyFlags;
    // Comparing with the full mask demands every required flag; testing for a non-zero result
    // would accept a type having just one of them.
    if ((f & requeridas) != requeridas) continue;
    if ((f & preferidas) == preferidas) return i;
    if (!aceptable) aceptable = i;
  }
  return aceptable;
}

// Runs one-off work on the device's queue with a pool, command buffer and fence made for this
// call, so it shares no command pool with frames being recorded. The result is true only if each
// step succeeded and the fence wait returned VK_SUCCESS.
bool ejecutar_y_esperar(Dispositivo& d, const std::function<void(VkCommandBuffer)>& grabar) {
  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool_info.queueFamilyIndex = d.familia;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (!ok(vkCreateCommandPool(d.device, &pool_info, nullptr, &pool), &d, "vkCreateCommandPool")) return false;

  bool hecho = false;
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  // Starts null so the shared cleanup can tell whether the fence was ever created.
  VkFence fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (ok(vkAllocateCommandBuffers(d.device, &alloc, &cb), &d, "vkAllocateCommandBuffers") &&
      ok(vkCreateFence(d.device, &fence_info, nullptr, &fence), &d, "vkCreateFence")) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (ok(vkBeginCommandBuffer(cb, &begin), &d, "vkBeginCommandBuffer")) {
      grabar(cb);
      VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &cb;
      // The short circuit keeps a command buffer whose recording failed from being submitted.
      hecho = ok(vkEndCommandBuffer(cb), &d, "vkEndCommandBuffer") &&
              ok(vkQueueSubmit(d.queue, 1, &submit, fence), &d, "vkQueueSubmit");
      // Creation-time work is small; five seconds are generous even for a software driver.
      hecho = hecho && vkWaitForFences(d.device, 1, &fence, VK_TRUE, 5'000'000'000ull) == VK_SUCCESS;
    }
  }
  if (fence != VK_NULL_HANDLE) vkDestroyFence(d.device, fence, nullptr);
  // Destroying the pool also frees the command buffer allocated from it, so that needs no call of
  // its own.
  vkDestroyCommandPool(d.device, pool, nullptr);
  return hecho;
}

}  // namespace detail

// ---- error scopes and the validation messenger ------------------------------

namespace {
// Innermost open scope of this thread. Being thread-local, a scope does not collect errors raised
// on other threads.
thread_local AmbitoErrores* AMBITO_ACTUAL = nullptr;
}  // namespace

// Scopes form a stack linked through anterior_. They must be destroyed on the thread that opened
// them and in reverse order, or AMBITO_ACTUAL would end up pointing at a scope that is gone.
AmbitoErrores::AmbitoErrores() : anterior_(AMBITO_ACTUAL) { AMBITO_ACTUAL = this; }
AmbitoErrores::~AmbitoErrores() { AMBITO_ACTUAL = anterior_; }

std::optional<std::string> AmbitoErrores::error() const {
  if (errores_.empty()) return std::nullopt;
  // Only the first error is reported, since later ones often follow from it.
  return errores_.front();
}

bool capturar_en_ambito(std::string_view mensaje) {
  // False tells the caller that nobody took the message, and mensajero then writes it to the log.
  if (AMBITO_ACTUAL == nullptr) return false;
  AMBITO_ACTUAL->errores_.emplace_back(mensaje);
  return true;
}

void avisar_error_no_capturado(std::string_view mensaje) {
  aviso::escribir(fmt::format("quorbel-hal: error Vulkan no capturado (no fatal, ignorado): {}", mensaje));
}

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL mensajero(VkDebugUtilsMessageSeverityFlagBitsEXT severidad,
                                         VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* datos, void*) {
  // The null checks come first because building a string_view from a null pointer is undefined
  // behaviour.
  const std::string_view texto = datos != nullptr && datos->pMessage != nullptr ? datos->pMessage : "";
  if ((severidad & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
    if (!capturar_en_ambito(texto)) avisar_error_no_capturado(texto);
  } else {
    // Warnings skip the scopes and go to the log, so they cannot turn a device request into a
    // failure; pedir_dispositivo fails on any error it finds in its scope.
    avisar_error_no_capturado(texto);
  }
  // Never abort the call: an error here is reported, not fatal.
  return VK_FALSE;
}

}  // namespace

// ---- switches ----------------------------------------------------------------

std::optional<Backends> backend_override() {
  const auto valor = env::get("QUORBEL_WGPU_BACKEND");
  if (!valor) return std::nullopt;
  const std::string w = palabra(*valor);
  if (w == "gl" || w == "gles" || w == "opengl" || w == "egl") return Backends::solo(Backend::Gl);
  if (w == "vulkan" || w == "vk") return Backends::solo(Backend::Vulkan);
  // Asking for "primary" differs from leaving the variable unset: both start with the same set,
  // but Hal::new_inner retries with all backends only when there is no override.
  if (w == "primary") return Backends::primary();
  if (w == "all") return Backends::all();
  aviso::escribir(fmt::format("quorbel-hal: QUORBEL_WGPU_BACKEND=«{}» no reconocido; uso el default (PRIMARY)", w));
  // An unrecognised word behaves like an unset variable, and so keeps that retry.
  return std::nullopt;
}

PowerPreference power_preference_override() {
  const auto valor = env::get("QUORBEL_WGPU_POWER");
  if (!valor) return PowerPreference::HighPerformance;
  const std::string w = palabra(*valor);
  if (w == "low" || w == "ahorro" || w == "integrada") return PowerPreference::LowPower;
  // High performance is the default as well, so an empty word is accepted here without a warning.
  if (w.empty() || w == "high" || w == "alto" || w == "discreta") return PowerPreference::HighPerformance;
  aviso::escribir(fmt::format("quorbel-hal: QUORBEL_WGPU_POWER=«{}» no reconocido; uso HighPerformance", w));
  return PowerPreference::HighPerformance;
}

MemoryHint resolver_memory_hint(DeviceType tipo_adaptador) {
  // The fallback follows the adapter: a CPU driver takes its memory from the host's RAM, so it
  // gets MemoryUsage, and other types get Performance. A recognised word in the variable overrides
  // this, so "perf" gives Performance even on a CPU adapter.
  const MemoryHint derivado = tipo_adaptador == DeviceType::Cpu ? MemoryHint::MemoryUsage : MemoryHint::Performance;
  const auto valor = env::get("QUORBEL_WGPU_MEM");
  if (!valor) return derivado;
  const std::string w = palabra(*valor);
  if (w == "low" || w == "min" || w == "ram" || w == "memoria") return MemoryHint::MemoryUsage;
  if (w == "perf" || w == "performance" || w == "velocidad") return MemoryHint::Performance;
  if (!w.empty()) aviso::escribir(fmt::format("quorbel-hal: QUORBEL_WGPU_MEM=«{}» no reconocido; autodetecto", w));
  return derivado;
}

// ---- limits --------------------------------------------------------------------

Limites limites_para(const LimitesAdaptador& adaptador) {
  // Fields not assigned below keep the defaults of Limites. What is requested is therefore those
  // defaults plus the adapter's own texture dimensions, with the 2D one rounded down.
  Limites l;
  l.max_texture_dimension_1d = adaptador.max_texture_dimension_1d;
  // Rounds down to a power of two: 16384 stays as it is, and 20000 becomes 16384. Zero stays zero.
  l.max_texture_dimension_2d = adaptador.max_texture_dimension_2d == 0 ? 0 : std::bit_floor(adaptador.max_texture_dimension_2d);
  l.max_texture_dimension_3d = adaptador.max_texture_dimension_3d;
  return l;
}

namespace {

// Pairs a limit's reported name with a pointer to its member, so one loop can fill or compare many
// fields. A 32-bit limit added to Limites needs a row in one of the tables, or limite_no_cumplido
// will not check it.
struct LimiteMax {
  const char* nombre;
  std::uint32_t Limites::*campo;
};
// Limits where more is better. The order of the rows decides which shortfall is reported when
// there are several.
constexpr LimiteMax LIMITES_MAXIMOS[] = {
    {"maxTextureDimension1D", &Limites::max_texture_dimension_1d},
    {"maxTextureDimension2D", &Limites::max_texture_dimension_2d},
    {"maxTextureDimension3D", &Limites::max_texture_dimension_3d},
    {"maxTextureArrayLayers", &Limites::max_texture_array_layers},
    {"maxBindGroups", &Limites::max_bind_groups},
    {"maxBindingsPerBindGroup", &Limites::max_bindings_per_bind_group},
    {"maxDynamicUniformBuffersPerPipelineLayout", &Limites::max_dynamic_uniform_buffers_per_pipeline_layout},
    {"maxDynamicStorageBuffersPerPipelineLayout", &Limites::max_dynamic_storage_buffers_per_pipeline_layout},
    {"maxSampledTexturesPerShaderStage", &Limites::max_sampled_textures_per_shader_stage},
    {"maxSamplersPerShaderStage", &Limites::max_samplers_per_shader_stage},
    {"maxStorageBuffersPerShaderStage", &Limites::max_storage_buffers_per_shader_stage},
    {"maxStorageTexturesPerShaderStage", &Limites::max_storage_textures_per_shader_stage},
    {"maxUniformBuffersPerShaderStage", &Limites::max_uniform_buffers_per_shader_stage},
    {"maxUniformBufferBindingSize", &Limites::max_uniform_buffer_binding_size},
    {"maxStorageBufferBindingSize", &Limites::max_storage_buffer_binding_size},
    {"maxVertexBuffers", &Limites::max_vertex_buffers},
    {"maxVertexAttributes", &Limites::max_vertex_attributes},
    {"maxVertexBufferArrayStride", &Limites::max_vertex_buffer_array_stride},
    {"maxInterStageShaderVariables", &Limites::max_inter_stage_shader_variables},
    {"maxColorAttachments", &Limites::max_color_attachments},
    {"maxColorAttachmentBytesPerSample", &Limites::max_color_attachment_bytes_per_sample},
    {"maxComputeWorkgroupStorageSize", &Limites::max_compute_workgroup_storage_size},
    {"maxComputeInvocationsPerWorkgroup", &Limites::max_compute_invocations_per_workgroup},
    {"maxComputeWorkgroupSizeX", &Limites::max_compute_workgroup_size_x},
    {"maxComputeWorkgroupSizeY", &Limites::max_compute_workgroup_size_y},
    {"maxComputeWorkgroupSizeZ", &Limites::max_compute_workgroup_size_z},
    {"maxComputeWorkgroupsPerDimension", &Limites::max_compute_workgroups_per_dimension},
    {"maxBindingArrayElementsPerShaderStage", &Limites::max_binding_array_elements_per_shader_stage},
    {"maxPushConstantSize", &Limites::max_push_constant_size},
    {"maxNonSamplerBindings", &Limites::max_non_sampler_bindings},
};
// Alignments: the device may not demand more than is requested.
constexpr LimiteMax ALINEACIONES[] = {
    {"minUniformBufferOffsetAlignment", &Limites::min_uniform_buffer_offset_alignment},
    {"minStorageBufferOffsetAlignment", &Limites::min_storage_buffer_offset_alignment},
};

// Every field at its most permissive value; the adapter's known ones overwrite it.
Limites sin_limite() {
  Limites l;
  for (const auto& m : LIMITES_MAXIMOS) l.*m.campo = std::numeric_limits<std::uint32_t>::max();
  // Alignments run the other way: the smallest is the most permissive, so 1 here plays the part
  // the maximum plays above.
  for (const auto& m : ALINEACIONES) l.*m.campo = 1;
  l.max_buffer_size = std::numeric_limits<std::uint64_t>::max();
  return l;
}

// Translates Vulkan's limits into the names used here. Fields with no assignment below, such as
// max_bindings_per_bind_group and max_buffer_size, stay at the permissive value from sin_limite
// and so cannot fail the later comparison.
LimitesAdaptador limites_de(const VkPhysicalDeviceLimits& v) {
  LimitesAdaptador a;
  a.max_texture_dimension_1d = v.maxImageDimension1D;
  a.max_texture_dimension_2d = v.maxImageDimension2D;
  a.max_texture_dimension_3d = v.maxImageDimension3D;
  Limites& o = a.ofrecidos = sin_limite();
  o.max_texture_dimension_1d = v.maxImageDimension1D;
  o.max_texture_dimension_2d = v.maxImageDimension2D;
  o.max_texture_dimension_3d = v.maxImageDimension3D;
  o.max_texture_array_layers = v.maxImageArrayLayers;
  o.max_bind_groups = v.maxBoundDescriptorSets;
  o.max_dynamic_uniform_buffers_per_pipeline_layout = v.maxDescriptorSetUniformBuffersDynamic;
  o.max_dynamic_storage_buffers_per_pipeline_layout = v.maxDescriptorSetStorageBuffersDynamic;
  o.max_sampled_textures_per_shader_stage = v.maxPerStageDescriptorSampledImages;
  o.max_samplers_per_shader_stage = v.maxPerStageDescriptorSamplers;
  o.max_storage_buffers_per_shader_stage = v.maxPerStageDescriptorStorageBuffers;
  o.max_storage_textures_per_shader_stage = v.maxPerStageDescriptorStorageImages;
  o.max_uniform_buffers_per_shader_stage = v.maxPerStageDescriptorUniformBuffers;
  o.max_uniform_buffer_binding_size = v.maxUniformBufferRange;
  o.max_storage_buffer_binding_size = v.maxStorageBufferRange;
  o.max_vertex_buffers = v.maxVertexInputBindings;
  o.max_vertex_attributes = v.maxVertexInputAttributes;
  o.max_vertex_buffer_array_stride = v.maxVertexInputBindingStride;
  // Vulkan counts scalar components while the limit counts variables of up to four, so 128
  // components become 32 variables.
  o.max_inter_stage_shader_variables = v.maxVertexOutputComponents / 4;
  o.max_color_attachments = v.maxColorAttachments;
  o.max_compute_workgroup_storage_size = v.maxComputeSharedMemorySize;
  o.max_compute_invocations_per_workgroup = v.maxComputeWorkGroupInvocations;
  o.max_compute_workgroup_size_x = v.maxComputeWorkGroupSize[0];
  o.max_compute_workgroup_size_y = v.maxComputeWorkGroupSize[1];
  o.max_compute_workgroup_size_z = v.maxComputeWorkGroupSize[2];
  // One number has to hold for all three axes, so the smallest is taken: 65535, 65535 and 1024
  // would give 1024.
  o.max_compute_workgroups_per_dimension =
      std::min({v.maxComputeWorkGroupCount[0], v.maxComputeWorkGroupCount[1], v.maxComputeWorkGroupCount[2]});
  o.max_push_constant_size = v.maxPushConstantsSize;
  o.min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(v.minUniformBufferOffsetAlignment);
  o.min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(v.minStorageBufferOffsetAlignment);
  return a;
}

}  // namespace

// Returns a description of the first limit that cannot be met, or nothing if all can. Equal values
// pass.
std::optional<std::string> limite_no_cumplido(const Limites& pedido, const Limites& ofrecido) {
  for (const auto& m : LIMITES_MAXIMOS) {
    if (pedido.*m.campo > ofrecido.*m.campo) {
      return fmt::format("{}: pedido {}, ofrece {}", m.nombre, pedido.*m.campo, ofrecido.*m.campo);
    }
  }
  for (const auto& m : ALINEACIONES) {
    // The comparison is reversed for alignments: requesting 256 from a device that needs 64 is
    // fine, while requesting 64 from one that needs 256 is reported.
    if (pedido.*m.campo < ofrecido.*m.campo) {
      return fmt::format("{}: pedido {}, ofrece {}", m.nombre, pedido.*m.campo, ofrecido.*m.campo);
    }
  }
  // Handled apart because the field is 64 bits wide and the tables hold pointers to 32-bit
  // members.
  if (pedido.max_buffer_size > ofrecido.max_buffer_size) {
    return fmt::format("maxBufferSize: pedido {}, ofrece {}", pedido.max_buffer_size, ofrecido.max_buffer_size);
  }
  return std::nullopt;
}

// ---- instance ------------------------------------------------------------------

namespace detail {

namespace {
// Declared ahead because the destructor below needs it before its definition.
VkInstance instancia_residente();
}  // namespace

Instancia::~Instancia() {
  // Covers a set without Vulkan and a failed creation, both of which leave the handle null. The
  // resident instance is therefore made only when a real one is being destroyed.
  if (instance == VK_NULL_HANDLE) return;
  (void)instancia_residente();
  // The messenger is a child of the instance, so it has to be destroyed first. Its function
  // belongs to an extension and is looked up through the instance.
  if (messenger != VK_NULL_HANDLE) {
    auto destruir = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destruir != nullptr) destruir(instance, messenger, nullptr);
  }
  vkDestroyInstance(instance, nullptr);
}

namespace {

bool hay_capa(const char* nombre) {
  std::uint32_t n = 0;
  if (vkEnumerateInstanceLayerProperties(&n, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> capas(n);
  // A positive VK_INCOMPLETE is accepted here, since layers may appear between the two calls. The
  // entries already written are usable, and the resize then trims the vector to the count actually
  // returned.
  if (vkEnumerateInstanceLayerProperties(&n, capas.data()) < 0) return false;
  capas.resize(n);
  return std::any_of(capas.begin(), capas.end(), [&](const auto& c) { return std::strcmp(c.layerName, nombre) == 0; });
}

// A null name asks for what the loader and the drivers offer; a layer's name asks for what that
// layer adds. Errors yield an empty list, so callers see them as extensions that are not
// available.
std::vector<std::string> extensiones_de_instancia(const char* capa) {
  // Each call makes the loader read every driver's manifest again: one call with room
  // for what a loader usually offers, a second only when that was not enough.
  std::uint32_t n = 64;
  std::vector<VkExtensionProperties> ext(n);
  VkResult r = vkEnumerateInstanceExtensionProperties(capa, &n, ext.data());
  if (r == VK_INCOMPLETE) {
    // After VK_INCOMPLETE, n holds the number written, 64, and not the total. The call with a null
    // array is what obtains the real count.
    if (vkEnumerateInstanceExtensionProperties(capa, &n, nullptr) != VK_SUCCESS) return {};
    ext.resize(n);
    r = vkEnumerateInstanceExtensionProperties(capa, &n, ext.data());
  }
  // Only negative codes discard the list. Should it grow again before the second read, the part
  // that was read is kept.
  if (r < 0) return {};
  ext.resize(n);
  std::vector<std::string> nombres;
  for (const auto& e : ext) nombres.emplace_back(e.extensionName);
  return nombres;
}

constexpr const char* VALIDACION = "VK_LAYER_KHRONOS_validation";

// The loader unloads the drivers with the last instance, and loads them again with the
// next: a rebuild after a device loss would reload the whole driver (for lavapipe,
// LLVM), and what a driver keeps in its own globals would be torn down under whoever
// still refers to it. One bare instance, never destroyed, keeps them resident for the
// life of the process. It is made when the first instance is destroyed, while that one
// still holds the drivers, instead of before the window's own at start-up.
VkInstance instancia_residente() {
  // A function-local static is initialised once, even if several threads arrive together. A failed
  // creation is remembered as null too and is not tried again.
  static const VkInstance RESIDENTE = [] {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    VkInstance i = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &i) != VK_SUCCESS) i = VK_NULL_HANDLE;
    return i;
  }();
  return RESIDENTE;
}

}  // namespace

std::shared_ptr<Instancia> instancia(Backends backends) {
  auto inst = std::make_shared<Instancia>();
  inst->backends = backends;
  // No other backend exists here: a set without Vulkan finds no adapter.
  if (!backends.tiene(Backend::Vulkan)) return inst;

  const std::vector<std::string> disponibles = extensiones_de_instancia(nullptr);
  // Searches only the list obtained without a layer; extensions that the validation layer brings
  // are checked separately below.
  auto hay = [&](std::string_view e) { return std::find(disponibles.begin(), disponibles.end(), e) != disponibles.end(); };
  std::vector<const char*> extensiones;
  // The X11 surfaces the loader offers (the program runs on X11): the windows come
  // later, from SDL, which uses either.
  for (const char* e : {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface", "VK_KHR_xcb_surface"}) {
    if (hay(e)) extensiones.push_back(e);
  }
  // Records whether Xlib surfaces are available, which is also the condition under which the loop
  // above enabled them.
  inst->xlib = hay("VK_KHR_xlib_surface");

  std::vector<const char*> capas;
  const bool validacion = con_capa_de_validacion();
  if (validacion) {
    capas.push_back(VALIDACION);
    const auto de_capa = extensiones_de_instancia(VALIDACION);
    // Debug messages can come from the loader or from the validation layer itself, so both lists
    // are checked. Requesting an extension that neither offers would make vkCreateInstance fail.
    if (hay(VK_EXT_DEBUG_UTILS_EXTENSION_NAME) ||
        std::find(de_capa.begin(), de_capa.end(), VK_EXT_DEBUG_UTILS_EXTENSION_NAME) != de_capa.end()) {
      extensiones.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
  }
  // Derived from the extensions really requested, so the messenger structure is chained and its
  // functions looked up only when the extension is enabled.
  const bool con_mensajero =
      std::find_if(extensiones.begin(), extensiones.end(), [](const char* e) {
        return std::strcmp(e, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0;
      }) != extensiones.end();

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "quorbel";
  app.pEngineName = "quorbel-hal";
  app.apiVersion = VK_API_VERSION_1_1;

  VkDebugUtilsMessengerCreateInfoEXT mensajes{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  // Errors and warnings are delivered, and informational and verbose messages are left out. The
  // handler then treats the two severities differently.
  mensajes.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  mensajes.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  mensajes.pfnUserCallback = mensajero;

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensiones.size());
  info.ppEnabledExtensionNames = extensiones.data();
  info.enabledLayerCount = static_cast<std::uint32_t>(capas.size());
  info.ppEnabledLayerNames = capas.data();
  // Messages of vkCreateInstance itself reach the same handler.
  if (con_mensajero) info.pNext = &mensajes;

  // Like an instance of WebGPU, this never fails: without a driver there is simply
  // no adapter.
  if (vkCreateInstance(&info, nullptr, &inst->instance) != VK_SUCCESS) {
    // Makes the failure explicit: the destructor returns early on a null handle, and
    // pedir_adaptador answers that there is no adapter.
    inst->instance = VK_NULL_HANDLE;
    return inst;
  }
  // The structure chained above serves only the creation and destruction of the instance. Messages
  // from the calls in between need this messenger object.
  if (con_mensajero) {
    auto crear = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(inst->instance, "vkCreateDebugUtilsMessengerEXT"));
    if (crear != nullptr && crear(inst->instance, &mensajes, nullptr, &inst->messenger) != VK_SUCCESS) {
      // Losing the messenger costs only its messages. The instance stays usable, and the null
      // handle tells the destructor to skip it.
      inst->messenger = VK_NULL_HANDLE;
    }
  }
  return inst;
}

// ---- adapter -------------------------------------------------------------------

namespace {

DeviceType tipo_de(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

// Lower is preferred.
int rango(DeviceType t, PowerPreference p) {
  // The preference swaps only the first two places: with LowPower an integrated GPU ranks 0 and a
  // discrete one 1. A CPU driver ranks behind every other type under either preference, so it is
  // chosen only when no other adapter qualifies.
  switch (t) {
    case DeviceType::DiscreteGpu: return p == PowerPreference::HighPerformance ? 0 : 1;
    case DeviceType::IntegratedGpu: return p == PowerPreference::HighPerformance ? 1 : 0;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Other: return 3;
    case DeviceType::Cpu: return 4;
  }
  return 5;
}

// Any failure to enumerate counts as the extension being absent, so the caller avoids requesting
// something unconfirmed.
bool tiene_extension(VkPhysicalDevice f, const char* nombre) {
  std::uint32_t n = 0;
  if (vkEnumerateDeviceExtensionProperties(f, nullptr, &n, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> ext(n);
  if (vkEnumerateDeviceExtensionProperties(f, nullptr, &n, ext.data()) < 0) return false;
  ext.resize(n);
  return std::any_of(ext.begin(), ext.end(),
                     [nombre](const auto& e) { return std::strcmp(e.extensionName, nombre) == 0; });
}

bool tiene_swapchain(VkPhysicalDevice f) {
  return tiene_extension(f, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
}

// A graphics family, presenting to `surface` when given.
std::optional<std::uint32_t> familia_grafica(VkPhysicalDevice f, VkSurfaceKHR surface) {
  std::uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(f, &n, nullptr);
  std::vector<VkQueueFamilyProperties> familias(n);
  vkGetPhysicalDeviceQueueFamilyProperties(f, &n, familias.data());
  for (std::uint32_t i = 0; i < n; ++i) {
    // One family must do both jobs: a graphics family that cannot present to the surface is passed
    // over, as the device is created with a single queue.
    if ((familias[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0 || familias[i].queueCount == 0) continue;
    if (surface != VK_NULL_HANDLE) {
      VkBool32 presenta = VK_FALSE;
      // A failed query counts as no support, the same as a negative answer.
      if (vkGetPhysicalDeviceSurfaceSupportKHR(f, i, surface, &presenta) != VK_SUCCESS || !presenta) continue;
    }
    return i;
  }
  return std::nullopt;
}

}  // namespace

// Chooses among devices that have the swapchain extension and a suitable queue family. The surface
// may be null, and then presentation is not checked. A null result covers a missing instance, no
// devices and no device that qualifies, which the caller reports as one error.
std::shared_ptr<Adaptador> pedir_adaptador(const std::shared_ptr<Instancia>& inst, PowerPreference power,
                                           VkSurfaceKHR surface) {
  if (inst->instance == VK_NULL_HANDLE) return nullptr;
  std::uint32_t n = 0;
  if (vkEnumeratePhysicalDevices(inst->instance, &n, nullptr) != VK_SUCCESS || n == 0) return nullptr;
  std::vector<VkPhysicalDevice> fisicos(n);
  if (vkEnumeratePhysicalDevices(inst->instance, &n, fisicos.data()) < 0) return nullptr;
  fisicos.resize(n);

  std::shared_ptr<Adaptador> mejor;
  int mejor_rango = 0;
  for (VkPhysicalDevice f : fisicos) {
    // Applies without a window too, because pedir_dispositivo enables the swapchain extension
    // unconditionally.
    if (!tiene_swapchain(f)) continue;
    const auto familia = familia_grafica(f, surface);
    if (!familia) continue;
    auto a = std::make_shared<Adaptador>();
    a->instancia = inst;
    a->fisico = f;
    a->familia = *familia;
    vkGetPhysicalDeviceProperties(f, &a->props);
    vkGetPhysicalDeviceMemoryProperties(f, &a->memoria);
    a->info.nombre = a->props.deviceName;
    a->info.tipo = tipo_de(a->props.deviceType);
    a->info.backend = Backend::Vulkan;
    // Ranks are compared below with a strict less-than, so of two discrete GPUs the one enumerated
    // first is kept.
    const int r = rango(a->info.tipo, power);
    // Equal ranks keep the driver's order.
    if (!mejor || r < mejor_rango) {
      mejor = std::move(a);
      mejor_rango = r;
    }
  }
  return mejor;
}

// ---- device --------------------------------------------------------------------

Dispositivo::~Dispositivo() {
  if (device == VK_NULL_HANDLE) return;
  // Vulkan requires a device's queues to be idle before it is destroyed, so pending work is waited
  // for here.
  vkDeviceWaitIdle(device);
  vkDestroyDevice(device, nullptr);
}

std::expected<std::shared_ptr<Dispositivo>, HalError> pedir_dispositivo(const std::shared_ptr<Adaptador>& a) {
  const LimitesAdaptador del_adaptador = limites_de(a->props.limits);
  const Limites pedidos = limites_para(del_adaptador);
  const MemoryHint hint = resolver_memory_hint(a->info.tipo);
  // Vulkan's device creation takes no list of requested limits, so this comparison is where they
  // are enforced. It also names the limit that fell short, which a bare result code could not do.
  if (auto falta = limite_no_cumplido(pedidos, del_adaptador.ofrecidos)) {
    return std::unexpected(HalError{HalError::Kind::RequestDevice, "límite no disponible: " + *falta});
  }

  // The priority and the extension vector are only pointed to by the creation structures, so they
  // have to live until vkCreateDevice returns.
  const float prioridad = 1.0f;
  VkDeviceQueueCreateInfo cola{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  cola.queueFamilyIndex = a->familia;
  cola.queueCount = 1;
  cola.pQueuePriorities = &prioridad;
  std::vector<const char*> extensiones{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  // Only a software driver's device memory is host memory the X server can share.
  const bool memoria_del_anfitrion = a->props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
                                     tiene_extension(a->fisico, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  if (memoria_del_anfitrion) extensiones.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &cola;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensiones.size());
  info.ppEnabledExtensionNames = extensiones.data();

  auto d = std::make_shared<Dispositivo>();
  d->adaptador = a;
  d->familia = a->familia;
  d->limites = pedidos;
  d->memory_hint = hint;
  // Collects validation errors raised on this thread while the device is created, so they become
  // the result of this call instead of log lines.
  AmbitoErrores ambito;
  const VkResult r = vkCreateDevice(a->fisico, &info, nullptr, &d->device);
  if (r != VK_SUCCESS) {
    // The destructor of Dispositivo tests this handle, so a failed creation leaves it null.
    d->device = VK_NULL_HANDLE;
    return std::unexpected(HalError{HalError::Kind::RequestDevice, nombre_resultado(r)});
  }
  // A device can be created and still have drawn a validation error. That counts as failure, and
  // returning releases d, whose destructor destroys the device.
  if (auto e = ambito.error()) return std::unexpected(HalError{HalError::Kind::RequestDevice, *e});
  // Index 0 is the single queue requested above.
  vkGetDeviceQueue(d->device, d->familia, 0, &d->queue);
  if (memoria_del_anfitrion) {
    // The function belongs to the extension, so it is fetched from the device, and only when the
    // extension was enabled.
    d->propiedades_de_puntero = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
        vkGetDeviceProcAddr(d->device, "vkGetMemoryHostPointerPropertiesEXT"));
    VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &host;
    vkGetPhysicalDeviceProperties2(a->fisico, &props);
    // Host pointers, and the sizes imported with them, must be multiples of this value, which the
    // driver decides.
    d->alineacion_anfitrion = host.minImportedHostPointerAlignment;
    // Turned on only if the function was found, so code that sees it set can call the pointer.
    d->memoria_del_anfitrion = d->propiedades_de_puntero != nullptr;
  }
  // Left until creation has succeeded, so a failed rebuild after a loss keeps
  // device_perdido_global true.
  instalar_handler_errores(*d);
  return d;
}

}  // namespace detail

bool con_capa_de_validacion() {
  // Debug builds only: in the shipped program the layer would cost start-up time and
  // memory for messages nobody reads.
#ifdef NDEBUG
  constexpr bool DEPURACION = false;
#else
  constexpr bool DEPURACION = true;
#endif
  // In release builds the constant is false and the short circuit avoids enumerating the layers at
  // all.
  return DEPURACION && detail::hay_capa(detail::VALIDACION);
}

void instalar_handler_errores(detail::Dispositivo& device) {
  // Starts a new device with a clean state: the process flag goes down, and the device's own flag
  // lets its first loss be reported again.
  DEVICE_PERDIDO_GLOBAL.store(false);
  // The device-lost report is `detail::informar_perdida`, reached from every checked
  // call; the uncaptured errors are the instance's validation messenger.
  device.perdida_informada.store(false);
}

// ---- Hal -------------------------------------------------------------------------

std::expected<Hal, HalError> Hal::new_inner(const VentanaNativa* compatible) {
  // Builds the stack in dependency order: instance, optional surface, adapter, device. Each
  // failure ends it with its own error kind. The surfaces made here serve only to choose an
  // adapter that can present, and are destroyed on return.
  const PowerPreference power = power_preference_override();
  const std::optional<Backends> override = backend_override();

  // A compatible window needs a native surface on each instance tried.
  struct SurfaceTemporal {
    // Holding the instance keeps it alive until the destructor body has destroyed the surface,
    // because members are released after that body runs.
    std::shared_ptr<detail::Instancia> inst;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    ~SurfaceTemporal() {
      if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(inst->instance, surface, nullptr);
    }
  };
  auto intentar = [&](Backends backends, SurfaceTemporal& temporal)
      -> std::expected<std::pair<std::shared_ptr<detail::Instancia>, std::shared_ptr<detail::Adaptador>>, HalError> {
    auto inst = detail::instancia(backends);
    temporal.inst = inst;
    // Without an instance no surface is attempted, so a machine lacking a driver ends as NoAdapter
    // and not as CreateSurface.
    if (compatible != nullptr && inst->instance != VK_NULL_HANDLE) {
      auto s = compatible->crear_vk_surface(inst->instance);
      if (!s) return std::unexpected(HalError{HalError::Kind::CreateSurface, s.error()});
      temporal.surface = reinterpret_cast<VkSurfaceKHR>(*s);
    }
    return std::pair{inst, detail::pedir_adaptador(inst, power, temporal.surface)};
  };

  SurfaceTemporal primera;
  auto intento = intentar(override.value_or(Backends::primary()), primera);
  if (!intento) return std::unexpected(intento.error());
  auto [inst, adaptador] = *intento;
  // Declared outside the block so that its surface lasts until the function returns, past the
  // creation of the device.
  SurfaceTemporal segunda;
  // An explicit choice is respected even if it finds nothing: with QUORBEL_WGPU_BACKEND=gl the set
  // lacks Vulkan, no adapter appears, and NoAdapter is returned without a second attempt.
  if (!adaptador && !override) {
    auto otro = intentar(Backends::all(), segunda);
    if (!otro) return std::unexpected(otro.error());
    std::tie(inst, adaptador) = *otro;
  }
  if (!adaptador) return std::unexpected(HalError{HalError::Kind::NoAdapter, {}});

  auto dispositivo = detail::pedir_dispositivo(adaptador);
  if (!dispositivo) return std::unexpected(dispositivo.error());
  return HalAcceso::armar(std::move(inst), std::move(adaptador), std::move(*dispositivo));
}

InfoAdaptador Hal::info() const { return adapter_ ? adapter_->info : InfoAdaptador{}; }

const Limites& Hal::limites() const {
  // Stands in for an empty Hal, so the returned reference has something lasting to point at. With
  // a device, the reference is into that device and must not outlive it.
  static const Limites ninguno;
  return device_ ? device_->limites : ninguno;
}

MemoryHint Hal::memory_hint() const { return device_ ? device_->memory_hint : MemoryHint::Performance; }

void Hal::esperar_inactivo() const {
  // Does nothing without a device. The result is discarded, but passing it through ok still
  // reports a lost device.
  if (device_) detail::ok(vkDeviceWaitIdle(device_->device), device_.get(), "vkDeviceWaitIdle");
}

}  // namespace quorbel_hal
