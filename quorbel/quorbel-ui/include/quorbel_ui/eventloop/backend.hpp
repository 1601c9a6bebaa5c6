#pragma once
// The windowing system as the runtime's loop sees it: windows, the events they deliver,
// and a wait that a cross-thread wake-up can cut short.
//
// Two implementations: SDL2 on X11 for the program (src/sdl_backend.cpp) and a scripted
// fake for the headless tests (fake_backend.hpp). The loop itself, its passes, redraw
// requests and timers are the runtime's own (eventloop/loop.hpp): SDL has no redraw
// request or about-to-wait step.
//
// Positions and sizes are physical pixels of the window; only the inner size given at
// creation is in logical pixels.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "env/env.hpp"
#include "quorbel_compositor/cursor.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_hal/ventana.hpp"

namespace quorbel_ui::eventloop {

class A11yAdapter;
struct A11yHandlers;

using WindowId = std::uint64_t;
using Instante = std::chrono::steady_clock::time_point;

struct WindowAttributes {
  std::string title;
  std::uint32_t width = 800;   // logical pixels
  std::uint32_t height = 600;  // logical pixels
  // The smallest size the window manager is asked to keep; 0 by 0: none.
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool visible = true;
  bool resizable = true;
  bool decorated = true;
  bool transparent = false;
};

// A key event of the windowing system, as it is kept for a synthetic repeat.
struct TeclaVentana {
  // The logical key: a W3C key value ("ArrowUp", "Enter", "F13"), the characters the
  // key produces, a key the system could not identify, or a dead key.
  struct Nombrada {
    std::string valor;
    bool operator==(const Nombrada&) const = default;
  };
  struct Caracter {
    std::string texto;
    bool operator==(const Caracter&) const = default;
  };
  struct NoIdentificada {
    std::uint32_t codigo_nativo = 0;
    bool operator==(const NoIdentificada&) const = default;
  };
  struct Muerta {
    std::optional<char32_t> caracter;
    bool operator==(const Muerta&) const = default;
  };
  std::variant<Nombrada, Caracter, NoIdentificada, Muerta> logica;
  std::uint32_t fisica = 0;  // the physical key (scancode)
  std::optional<std::string> texto;
  bool presionada = true;
  bool repeticion = false;  // marked by the system as an automatic repeat
  bool operator==(const TeclaVentana&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

namespace window_event {
struct Resized {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Moved {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct CloseRequested {};
struct Destroyed {};
struct Focused {
  bool focused = false;
};
struct Keyboard {
  TeclaVentana tecla;
};
struct ModifiersChanged {
  quorbel_entrada::Modifiers modifiers;
};
struct CursorMoved {
  std::uint64_t device = 0;
  double x = 0;
  double y = 0;
};
struct CursorEntered {};
struct CursorLeft {};
// Lines for a notched mouse wheel, pixels for a touchpad.
struct MouseWheel {
  bool pixeles = false;
  float dx = 0;
  float dy = 0;
};
struct MouseInput {
  std::uint64_t device = 0;
  MouseButton button = MouseButton::Left;
  bool pressed = false;
};
struct Touch {
  std::uint64_t device = 0;
  std::uint64_t id = 0;
  TouchPhase phase = TouchPhase::Started;
  double x = 0;
  double y = 0;
};
struct ScaleFactorChanged {
  double factor = 1.0;
};
struct RedrawRequested {};
struct DroppedFile {
  std::filesystem::path path;
};
struct Occluded {
  bool occluded = false;
};
// Touchpad gestures: a pinch's scale delta (0.1 is 10 % larger), a rotation's in
// degrees counter-clockwise. SDL2 on X11 delivers neither; the runtime handles them
// all the same.
struct PinchGesture {
  quorbel_entrada::GesturePhase phase = quorbel_entrada::GesturePhase::Moved;
  double delta = 0.0;
};
struct RotationGesture {
  quorbel_entrada::GesturePhase phase = quorbel_entrada::GesturePhase::Moved;
  float delta = 0.0f;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested, window_event::Destroyed,
                 window_event::Focused, window_event::Keyboard, window_event::ModifiersChanged,
                 window_event::CursorMoved, window_event::CursorEntered, window_event::CursorLeft,
                 window_event::MouseWheel, window_event::MouseInput, window_event::Touch,
                 window_event::ScaleFactorChanged, window_event::RedrawRequested, window_event::DroppedFile,
                 window_event::Occluded, window_event::PinchGesture, window_event::RotationGesture>;

namespace backend_event {
struct Window {
  WindowId window = 0;
  WindowEvent event;
};
// The user-event queue has something (a worker posted): drain it.
struct Despertar {};
struct Resumed {};
struct Suspended {};
}  // namespace backend_event
using BackendEvent =
    std::variant<backend_event::Window, backend_event::Despertar, backend_event::Resumed, backend_event::Suspended>;

// A window of the backend. Main thread only, except what VentanaNativa says.
class Window : public quorbel_hal::VentanaNativa {
 public:
  virtual WindowId id() const = 0;
  virtual std::string title() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool is_visible() const = 0;
  virtual void set_minimized(bool minimized) = 0;
  virtual bool is_minimized() const = 0;
  // Borderless fullscreen on the monitor the window is on, or windowed.
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool has_focus() const = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void focus() = 0;
  // Called just before a frame of this window is presented.
  virtual void pre_present_notify() {}
  // The pointer's shape over the window.
  virtual void set_cursor(quorbel_compositor::CursorKind kind) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) = 0;
  // The next pending event, without waiting.
  virtual std::optional<BackendEvent> poll() = 0;
  // Sleeps until an event is pending or `hasta` has passed (none: no limit).
  virtual std::expected<void, std::string> wait(std::optional<Instante> hasta) = 0;
  // Callable from any thread: makes a waiting `wait` return, with a Despertar pending.
  virtual std::function<void()> waker() = 0;
  virtual const env::Clock& clock() const = 0;
  // The platform's accessibility bridge for a window not yet shown; without one, an
  // adapter that never activates.
  virtual std::unique_ptr<A11yAdapter> attach_accessibility(Window& window, A11yHandlers handlers);
};

}  // namespace quorbel_ui::eventloop
