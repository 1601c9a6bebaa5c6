#pragma once
// Window surfaces: a window's swapchain, its two intermediate render targets and the
// copy that presents a frame.
//
// Rendering never touches the swapchain image. A frame is drawn into the main
// intermediate texture (RGBA8, the window's size); presenting copies it into the
// acquired swapchain image with a full-screen draw and presents that. The frame's own
// operations (`limpiar`, `subir_rgba8`) and the compositing passes (compositores.hpp)
// are recorded into the frame's command buffer and run, in order, before that copy: a
// CPU-rasterised image reaches the screen as staging buffer → intermediate texture →
// swapchain image.
//
// Frames in flight: two. A frame dropped without `present` leaves its swapchain image
// acquired; the surface then rebuilds its swapchain on the next acquire.
//
// All surface operations run on the main thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorbel_hal/formato.hpp"
#include "quorbel_hal/hal.hpp"
#include "quorbel_hal/ventana.hpp"

namespace quorbel_hal {

namespace detail {
struct TexturaVk;
struct Cadena;
struct FrameVk;
}  // namespace detail

// A GPU texture of the toolkit (the intermediate targets), shared by handle.
class Textura {
 public:
  explicit Textura(std::unique_ptr<detail::TexturaVk> interna);
  // A texture with no GPU behind it (frames of the headless tests).
  Textura(std::uint32_t ancho, std::uint32_t alto);
  ~Textura();
  Textura(const Textura&) = delete;
  Textura& operator=(const Textura&) = delete;

  std::uint32_t ancho() const { return ancho_; }
  std::uint32_t alto() const { return alto_; }
  bool sin_gpu() const { return !interna_; }
  detail::TexturaVk& interna() const { return *interna_; }

 private:
  std::unique_ptr<detail::TexturaVk> interna_;
  std::uint32_t ancho_ = 0;
  std::uint32_t alto_ = 0;
};

struct SurfaceError {
  enum class Kind : std::uint8_t { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };
  Kind kind = Kind::Other;
  std::string text;  // for Other
  bool operator==(const SurfaceError&) const = default;
};
// "surface timeout", "device lost (full GPU-stack rebuild required)", …
std::string to_string(const SurfaceError& error);
// "Timeout", "DeviceLost", "Other(\"…\")".
namespace depurar {
std::string forma(const SurfaceError& error);
}  // namespace depurar

// One acquired frame, handed to rendering and back to `present`.
class Frame {
 public:
  // A frame with no GPU behind it: its operations check their arguments and record
  // nothing. For surfaces of the headless tests.
  static Frame sin_gpu(std::uint32_t width, std::uint32_t height);

  Frame(Frame&&) noexcept;
  Frame& operator=(Frame&&) noexcept;
  ~Frame();

  std::uint32_t width = 0;   // physical pixels: the configured size at acquisition
  std::uint32_t height = 0;
  std::shared_ptr<const Textura> intermediate_view;
  // The second texture of the window's size, for what is rendered apart from the main
  // raster: made by the first frame that asks for it (most windows never do); null
  // when it cannot be made.
  const std::shared_ptr<const Textura>& overlay_view();

  // Fills `destino` (a texture of this frame's device) with a straight-alpha RGBA colour.
  void limpiar(const Textura& destino, std::array<float, 4> rgba);
  // Copies an RGBA8 image of exactly the texture's size into it (`bytes_por_fila` ≥
  // 4 × width; rows top first). Fails, recording nothing, on a size mismatch or when
  // no staging memory can be had.
  std::expected<void, std::string> subir_rgba8(const Textura& destino, std::span<const std::uint8_t> pixeles,
                                               std::uint32_t bytes_por_fila);
  // The same into the rectangle (x, y, ancho, alto) of `destino`, which must lie inside it.
  std::expected<void, std::string> subir_rgba8_en(const Textura& destino, std::uint32_t x, std::uint32_t y,
                                                  std::uint32_t ancho, std::uint32_t alto,
                                                  std::span<const std::uint8_t> pixeles,
                                                  std::uint32_t bytes_por_fila);

  // What this frame changed in the main intermediate, for its copy to the screen:
  // rows [desde, hasta) join what it already said. A frame that says nothing, or that
  // was told `cambio_desconocido`, is copied whole.
  void filas_cambiadas(std::uint32_t desde, std::uint32_t hasta);
  void cambio_desconocido();

  bool tiene_gpu() const { return interno_ != nullptr; }
  detail::FrameVk& interno() const { return *interno_; }

 private:
  friend struct FrameAcceso;
  Frame();
  std::unique_ptr<detail::FrameVk> interno_;
  std::shared_ptr<const Textura> overlay_;
};

class Surface {
 public:
  virtual ~Surface() = default;
  // New size in physical pixels; each dimension raised to at least 1.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<Frame, SurfaceError> acquire() = 0;
  // Records the copy of the frame's intermediate texture into its swapchain image and
  // submits the frame's GPU work; `present` then only presents. Optional: `present`
  // submits a frame that was not.
  virtual void submit(Frame& /*frame*/) {}
  // Copies the frame's intermediate texture to its swapchain image and presents it.
  virtual void present(Frame frame, const Hal& hal) = 0;
  // Releases the native surface and its swapchain; afterwards only dropping is allowed
  // (`resize` and `acquire` stop the program).
  virtual void soltar_vk_surface() = 0;
  virtual bool tiene_vk_surface() const = 0;
  // The configured swapchain, for reports and tests.
  virtual Formato formato() const = 0;
  virtual PresentMode present_mode() const = 0;
  virtual TamanoFisico tamano() const = 0;
};

// How a window's frames reach the screen: the swapchain, or, on a software driver,
// shared memory with the X server (the same pixels, only the changed rows sent).
enum class Presentacion : std::uint8_t { Swapchain, MemoriaCompartida };

class WindowSurface final : public Surface {
 public:
  // Creates the window's native surface on the stack's instance and configures it.
  static std::expected<std::unique_ptr<WindowSurface>, HalError> create(const Hal& hal,
                                                                        std::shared_ptr<VentanaNativa> window);
  // Takes ownership of `vk_surface` (a VkSurfaceKHR made on the stack's instance).
  static std::expected<std::unique_ptr<WindowSurface>, HalError> from_surface(const Hal& hal,
                                                                              std::shared_ptr<VentanaNativa> window,
                                                                              std::uint64_t vk_surface);
  ~WindowSurface() override;

  void resize(std::uint32_t width, std::uint32_t height) override;
  std::expected<Frame, SurfaceError> acquire() override;
  void submit(Frame& frame) override;
  void present(Frame frame, const Hal& hal) override;
  void soltar_vk_surface() override;
  bool tiene_vk_surface() const override;
  Formato formato() const override;
  PresentMode present_mode() const override;
  TamanoFisico tamano() const override;

  bool device_lost() const { return device_lost_; }
  Presentacion presentacion() const;
  const std::shared_ptr<VentanaNativa>& window() const { return window_; }

 private:
  WindowSurface(std::shared_ptr<VentanaNativa> window, std::shared_ptr<detail::Cadena> cadena);
  std::shared_ptr<VentanaNativa> window_;
  std::shared_ptr<detail::Cadena> cadena_;
  bool device_lost_ = false;
};

// A surface known only by raw X11 handles (an Xlib Display* and a window id): a
// desktop-shell layer or a foreign window. The toolkit's own windows use WindowSurface.
class RawSurface final : public Surface {
 public:
  static std::expected<std::unique_ptr<RawSurface>, HalError> create(const Hal& hal, void* display,
                                                                     std::uint64_t window, std::uint32_t width,
                                                                     std::uint32_t height);
  ~RawSurface() override;

  void resize(std::uint32_t width, std::uint32_t height) override;
  std::expected<Frame, SurfaceError> acquire() override;
  void submit(Frame& frame) override;
  void present(Frame frame, const Hal& hal) override;
  void soltar_vk_surface() override;
  bool tiene_vk_surface() const override;
  Formato formato() const override;
  PresentMode present_mode() const override;
  TamanoFisico tamano() const override;

  // Recreates the native surface from the stored handles and configures it.
  std::expected<void, std::string> recreate();

 private:
  RawSurface(void* display, std::uint64_t window, std::shared_ptr<detail::Cadena> cadena);
  void* display_;
  std::uint64_t window_;
  std::shared_ptr<detail::Cadena> cadena_;
};

// QUORBEL_SIMULATE_DEVICE_LOSS: every PERIOD-th acquisition of the process (all
// surfaces) reports DeviceLost without touching the GPU.
std::optional<std::uint64_t> periodo_simulacion(std::optional<std::string_view> valor);
class SimulacionPerdida {
 public:
  explicit SimulacionPerdida(std::optional<std::uint64_t> periodo) : periodo_(periodo) {}
  // Counts one acquisition; true when it must report a loss.
  bool tick();

 private:
  std::optional<std::uint64_t> periodo_;
  std::atomic<std::uint64_t> cuenta_{0};
};
// The process-wide simulation, its period read once.
bool simulate_device_loss_trip();

}  // namespace quorbel_hal
