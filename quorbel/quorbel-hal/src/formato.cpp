/*
 * Names surface formats and modes, and chooses which of the offered ones to use. Environment words
 * are normalised and mapped to a present mode or a colour target; a choice is then the first entry
 * of a preference list that the surface offers. For a swapchain format, the requested target
 * selects the lists, the first offered format is the last resort, and a report compares the result
 * with the target's own list. The lists are constants, so the functions share no mutable state.
 */
#include "quorbel_hal/formato.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/palabras.hpp"

namespace quorbel_hal {

std::string nombre(Formato formato) {
  switch (formato) {
    case Formato::Rgba8Unorm: return "R8G8B8A8_UNORM";
    case Formato::Rgba8UnormSrgb: return "R8G8B8A8_SRGB";
    case Formato::Bgra8Unorm: return "B8G8R8A8_UNORM";
    case Formato::Bgra8UnormSrgb: return "B8G8R8A8_SRGB";
    case Formato::Rgb10a2Unorm: return "A2B10G10R10_UNORM_PACK32";
    case Formato::Rgba16Float: return "R16G16B16A16_SFLOAT";
  }
  // A value outside the enumerators keeps its number in the text, so a log can still identify it.
  return fmt::format("VkFormat({})", static_cast<std::uint32_t>(formato));
}

std::string_view nombre(PresentMode modo) {
  switch (modo) {
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
  }
  return "?";
}

std::string_view nombre(ObjetivoColor objetivo) {
  switch (objetivo) {
    case ObjetivoColor::Srgb8: return "srgb8";
    case ObjetivoColor::Rgb10: return "rgb10";
    case ObjetivoColor::Float16: return "float16";
  }
  return "?";
}

std::string_view nombre(AlphaMode modo) {
  switch (modo) {
    case AlphaMode::Opaque: return "Opaque";
    case AlphaMode::PreMultiplied: return "PreMultiplied";
    case AlphaMode::PostMultiplied: return "PostMultiplied";
    case AlphaMode::Inherit: return "Inherit";
  }
  return "?";
}

namespace {

template <class T>
bool ofrece(std::span<const T> lista, T valor) {
  return std::find(lista.begin(), lista.end(), valor) != lista.end();
}

// An unknown word gives the same empty result as an unset variable, without a warning, and the
// automatic choice applies.
std::optional<PresentMode> modo_pedido() {
  const auto valor = env::get("QUORBEL_PRESENT_MODE");
  if (!valor) return std::nullopt;
  const std::string w = palabra(*valor);
  if (w == "fifo" || w == "vsync") return PresentMode::Fifo;
  if (w == "fifo_relaxed" || w == "fiforelaxed") return PresentMode::FifoRelaxed;
  if (w == "mailbox") return PresentMode::Mailbox;
  if (w == "immediate" || w == "novsync") return PresentMode::Immediate;
  return std::nullopt;
}

constexpr Formato LISTA_8[] = {Formato::Bgra8Unorm, Formato::Rgba8Unorm};
constexpr Formato LISTA_10[] = {Formato::Rgb10a2Unorm};
constexpr Formato LISTA_F16[] = {Formato::Rgba16Float};

std::string lista_de_nombres(std::span<const Formato> formatos) {
  std::string texto = "[";
  for (std::size_t i = 0; i < formatos.size(); ++i) {
    if (i > 0) texto += ", ";
    texto += nombre(formatos[i]);
  }
  return texto + "]";
}

}  // namespace

PresentMode choose_present_mode(std::span<const PresentMode> ofrecidos) {
  if (const auto pedido = modo_pedido(); pedido && ofrece(ofrecidos, *pedido)) return *pedido;
  // Fifo is returned without looking for it in the list because Vulkan requires surfaces to
  // support it.
  return ofrece(ofrecidos, PresentMode::Mailbox) ? PresentMode::Mailbox : PresentMode::Fifo;
}

// Empty means nothing was asked for. An unrecognised word still counts as a request, for srgb8, so
// the caller goes on to write its report.
std::optional<ObjetivoColor> objetivo_pedido() {
  const auto valor = env::get("QUORBEL_COLOR");
  if (!valor) return std::nullopt;
  const std::string w = palabra(*valor);
  if (w.empty()) return std::nullopt;
  if (w == "8" || w == "srgb" || w == "srgb8") return ObjetivoColor::Srgb8;
  if (w == "10" || w == "10bit" || w == "rgb10") return ObjetivoColor::Rgb10;
  if (w == "f16" || w == "hdr" || w == "float16") return ObjetivoColor::Float16;
  aviso::escribir(fmt::format("quorbel-hal: QUORBEL_COLOR=«{}» no reconocido; uso srgb8", w));
  return ObjetivoColor::Srgb8;
}

// The formats that truly satisfy a target, without fallbacks; informe_formato uses this to tell a
// granted request from a degraded one. The spans point at namespace constants and stay valid.
std::span<const Formato> lista_propia(ObjetivoColor objetivo) {
  switch (objetivo) {
    case ObjetivoColor::Rgb10: return LISTA_10;
    case ObjetivoColor::Float16: return LISTA_F16;
    case ObjetivoColor::Srgb8: break;
  }
  return LISTA_8;
}

std::optional<Formato> elegir_formato(std::span<const Formato> ofrecidos, ObjetivoColor objetivo) {
  std::vector<std::span<const Formato>> listas;
  switch (objetivo) {
    // Falls back towards fewer bits: a Float16 request on a surface offering Rgb10a2Unorm and
    // Bgra8Unorm gets Rgb10a2Unorm, because the second list is tried before the third.
    case ObjetivoColor::Float16: listas = {LISTA_F16, LISTA_10, LISTA_8}; break;
    case ObjetivoColor::Rgb10: listas = {LISTA_10, LISTA_8}; break;
    case ObjetivoColor::Srgb8: listas = {LISTA_8}; break;
  }
  for (const auto& lista : listas) {
    for (Formato f : lista) {
      // The list's order decides, not the surface's: if both 8-bit formats are offered, Bgra8Unorm
      // wins even when it is listed last.
      if (ofrece(ofrecidos, f)) return f;
    }
  }
  return std::nullopt;
}

std::string informe_formato(ObjetivoColor objetivo, std::optional<Formato> elegido,
                            std::span<const Formato> ofrecidos) {
  if (!elegido) return fmt::format("QUORBEL_COLOR={}: la surface no ofrece ningún formato", nombre(objetivo));
  const auto propia = lista_propia(objetivo);
  if (ofrece(propia, *elegido)) return fmt::format("QUORBEL_COLOR={} concedido: {}", nombre(objetivo), nombre(*elegido));
  return fmt::format("QUORBEL_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}", nombre(objetivo),
                     nombre(*elegido), lista_de_nombres(propia), lista_de_nombres(ofrecidos));
}

std::optional<Formato> formato_de_swapchain(std::span<const Formato> ofrecidos, std::string_view etiqueta) {
  // Read once, so an unrecognised word warns once; the report is written only when a
  // target was asked for.
  const std::optional<ObjetivoColor> pedido = objetivo_pedido();
  const ObjetivoColor objetivo = pedido.value_or(ObjetivoColor::Srgb8);
  std::optional<Formato> elegido;
  // A surface offering formats outside the lists, such as Bgra8UnormSrgb alone, still gets its
  // first one. The result is empty only when nothing is offered.
  if (!ofrecidos.empty()) elegido = elegir_formato(ofrecidos, objetivo).value_or(ofrecidos.front());
  if (pedido) {
    aviso::escribir(fmt::format("quorbel-hal[{}]: {}", etiqueta, informe_formato(*pedido, elegido, ofrecidos)));
  }
  return elegido;
}

std::optional<AlphaMode> alpha_de_ventana(std::span<const AlphaMode> ofrecidos) {
  if (ofrecidos.empty()) return std::nullopt;
  return ofrecidos.front();
}

AlphaMode alpha_de_capa(std::span<const AlphaMode> ofrecidos) {
  // Modes that can carry transparency come first, premultiplied ahead of the rest. An opaque
  // result means none of these three was offered, or the list was empty.
  for (AlphaMode m : {AlphaMode::PreMultiplied, AlphaMode::PostMultiplied, AlphaMode::Inherit}) {
    if (ofrece(ofrecidos, m)) return m;
  }
  // Automatic is never among Vulkan's offered modes; it resolves to opaque.
  return ofrecidos.empty() ? AlphaMode::Opaque : ofrecidos.front();
}

}  // namespace quorbel_hal
