#pragma once
// The main window's input: the keyboard and every pointer path, turned into
// application messages through hit tests against the last frame (the render cache),
// or against trees built here when that cache was dropped.
//
// `handle_primary_window_event` (runtime.hpp) dispatches each event of the main
// window to the handlers below. Main thread only.

#include <optional>
#include <span>
#include <utility>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "quorbel_ui/eventloop/backend.hpp"
#include "quorbel_ui/eventloop/puntero.hpp"

namespace quorbel_ui {
class Runtime;
struct RuntimeState;
struct OverlayCache;
}  // namespace quorbel_ui

namespace quorbel_ui::eventloop {
class ActiveLoop;
}

namespace quorbel_ui::eventloop::input {

// Keys: the probe, repeat bookkeeping, Tab traversal, Control+C copy, then `on_key`.
void handle_keyboard_input(Runtime& runtime, ActiveLoop& loop, const TeclaVentana& tecla);

// The repeat bookkeeping of one key event (the timer itself fires in about-to-wait).
void llevar_repeticion(RuntimeState& state, const TeclaVentana& tecla, Instante ahora);

// Builds and stores a render cache without painting: the application's views
// mounted and laid out at the surface size.
void build_hit_cache(Runtime& runtime);

// Extends a selection whose extension is pending to the pointer, over the given
// trees (a frame's own, or the render cache's).
void extender_seleccion(RuntimeState& state, const quorbel_compositor::Mounted& mounted,
                        const quorbel_layout::ComputedLayout& layout, const OverlayCache* overlay);

void handle_left_press(Runtime& runtime, ActiveLoop& loop);
void handle_left_release(Runtime& runtime, ActiveLoop& loop);
void handle_right_press(Runtime& runtime, ActiveLoop& loop);
void handle_middle_press(Runtime& runtime, ActiveLoop& loop);
void handle_cursor_moved(Runtime& runtime, ActiveLoop& loop, double x, double y);
// A wheel event: lines for a mouse, pixels for a touchpad, in the windowing
// system's directions (y up), turned by the wheel-direction policy.
void handle_wheel(Runtime& runtime, ActiveLoop& loop, const window_event::MouseWheel& rueda);
// Scaling with Control held, else scrolling along the chain under the pointer; a
// delta in lines, y down.
void process_wheel(Runtime& runtime, ActiveLoop& loop, float dx, float dy);
void handle_pinch(Runtime& runtime, ActiveLoop& loop, const window_event::PinchGesture& gesto);
void handle_rotation(Runtime& runtime, ActiveLoop& loop, const window_event::RotationGesture& gesto);
// Focus lost: a drag ends without a drop, and no pending click, long press or key
// repeat outlives it.
void handle_focus_lost(Runtime& runtime, ActiveLoop& loop);
// A dropped file's path, handed with the model to `on_file_drop`.
void aplicar_file_drop(Runtime& runtime, ActiveLoop& loop, std::filesystem::path path);

// The winner of the click-target hit test at (x, y), as a press keeps it.
struct ClickHit {
  std::optional<std::uint64_t> drag_key;
  quorbel_compositor::MsgOpt on_click;
  quorbel_compositor::DragHandler draggable;
  quorbel_compositor::DragAtHandler draggable_at;
  quorbel_compositor::DragGestureHandler on_drag_gesture;
  quorbel_compositor::PointerHandler on_click_at;
  std::optional<quorbel_layout::Rect> rect;
};
std::optional<ClickHit> lookup_click_hit(std::span<const quorbel_compositor::MountedNode> nodes,
                                         const quorbel_layout::ComputedLayout& layout, float x, float y);

// A drag's handler for a move of (dx, dy) since the last one, by its kind (a gesture
// keeps the move among its samples); none is called when both are exactly 0.
quorbel_compositor::MsgOpt drag_moved(DragState& drag, float dx, float dy, Instante now);
// A drag's handler at its end; `velocity` is a gesture's release velocity.
quorbel_compositor::MsgOpt drag_ended(const DragState& drag, std::pair<float, float> velocity);

// A wheel event's delta in lines, y down, after the wheel-direction policy.
std::pair<float, float> wheel_lines(const window_event::MouseWheel& rueda);

// Whether a press at (x, y) and `now` completes a double click with `last`.
bool double_tap_qualifies(const std::optional<LastTap>& last, Instante now, double x, double y);
// The release velocity of a gesture drag in pixels per second, from the moves of
// the last 100 ms; (0, 0) without any or over less than a millisecond.
std::pair<float, float> compute_drag_velocity(std::span<const puntero::Muestra> samples, Instante now);

}  // namespace quorbel_ui::eventloop::input
