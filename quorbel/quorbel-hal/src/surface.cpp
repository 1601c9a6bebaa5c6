// Window and raw surfaces over the swapchain core: acquisition with its recovery,
// resizing, presenting, the rebuild after a device loss and the loss simulation.

#include "quorbel_hal/surface.hpp"

#include <fmt/format.h>

#include <charconv>

#include "cadena.hpp"
#include "env/env.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/depurar.hpp"
#include "unicode/unicode.hpp"
#include "xlib.hpp"

namespace quorbel_hal {

// Only Other prints error.text; adquirir fills that text for no other kind, so nothing from it is
// lost here.
std::string to_string(const SurfaceError& error) {
  switch (error.kind) {
    case SurfaceError::Kind::Lost: return "surface lost";
    case SurfaceError::Kind::Outdated: return "surface outdated";
    case SurfaceError::Kind::OutOfMemory: return "surface out of memory";
    case SurfaceError::Kind::Timeout: return "surface timeout";
    case SurfaceError::Kind::Occluded: return "ventana tapada (no es falla: saltear el cuadro)";
    case SurfaceError::Kind::DeviceLost: return "device lost (full GPU-stack rebuild required)";
    case SurfaceError::Kind::Other: return "surface error: " + error.text;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new kind lacks its case.
  return {};
}

// Gives the bare enumerator name, and for Other a label wrapped around the debug form of its text.
std::string depurar::forma(const SurfaceError& error) {
  switch (error.kind) {
    case SurfaceError::Kind::Lost: return "Lost";
    case SurfaceError::Kind::Outdated: return "Outdated";
    case SurfaceError::Kind::OutOfMemory: return "OutOfMemory";
    case SurfaceError::Kind::Timeout: return "Timeout";
    case SurfaceError::Kind::Occluded: return "Occluded";
    case SurfaceError::Kind::DeviceLost: return "DeviceLost";
    case SurfaceError::Kind::Other: return depurar::etiqueta("Other", depurar::forma(error.text));
  }
  return {};
}

// ---- loss simulation ---------------------------------------------------------------

std::optional<std::uint64_t> periodo_simulacion(std::optional<std::string_view> valor) {
  // No value means no simulation, and so does a bad one: " +3 " gives 3, while "", "+", "-2", "3x"
  // and "0" all give nullopt.
  if (!valor) return std::nullopt;
  std::string_view s = unicode::trim_white_space(*valor);
  // std::from_chars takes no leading plus, so one is dropped here; in "++3" the second one remains
  // and the digit check refuses it.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  auto [fin, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  // A run of digits can still overflow: 18446744073709551616 is one past the 64-bit maximum and is
  // refused. Zero is refused because tick takes the count modulo the period.
  if (error != std::errc() || fin != s.data() + s.size() || n == 0) return std::nullopt;
  return n;
}

bool SimulacionPerdida::tick() {
  if (!periodo_) return false;
  // fetch_add returns the count before this call, hence the + 1. From a count of 0 and a period of
  // 3, the calls 3, 6 and 9 return true.
  return (cuenta_.fetch_add(1) + 1) % *periodo_ == 0;
}

bool simulate_device_loss_trip() {
  // A function static: the variable is read once, at the first call, and later changes to it have
  // no effect. Window and raw surfaces share this one counter, so with period 3 the trip comes at
  // the third acquisition counted over all of them.
  static SimulacionPerdida simulacion(periodo_simulacion(env::get("QUORBEL_SIMULATE_DEVICE_LOSS")));
  return simulacion.tick();
}

namespace {

using detail::Cadena;
using detail::Respuesta;

SurfaceError de(SurfaceError::Kind k, std::string texto = {}) { return SurfaceError{k, std::move(texto)}; }

// What a second answer after a recovery may be: whatever the driver says, or only a
// frame, every other answer a loss (raw surfaces).
enum class AfterRecovery : std::uint8_t { AnyAnswer, OnlyFrame };

// Acquisition with the recovery of an outdated or lost swapchain. `recrear` replaces
// the native surface and configures it.
std::expected<Frame, SurfaceError> adquirir(Cadena& c, std::string_view quien,
                                            const std::function<std::expected<void, std::string>()>& recrear,
                                            AfterRecovery after_recovery) {
  // Filled by the first attempt and reused for the second. Outdated and Lost are handled inside
  // this function and never reach the caller as such.
  Cadena::Intento intento;
  if (c.abandonado) {
    // A dropped frame still holds its image: a fresh swapchain releases it.
    if (c.configurar(c.config)) {
      // The new swapchain may have another size, so the intermediates are fitted before a frame is
      // taken from it.
      c.ajustar_intermedias();
      intento = c.intentar_adquirir();
    } else {
      // A failed reconfiguration is passed off as Outdated so that it enters the recovery below,
      // which configures once more and then recreates the native surface.
      intento.respuesta = Respuesta::Outdated;
      intento.texto = nombre_resultado(VK_ERROR_OUT_OF_DATE_KHR);
    }
  } else {
    intento = c.intentar_adquirir();
  }
  switch (intento.respuesta) {
    case Respuesta::Frame: return std::move(*intento.frame);
    case Respuesta::Timeout: return std::unexpected(de(SurfaceError::Kind::Timeout));
    case Respuesta::Occluded: return std::unexpected(de(SurfaceError::Kind::Occluded));
    case Respuesta::DeviceLost: return std::unexpected(de(SurfaceError::Kind::DeviceLost));
    case Respuesta::Validation:
    case Respuesta::Otro: return std::unexpected(de(SurfaceError::Kind::Other, intento.texto));
    // Only these two answers go on to the recovery; the others have already returned.
    case Respuesta::Outdated:
    case Respuesta::Lost: break;
  }

  // Used only in the log lines; the out-of-date name stands in when the attempt brought no text.
  const std::string estado = intento.texto.empty() ? nombre_resultado(VK_ERROR_OUT_OF_DATE_KHR) : intento.texto;
  // The lighter remedy comes first: a new configuration on the same native surface. Only when that
  // fails is the surface itself replaced through recrear.
  if (auto e = c.configurar(c.config); !e) {
    if (auto e2 = recrear(); !e2) {
      // recrear may have failed after making a new native surface, at its configure step, so that
      // one is released too before giving up.
      c.soltar();
      aviso::escribir(fmt::format("quorbel-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
                                  estado, e.error(), e2.error()));
      return std::unexpected(de(SurfaceError::Kind::DeviceLost));
    }
    aviso::escribir(fmt::format("quorbel-hal: {} RECREADA tras {} (reconfigure falló: {})", quien, estado, e.error()));
  }
  // Needed after either remedy, since both end in a fresh configuration.
  c.ajustar_intermedias();

  // There is a single retry and no loop, so one acquisition cannot spin on a swapchain that keeps
  // going out of date.
  intento = c.intentar_adquirir();
  if (intento.respuesta == Respuesta::Frame) return std::move(*intento.frame);
  // Under OnlyFrame even a second Timeout or Occluded becomes DeviceLost.
  if (after_recovery == AfterRecovery::OnlyFrame) return std::unexpected(de(SurfaceError::Kind::DeviceLost));
  switch (intento.respuesta) {
    case Respuesta::Timeout: return std::unexpected(de(SurfaceError::Kind::Timeout));
    case Respuesta::Occluded: return std::unexpected(de(SurfaceError::Kind::Occluded));
    case Respuesta::Validation:
    case Respuesta::Otro: return std::unexpected(de(SurfaceError::Kind::Other, intento.texto));
    // Covers DeviceLost and also a second Outdated or Lost: when recovery did not help, the caller
    // is told to rebuild the whole stack.
    default: return std::unexpected(de(SurfaceError::Kind::DeviceLost));
  }
}

// Vulkan does not allow a swapchain extent of zero, which a minimised window can report; 0x600
// becomes 1x600.
TamanoFisico al_menos_uno(std::uint32_t w, std::uint32_t h) { return {std::max(w, 1u), std::max(h, 1u)}; }

}  // namespace

// ---- WindowSurface -----------------------------------------------------------------

WindowSurface::WindowSurface(std::shared_ptr<VentanaNativa> window, std::shared_ptr<detail::Cadena> cadena)
    : window_(std::move(window)), cadena_(std::move(cadena)) {}
WindowSurface::~WindowSurface() = default;

std::expected<std::unique_ptr<WindowSurface>, HalError> WindowSurface::create(const Hal& hal,
                                                                              std::shared_ptr<VentanaNativa> window) {
  // Checked first because the next line dereferences hal.instance().
  if (hal.vacio()) return std::unexpected(HalError{HalError::Kind::CreateSurface, "sin GPU"});
  auto s = window->crear_vk_surface(hal.instance()->instance);
  if (!s) return std::unexpected(HalError{HalError::Kind::CreateSurface, s.error()});
  return from_surface(hal, std::move(window), *s);
}

std::expected<std::unique_ptr<WindowSurface>, HalError> WindowSurface::from_surface(
    const Hal& hal, std::shared_ptr<VentanaNativa> window, std::uint64_t vk_surface) {
  // Also the path for a surface made beforehand, as in recreate_for_window, where the adapter is
  // chosen against it. The first size is what the window reports now, at least 1x1.
  const TamanoFisico t = window->inner_size();
  auto cadena =
      detail::crear_cadena(hal, reinterpret_cast<VkSurfaceKHR>(vk_surface), al_menos_uno(t.ancho, t.alto),
                           detail::SurfaceKind::Window, window->manijas_x11());
  if (!cadena) return std::unexpected(cadena.error());
  return std::unique_ptr<WindowSurface>(new WindowSurface(std::move(window), std::move(*cadena)));
}

void WindowSurface::soltar_vk_surface() { cadena_->soltar(); }
bool WindowSurface::tiene_vk_surface() const { return cadena_->surface != VK_NULL_HANDLE; }
Formato WindowSurface::formato() const { return static_cast<Formato>(cadena_->config.formato); }
PresentMode WindowSurface::present_mode() const { return static_cast<PresentMode>(cadena_->config.modo); }
// The configured size, not the window's: after a resize that could not create its texture, this
// still gives the old one.
TamanoFisico WindowSurface::tamano() const { return {cadena_->config.ancho, cadena_->config.alto}; }
Presentacion WindowSurface::presentacion() const {
  return cadena_->compartida ? Presentacion::MemoriaCompartida : Presentacion::Swapchain;
}

void WindowSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (!tiene_vk_surface()) aviso::detener("WindowSurface usada después de soltar su VkSurface");
  detail::Cadena& c = *cadena_;
  const TamanoFisico t = al_menos_uno(width, height);
  // Compared after clamping, so resize(0, 0) on a 1x1 surface does nothing.
  if (t.ancho == c.config.ancho && t.alto == c.config.alto) return;

  auto nueva =
      detail::crear_intermedia(c.d, t.ancho, t.alto, detail::Validation::Checked, c.formato_intermedia);
  // The texture is made before the swapchain is touched, so failing here leaves the configuration
  // and the old intermediate as they were and drawing goes on at the old size.
  if (!nueva) {
    aviso::escribir(
        fmt::format("quorbel-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}",
                    t.ancho, t.alto, nueva.error(), c.config.ancho, c.config.alto));
    return;
  }
  // Works on a copy: only the size changes, and c.config is not written here.
  detail::Configuracion pedido = c.config;
  pedido.ancho = t.ancho;
  pedido.alto = t.alto;
  if (auto e = c.configurar(pedido); !e) {
    // The configuration and the intermediates stay those of the swapchain that really
    // exists; the next acquisition recovers it at the window's size.
    aviso::escribir(fmt::format("quorbel-hal: configure en resize falló (surface perdida?): {}", e.error()));
    return;
  }
  // Installed only once configurar has succeeded; on the failure path above, the new texture is
  // simply dropped with its local.
  c.intermedia = std::move(*nueva);
  // Made again at the new size when a frame asks for it.
  c.overlay.reset();
  // The window system may have allowed another size than asked.
  c.ajustar_intermedias();
}

std::expected<Frame, SurfaceError> WindowSurface::acquire() {
  // present raises this flag, and while it is set acquire answers at once without touching the
  // swapchain or advancing the simulation counter.
  if (device_lost_) return std::unexpected(SurfaceError{SurfaceError::Kind::DeviceLost, {}});
  // A simulated loss does not set device_lost_, so the next acquire goes through normally unless
  // the counter trips again.
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{SurfaceError::Kind::DeviceLost, {}});
  if (!tiene_vk_surface()) aviso::detener("WindowSurface usada después de soltar su VkSurface");
  detail::Cadena& c = *cadena_;
  // Replaces the native surface, keeping the stored configuration. The old one is released first,
  // because Vulkan can refuse a swapchain on a native window that another one still uses.
  // Capturing c by reference is fine since adquirir calls this before acquire returns.
  auto recrear = [this, &c]() -> std::expected<void, std::string> {
    c.soltar();
    auto s = window_->crear_vk_surface(c.instancia->instance);
    if (!s) return std::unexpected("create_surface: " + s.error());
    c.surface = reinterpret_cast<VkSurfaceKHR>(*s);
    return c.configurar(c.config);
  };
  return adquirir(c, "WindowSurface", recrear, AfterRecovery::AnyAnswer);
}

void WindowSurface::submit(Frame& frame) {
  // A frame without GPU resources is ignored.
  if (frame.tiene_gpu()) cadena_->enviar(frame.interno());
}

// Takes the frame by value, so the caller gives it up whether or not it is shown. The callback
// tells presentar if the frame must be withheld.
void WindowSurface::present(Frame frame, const Hal& /*hal: the surface's own device queue*/) {
  cadena_->presentar(
      std::move(frame),
      [this] {
        if (!device_perdido_global()) return false;
        // Remembered per surface, so the next acquire reports the loss that this call, returning
        // void, cannot.
        device_lost_ = true;
        aviso::escribir("quorbel-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
        return true;
      },
      "quorbel-blit");
}

// ---- RawSurface --------------------------------------------------------------------

RawSurface::RawSurface(void* display, std::uint64_t window, std::shared_ptr<detail::Cadena> cadena)
    : display_(display), window_(window), cadena_(std::move(cadena)) {}
RawSurface::~RawSurface() = default;

std::expected<std::unique_ptr<RawSurface>, HalError> RawSurface::create(const Hal& hal, void* display,
                                                                        std::uint64_t window, std::uint32_t width,
                                                                        std::uint32_t height) {
  if (hal.vacio()) return std::unexpected(HalError{HalError::Kind::CreateSurface, "sin GPU"});
  auto s = detail::crear_surface_xlib(hal.instance()->instance, display, window);
  if (!s) return std::unexpected(HalError{HalError::Kind::CreateSurface, s.error()});
  // Unlike a window surface, this one is of kind Layer and its size comes from the caller, with no
  // window object to ask.
  auto cadena = detail::crear_cadena(hal, *s, al_menos_uno(width, height), detail::SurfaceKind::Layer);
  if (!cadena) return std::unexpected(cadena.error());
  return std::unique_ptr<RawSurface>(new RawSurface(display, window, std::move(*cadena)));
}

void RawSurface::soltar_vk_surface() { cadena_->soltar(); }
bool RawSurface::tiene_vk_surface() const { return cadena_->surface != VK_NULL_HANDLE; }
Formato RawSurface::formato() const { return static_cast<Formato>(cadena_->config.formato); }
PresentMode RawSurface::present_mode() const { return static_cast<PresentMode>(cadena_->config.modo); }
TamanoFisico RawSurface::tamano() const { return {cadena_->config.ancho, cadena_->config.alto}; }

// Shared by resize and by the recovery in acquire. It configures with whatever c.config holds, so
// a caller wanting another size must store it there first. After a failure the previous native
// surface is already gone.
std::expected<void, std::string> RawSurface::recreate() {
  detail::Cadena& c = *cadena_;
  c.soltar();
  auto s = detail::crear_surface_xlib(c.instancia->instance, display_, window_);
  if (!s) return std::unexpected("crear_surface_xlib: " + s.error());
  c.surface = *s;
  return c.configurar(c.config);
}

void RawSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (!tiene_vk_surface()) aviso::detener("RawSurface usada después de soltar su VkSurface");
  detail::Cadena& c = *cadena_;
  const TamanoFisico t = al_menos_uno(width, height);
  // There is no shortcut for an unchanged size here: each call configures again.
  detail::Configuracion pedido = c.config;
  pedido.ancho = t.ancho;
  pedido.alto = t.alto;
  if (auto e = c.configurar(pedido); !e) {
    // Recreating keeps the stored configuration, so it is asked at the new size.
    c.config.ancho = t.ancho;
    c.config.alto = t.alto;
    // The first error goes into the log in both outcomes, next to the second one if recreating
    // failed as well.
    if (auto e2 = recreate(); !e2) {
      aviso::escribir(fmt::format("quorbel-hal: configure en resize falló ({}); recrear también falló ({})", e.error(),
                                  e2.error()));
    } else {
      aviso::escribir(fmt::format("quorbel-hal: surface RECREADA en resize (reconfigure falló: {})", e.error()));
    }
  }
  c.ajustar_intermedias();
}

std::expected<Frame, SurfaceError> RawSurface::acquire() {
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{SurfaceError::Kind::DeviceLost, {}});
  if (!tiene_vk_surface()) aviso::detener("RawSurface usada después de soltar su VkSurface");
  // With OnlyFrame, a Timeout on the attempt after a recovery comes back as DeviceLost, where
  // WindowSurface would report Timeout. On the first attempt both report Timeout.
  return adquirir(
      *cadena_, "surface", [this] { return recreate(); }, AfterRecovery::OnlyFrame);
}

void RawSurface::submit(Frame& frame) {
  if (frame.tiene_gpu()) cadena_->enviar(frame.interno());
}

void RawSurface::present(Frame frame, const Hal& /*hal*/) {
  // The callback always says no, so the frame is never withheld for a global device loss as it is
  // in WindowSurface::present.
  cadena_->presentar(std::move(frame), [] { return false; }, "quorbel-blit-raw");
}

// ---- rebuild after a device loss ---------------------------------------------------

std::expected<std::pair<Hal, std::unique_ptr<WindowSurface>>, HalError> Hal::recreate_for_window(
    std::shared_ptr<VentanaNativa> window) {
  // Both overrides are read again at each rebuild.
  const std::optional<Backends> override = backend_override();
  const PowerPreference power = power_preference_override();

  // Holds what one try has made. The destructor body runs before the members are destroyed, so
  // inst still keeps the instance alive while the surface is destroyed, on early returns too.
  struct Intento {
    std::shared_ptr<detail::Instancia> inst;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::shared_ptr<detail::Adaptador> adaptador;
    ~Intento() {
      if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(inst->instance, surface, nullptr);
    }
  };
  // Fills i step by step. It returns an error only if the window cannot give a surface; finding no
  // adapter counts as success with i.adaptador empty, which lets the caller widen the search.
  auto intentar = [&](Backends backends, Intento& i) -> std::expected<void, HalError> {
    i.inst = detail::instancia(backends);
    if (i.inst->instance == VK_NULL_HANDLE) return {};  // no Vulkan in the set: no adapter
    auto s = window->crear_vk_surface(i.inst->instance);
    if (!s) return std::unexpected(HalError{HalError::Kind::CreateSurface, s.error()});
    i.surface = reinterpret_cast<VkSurfaceKHR>(*s);
    // The surface exists before the adapter is asked for, because the choice takes it into
    // account.
    i.adaptador = detail::pedir_adaptador(i.inst, power, i.surface);
    return {};
  };

  Intento primero;
  if (auto e = intentar(override.value_or(Backends::primary()), primero); !e) return std::unexpected(e.error());
  // Declared outside the branch because elegido may point to it until the end of the function.
  Intento segundo;
  Intento* elegido = &primero;
  // An explicit override is obeyed strictly: if its set has no adapter the result is NoAdapter,
  // and only the default set is widened to all backends.
  if (!primero.adaptador && !override) {
    if (auto e = intentar(Backends::all(), segundo); !e) return std::unexpected(e.error());
    elegido = &segundo;
  }
  if (!elegido->adaptador) return std::unexpected(HalError{HalError::Kind::NoAdapter, {}});

  auto dispositivo = detail::pedir_dispositivo(elegido->adaptador);
  if (!dispositivo) return std::unexpected(dispositivo.error());
  Hal hal = HalAcceso::armar(elegido->inst, elegido->adaptador, std::move(*dispositivo));
  const auto surface = reinterpret_cast<std::uint64_t>(elegido->surface);
  // Without this, ~Intento would destroy at return the surface that the new WindowSurface is
  // using.
  elegido->surface = VK_NULL_HANDLE;  // from_surface owns it now
  auto ws = WindowSurface::from_surface(hal, std::move(window), surface);
  if (!ws) return std::unexpected(ws.error());
  return std::pair{std::move(hal), std::move(*ws)};
}

}  // namespace quorbel_hal
