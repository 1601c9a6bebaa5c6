#pragma once
// The runtime: the event loop's handler and the state of the main window.
//
// `Runtime` lives for the whole run. `RuntimeState` exists from a resume to the next
// suspend: the window, its GPU stack and surface, the model and the input and timer
// state. Nothing of it survives a suspend but the model, which is parked and given back
// to the next resume instead of calling `init` again.
//
// Every message the runtime produces or receives takes one path (`aplicar_mensaje`):
// the model goes through the application's `update` under the watchdog, the render is
// invalidated and the main window asks for a redraw. With no live state the message
// is dropped.
//
// Main thread only. Other threads reach the runtime through the user-event queue.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "quorbel_compositor/ripple.hpp"
#include "quorbel_compositor/view_node.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_hal/hal.hpp"
#include "quorbel_hal/surface.hpp"
#include "quorbel_ui/a11y.hpp"
#include "quorbel_ui/app.hpp"
#include "quorbel_ui/eventloop/backend.hpp"
#include "quorbel_ui/eventloop/click_arm.hpp"
#include "quorbel_ui/eventloop/compositores.hpp"
#include "quorbel_ui/eventloop/frame_registries.hpp"
#include "quorbel_ui/eventloop/gpu.hpp"
#include "quorbel_ui/eventloop/helpers.hpp"
#include "quorbel_ui/eventloop/puntero.hpp"
#include "quorbel_ui/eventloop/redraw.hpp"
#include "quorbel_ui/eventloop/secondary.hpp"
#include "quorbel_ui/handle.hpp"
#include "quorbel_ui/main_window.hpp"
#include "quorbel_ui/user_event.hpp"

namespace quorbel_raster {
class Renderer;
}

namespace quorbel_ui {

namespace eventloop {

struct ControlFlow {
  enum class Kind : std::uint8_t { Poll, Wait, WaitUntil };
  Kind kind = Kind::Wait;
  Instante hasta{};  // WaitUntil
  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait() { return {Kind::Wait, {}}; }
  static ControlFlow wait_until(Instante t) { return {Kind::WaitUntil, t}; }
  bool operator==(const ControlFlow&) const = default;
};

// What the handler may do to the loop that runs it.
class ActiveLoop {
 public:
  virtual ~ActiveLoop() = default;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) = 0;
  // Ends the loop after the current pass.
  virtual void exit() = 0;
  // A redraw of the window in this or the next pass, after the pending events.
  virtual void request_redraw(WindowId window) = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual const env::Clock& clock() const = 0;
  // The accessibility adapter of a window not yet shown (Backend::attach_accessibility).
  virtual std::unique_ptr<A11yAdapter> attach_accessibility(Window& window, A11yHandlers handlers);
};

}  // namespace eventloop

// The runtime's timers.
inline constexpr std::chrono::milliseconds REPETICION_PRIMERA{600};
inline constexpr std::chrono::milliseconds REPETICION_SIGUIENTE{40};


// What the window shows under the frame's painting: #181A20.
inline constexpr std::array<float, 4> COLOR_FONDO{24.0f / 255.0f, 26.0f / 255.0f, 32.0f / 255.0f, 1.0f};

// A long press armed by pointer input, fired by the about-to-wait timers.
struct PendingLongPress {
  eventloop::Instante deadline;
  std::optional<AnyMsg> msg;                   // sent as is (cloned) when set
  quorbel_compositor::PointerHandler handler;  // else called with the four floats
  float x = 0, y = 0;                          // inside the node
  float w = 0, h = 0;                          // the node's size
  double press_x = 0, press_y = 0;             // where the press was, in the window
};

// The main window's click held from press to release (click_arm.hpp).
using PendingClick = eventloop::ClickArm<AnyMsg>;

struct KeyRepeat {
  eventloop::Instante deadline;
  eventloop::TeclaVentana held;
};

struct RuntimeState {
  RuntimeState();
  ~RuntimeState();
  RuntimeState(RuntimeState&&) noexcept;
  RuntimeState& operator=(RuntimeState&&) noexcept;

  std::shared_ptr<eventloop::Window> window;
  quorbel_hal::Hal hal;
  std::unique_ptr<quorbel_hal::Surface> surface;
  std::unique_ptr<quorbel_raster::Renderer> renderer;
  // Made on `hal`'s device; replaced with it by a GPU rebuild.
  std::optional<eventloop::Compositores> compositores;
  std::optional<ModelBox> model;  // absent only while update runs
  // Attached before the window was first shown; lives with the window.
  std::unique_ptr<eventloop::A11yAdapter> a11y_adapter;
  a11y::TreeId a11y_tree_id{};

  std::optional<PendingLongPress> long_press;
  std::optional<PendingClick> pending_click;
  std::optional<KeyRepeat> key_repeat;
  bool repeat_due = false;
  // The windowing system repeats keys itself: the runtime never does for this state.
  bool platform_repeat = false;
  quorbel_entrada::Modifiers modifiers;

  std::optional<TextSelection> text_selection;

  // Pointer input (eventloop/input.hpp).
  double pointer_x = 0, pointer_y = 0;
  std::optional<std::size_t> hover;       // into the overlay's tree when the cache has one
  std::optional<std::uint64_t> focus;     // the focused node's `focusable` key
  std::optional<DragState> drag;
  std::optional<LastTap> last_tap;
  quorbel_compositor::ripple::RippleRegistry ripples;
  // Memoised subtrees, the repaint cache and the animations of the main tree.
  eventloop::FrameRegistries registries;

  // The frame pipeline's trees, caches, scenes and pixels.
  FrameState frame;

  std::uint32_t acquire_failures = 0;
  bool gpu_rebuild = false;
};

class Runtime {
 public:
  using ManejadorVentana = std::function<void(Runtime&, eventloop::ActiveLoop&, eventloop::WindowEvent)>;

  Runtime(std::unique_ptr<AnyApp> app, AnyHandle handle, std::unique_ptr<eventloop::GpuProvider> gpu);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The handler, one entry per kind of event.
  void resumed(eventloop::ActiveLoop& loop);
  void suspended(eventloop::ActiveLoop& loop);
  void window_event(eventloop::ActiveLoop& loop, eventloop::WindowId window, eventloop::WindowEvent event);
  void user_event(eventloop::ActiveLoop& loop, UserEvent event);
  void about_to_wait(eventloop::ActiveLoop& loop);

  // The message path; `sitio` names the watchdog's warnings.
  void aplicar_mensaje(eventloop::ActiveLoop& loop, AnyMsg msg,
                       std::source_location sitio = std::source_location::current());

  const AnyApp& app() const { return *app_; }
  const AnyHandle& handle() const { return handle_; }
  eventloop::GpuProvider& gpu() { return *gpu_; }
  std::optional<RuntimeState>& state() { return state_; }
  const std::vector<SecondaryState>& secondary() const { return secondary_; }
  std::vector<SecondaryState>& secondary() { return secondary_; }
  bool has_parked_model() const { return parked_.has_value(); }
  std::optional<std::uint64_t> emulated_touch() const { return emulated_touch_; }

  // Where the main window's events go (touch already turned into mouse events);
  // `handle_primary_window_event` unless replaced.
  void set_manejador_principal(ManejadorVentana manejador) { principal_ = std::move(manejador); }

 private:
  // The parked model, or a new one from the application's `init` under the watchdog.
  ModelBox modelo_inicial(eventloop::ActiveLoop& loop);
  void abrir_secundaria(eventloop::ActiveLoop& loop, user_event::OpenWindow pedido);
  void emular_toque(eventloop::ActiveLoop& loop, const eventloop::window_event::Touch& toque);

  std::unique_ptr<AnyApp> app_;
  AnyHandle handle_;
  std::unique_ptr<eventloop::GpuProvider> gpu_;
  std::optional<RuntimeState> state_;
  std::vector<SecondaryState> secondary_;
  std::optional<ModelBox> parked_;
  std::optional<std::uint64_t> emulated_touch_;
  ManejadorVentana principal_;
};

// The main window's events: resizing, closing, redraws, keys, the pointer, the wheel,
// gestures and dropped files (eventloop/input.hpp).
void handle_primary_window_event(Runtime& runtime, eventloop::ActiveLoop& loop, eventloop::WindowEvent event);
// One redraw of the main window: the retained re-present when nothing changed, else
// the full frame (eventloop/redraw.hpp). Failures are warnings or set the GPU
// rebuild flag.
void handle_redraw(Runtime& runtime, eventloop::ActiveLoop& loop);
// Rebuilds the stack and the main surface after a device loss; a failure leaves the
// flag set for the next redraw to try again.
void rebuild_gpu_after_device_loss(Runtime& runtime, eventloop::ActiveLoop& loop);
// The toolkit's key for a key of the windowing system.
quorbel_entrada::Key tecla_de_ventana(const eventloop::TeclaVentana& tecla);

}  // namespace quorbel_ui
