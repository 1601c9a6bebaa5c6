#pragma once
// Choosing a swapchain's colour format and present mode from what a surface offers.
//
// Pure functions of the offered lists and the switches QUORBEL_COLOR and
// QUORBEL_PRESENT_MODE (read at each call; a surface calls them once, at creation).
// Formats carry their Vulkan numbers and are named as Vulkan names them, without the
// "VK_FORMAT_" prefix.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel_hal {

// A Vulkan format (VkFormat value). The named ones are those the choice knows.
enum class Formato : std::uint32_t {
  Rgba8Unorm = 37,      // R8G8B8A8_UNORM (WebGPU rgba8unorm)
  Rgba8UnormSrgb = 43,  // R8G8B8A8_SRGB
  Bgra8Unorm = 44,      // B8G8R8A8_UNORM (bgra8unorm)
  Bgra8UnormSrgb = 50,  // B8G8R8A8_SRGB
  Rgb10a2Unorm = 64,    // A2B10G10R10_UNORM_PACK32 (rgb10a2unorm)
  Rgba16Float = 97,     // R16G16B16A16_SFLOAT (rgba16float)
};
// "B8G8R8A8_UNORM", …; an unknown value as "VkFormat(<n>)".
std::string nombre(Formato formato);

// Vulkan's present modes, with their VkPresentModeKHR values.
enum class PresentMode : std::uint32_t { Immediate = 0, Mailbox = 1, Fifo = 2, FifoRelaxed = 3 };
std::string_view nombre(PresentMode modo);  // "Immediate", "Mailbox", "Fifo", "FifoRelaxed"

// QUORBEL_PRESENT_MODE's mode when offered; else mailbox when offered, else fifo. No warning.
PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos);

enum class ObjetivoColor : std::uint8_t { Srgb8, Rgb10, Float16 };
std::string_view nombre(ObjetivoColor objetivo);  // "srgb8", "rgb10", "float16"

// QUORBEL_COLOR's target; none when unset or empty; an unrecognised word warns and
// gives Srgb8.
std::optional<ObjetivoColor> objetivo_pedido();
// The target's own preference list (8-bit: bgra8unorm, rgba8unorm; …).
std::span<const Formato> lista_propia(ObjetivoColor objetivo);
// The first format of the target's lists that is offered, walking them in order.
std::optional<Formato> elegir_formato(std::span<const Formato> ofrecidos, ObjetivoColor objetivo);
// The report of a choice: granted, degraded or nothing offered.
std::string informe_formato(ObjetivoColor objetivo, std::optional<Formato> elegido,
                            std::span<const Formato> ofrecidos);
// The swapchain format for a surface: the walk for the requested target (Srgb8 without
// one), else the first offered; none when nothing is offered. When QUORBEL_COLOR names
// a target, writes "quorbel-hal[<etiqueta>]: <informe>".
std::optional<Formato> formato_de_swapchain(std::span<const Formato> ofrecidos, std::string_view etiqueta);

// Alpha modes, in Vulkan's bit order (VkCompositeAlphaFlagBitsKHR).
enum class AlphaMode : std::uint32_t { Opaque = 1, PreMultiplied = 2, PostMultiplied = 4, Inherit = 8 };
std::string_view nombre(AlphaMode modo);
// Window surfaces: the first offered. Raw surfaces: premultiplied, postmultiplied,
// inherit, automatic (opaque) by preference, else the first offered; automatic when
// nothing is offered.
std::optional<AlphaMode> alpha_de_ventana(std::span<const AlphaMode> ofrecidos);
AlphaMode alpha_de_capa(std::span<const AlphaMode> ofrecidos);

}  // namespace quorbel_hal
