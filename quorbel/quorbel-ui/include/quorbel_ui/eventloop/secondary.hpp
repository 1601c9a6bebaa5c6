#pragma once
// Secondary windows: further top-level windows sharing the main window's GPU stack,
// renderer and model, each with its own surface, scene, typesetter, layout tree and
// input state.
//
// A secondary window is rendered synchronously and from scratch inside the event
// that calls for it (no retained re-present, memo, recycling, animation, repaint
// cache, ripple, over layer or accessibility). Its input is a reduced form of the
// main window's: keys go to `on_key`, the pointer drives hover, pointer-move
// handlers, drags with drop targets and clicks sent at the press, the wheel drives
// scroll chains. Its content is an empty view: the application contract has no
// operation that gives it any.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "quorbel_compositor/erased_msg.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "quorbel_ui/eventloop/backend.hpp"
#include "quorbel_ui/eventloop/click_arm.hpp"
#include "quorbel_ui/eventloop/puntero.hpp"
#include "scene/raster.hpp"
#include "scene/scene.hpp"

namespace quorbel_hal {
class Surface;
}
namespace quorbel_text {
class Typesetter;
}

namespace quorbel_ui {

class Runtime;

// The mounted tree and layout of a secondary window's last render.
struct SecRenderCache {
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
};

struct SecondaryState {
  SecondaryState(std::uint64_t key, std::shared_ptr<eventloop::Window> window,
                 std::unique_ptr<quorbel_hal::Surface> surface);
  ~SecondaryState();
  SecondaryState(SecondaryState&&) noexcept;
  SecondaryState& operator=(SecondaryState&&) noexcept;

  std::shared_ptr<eventloop::Window> window;
  std::unique_ptr<quorbel_hal::Surface> surface;  // replaced by a GPU rebuild
  scene::Scene scene;
  std::unique_ptr<quorbel_text::Typesetter> typesetter;
  quorbel_layout::LayoutTree layout_tree;
  // None before the first render that acquired a frame, and after a GPU rebuild.
  std::optional<SecRenderCache> render_cache;
  std::optional<DragState> drag;
  // A click on a drag source, sent by the release unless the pointer moved away
  // (click_arm.hpp).
  std::optional<eventloop::ClickArm<quorbel_compositor::ErasedMsg>> held_click;
  // The scene rasterised on the CPU, uploaded into each frame.
  scene::RgbaImage raster;
  std::uint64_t key = 0;
  std::optional<std::size_t> hover;  // only to notice hover changes
  double pointer_x = 0.0;            // the window's physical pixels
  double pointer_y = 0.0;
  quorbel_entrada::Modifiers modifiers;
};

namespace eventloop {

class ActiveLoop;

namespace secondary {

// The message path of messages that do not come from the main window's own
// handlers (handle posts, secondary windows): update under the watchdog, the main
// render dropped, a main redraw asked. Dropped without live state; renders no
// secondary window.
void dispatch_model(Runtime& runtime, ActiveLoop& loop, quorbel_compositor::ErasedMsg msg);
// Renders window `index` now; an index outside the list stops the program.
void render_secondary(Runtime& runtime, ActiveLoop& loop, std::size_t index);
// `dispatch_model`, then `render_secondary` when the index is still in the list.
void dispatch_and_render_secondary(Runtime& runtime, ActiveLoop& loop, std::size_t index,
                                   quorbel_compositor::ErasedMsg msg);
// A window event of window `index`, the one whose identity matched.
void handle_secondary_event(Runtime& runtime, ActiveLoop& loop, std::size_t index, WindowEvent event);

}  // namespace secondary
}  // namespace eventloop
}  // namespace quorbel_ui
