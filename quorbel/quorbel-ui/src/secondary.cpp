// Secondary windows: rendering one from scratch, and its reduced input.
//
// Sections: the state; the message path; rendering; the events; the pointer.

#include "quorbel_ui/eventloop/secondary.hpp"

#include <fmt/format.h>

#include <cmath>

#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/gpu_paint.hpp"
#include "quorbel_raster/renderer.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/input.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/eventloop/vigia.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui {

// ---- the state ------------------------------------------------------------------------

SecondaryState::SecondaryState(std::uint64_t k, std::shared_ptr<eventloop::Window> w,
                               std::unique_ptr<quorbel_hal::Surface> s)
    : window(std::move(w)),
      surface(std::move(s)),
      typesetter(std::make_unique<quorbel_text::Typesetter>()),
      key(k) {}
// Defaulted here because destroying the unique_ptr members needs their types complete, and this
// source includes the Typesetter header.
SecondaryState::~SecondaryState() = default;
// Declaring the moves leaves the state without copies, so the surface and the typesetter keep one
// owner when a state changes place in the list.
SecondaryState::SecondaryState(SecondaryState&&) noexcept = default;
SecondaryState& SecondaryState::operator=(SecondaryState&&) noexcept = default;

namespace eventloop::secondary {
namespace {

namespace we = window_event;
namespace hit = quorbel_compositor::render::hit;
using quorbel_compositor::MsgOpt;

// Opaque black, the base colour that draw() hands to the rasteriser under every scene.
constexpr scene::Color BASE{0, 0, 0, 1};

// An index past the end counts as a broken precondition, not as a closed window. Code that goes on
// after a message therefore compares the index with the list size before coming back here.
SecondaryState& window_at(Runtime& rt, std::size_t index) {
  if (index >= rt.secondary().size()) quorbel_hal::aviso::detener("ventana secundaria fuera de la lista");
  return rt.secondary()[index];
}

// Passes when there is no state at all, which callers test for themselves. A state without its
// model is what stops here, so that key_input can dereference the model afterwards.
void require_model(Runtime& rt) {
  if (rt.state() && !rt.state()->model) quorbel_hal::aviso::detener("model");
}

// The window keeps the position in double; hit testing and handler coordinates use float.
std::pair<float, float> pointer(const SecondaryState& w) {
  return {static_cast<float>(w.pointer_x), static_cast<float>(w.pointer_y)};
}

// Tests against the last tree that was presented, so before the first render nothing is hit. A
// result indexes render_cache->mounted.nodes, and having one proves that render_cache exists;
// callers dereference it on that ground.
std::optional<std::size_t> hit_at(const SecondaryState& w, hit::Predicate p) {
  if (!w.render_cache) return std::nullopt;
  const auto [x, y] = pointer(w);
  return hit::hit_test_pred(p, w.render_cache->mounted.nodes, w.render_cache->layout, x, y);
}

// A message of this window's handlers, then this window rendered again.
void send_and_render(Runtime& rt, ActiveLoop& loop, std::size_t index, MsgOpt msg) {
  // With a message, the dispatch also does the render. Without one the index is checked here,
  // since render_secondary stops on an index outside the list.
  if (msg) {
    dispatch_and_render_secondary(rt, loop, index, std::move(*msg));
  } else if (index < rt.secondary().size()) {
    render_secondary(rt, loop, index);
  }
}

// ---- rendering --------------------------------------------------------------------------

// False when the render ends here.
bool after_acquire_failure(Runtime& rt, ActiveLoop& loop, SecondaryState& w,
                           const quorbel_hal::SurfaceError& e) {
  // Chooses how the window gets another chance after a failed acquire. An occluded surface asks
  // for nothing and waits for a later event. A lost device marks the rebuild and wakes both this
  // window and the main one. Other failures are answered with a resize and a new redraw request.
  switch (e.kind) {
    case quorbel_hal::SurfaceError::Kind::Occluded:
      return false;
    case quorbel_hal::SurfaceError::Kind::DeviceLost:
      loop.request_redraw(w.window->id());
      // From here on render_secondary returns early for every secondary window until the flag is
      // cleared. The state is dereferenced unchecked because render_secondary has already tested
      // it.
      rt.state()->gpu_rebuild = true;
      loop.request_redraw(rt.state()->window->id());
      return false;
    default:
      break;
  }
  // The surface is resized to the size it already has: the aim is to have it configured again, not
  // to change its dimensions.
  const quorbel_hal::TamanoFisico t = w.surface->tamano();
  w.surface->resize(t.ancho, t.alto);
  loop.request_redraw(w.window->id());
  return false;
}

// Builds a complete tree for one frame and returns it without touching w.render_cache, so the
// previous tree stays available until the new frame is presented. Width and height are those of
// the acquired frame.
SecRenderCache mount_and_lay_out(SecondaryState& w, float width, float height) {
  SecRenderCache cache;
  // The layout tree is reused between renders, so the nodes of the previous mount have to go
  // before the new ones are added.
  w.layout_tree.clear();
  cache.mounted = quorbel_compositor::render::montaje::mount(w.layout_tree, quorbel_compositor::ViewNode());
  quorbel_compositor::render::medicion::TypesetterMeasurer measurer(*w.typesetter);
  auto layout = w.layout_tree.compute_with_measure_reciclando(
      cache.mounted.root, width, height,
      quorbel_compositor::render::medicion::MountMeasure(cache.mounted, measurer), std::nullopt);
  // The layout is dereferenced right below, which relies on this call not returning.
  if (!layout) quorbel_hal::aviso::detener("layout secundario: " + quorbel_layout::to_string(layout.error()));
  cache.layout = std::move(*layout);
  return cache;
}

// Records the whole tree into w.scene. Hover and drop targets are looked up in the tree just laid
// out, not through hit_at, which would still answer for the previous frame.
void paint(SecondaryState& w, const SecRenderCache& tree) {
  const auto [x, y] = pointer(w);
  const auto& nodes = tree.mounted.nodes;
  const auto hover = hit::hit_test_pred(hit::Predicate::HoverBackground, nodes, tree.layout, x, y);
  // A drop target is looked for only while a drag carries a payload; any other drag highlights
  // none.
  const auto drop = w.drag && w.drag->payload
                        ? hit::hit_test_pred(hit::Predicate::Drop, nodes, tree.layout, x, y)
                        : std::nullopt;
  // The scene object outlives the frame, so without the reset the new painting would be added to
  // the old.
  w.scene.reset();
  quorbel_compositor::render::rango::paint_range(w.scene, nodes, tree.layout, *w.typesetter, hover, drop, 0,
                                                 nodes.size(), geometry::Affine::identity());
}

// The scene rasterised and uploaded, then the GPU painters over it.
void draw(RuntimeState& s, SecondaryState& w, const SecRenderCache& tree, quorbel_hal::Frame& frame) {
  // A failed raster or upload is reported and does not end the frame: the GPU painters still run
  // and the frame is still presented.
  auto rendered = s.renderer->render_to_view(w.scene, w.raster, frame.width, frame.height, BASE);
  if (!rendered) {
    aviso_error(fmt::format("render secundario error: {}", quorbel_raster::to_string(rendered.error())));
  } else if (w.raster.width == frame.width && w.raster.height == frame.height) {
    // The upload happens only when the raster has exactly the frame's size. The last argument is
    // the row length in bytes at four per pixel, so a raster 640 wide gives 2560.
    if (auto r = frame.subir_rgba8(*frame.intermediate_view, w.raster.pixels, w.raster.width * 4); !r) {
      aviso_error(fmt::format("render secundario error: {}", r.error()));
    }
  }
  const quorbel_hal::GpuPaintTarget target{&s.hal, &frame, frame.intermediate_view.get()};
  quorbel_compositor::render::capas::paint_gpu(tree.mounted.nodes, tree.layout, target, frame.width,
                                               frame.height);
}

}  // namespace

// ---- the message path -----------------------------------------------------------------------

void dispatch_model(Runtime& rt, ActiveLoop& loop, quorbel_compositor::ErasedMsg msg) {
  // Applies the message without rendering. Handlers that have more to do before the frame use this
  // and render once at the end.
  rt.aplicar_mensaje(loop, std::move(msg));
}

void dispatch_and_render_secondary(Runtime& rt, ActiveLoop& loop, std::size_t index,
                                   quorbel_compositor::ErasedMsg msg) {
  dispatch_model(rt, loop, std::move(msg));
  // The message may have closed this window, and render_secondary would stop on an index no longer
  // in the list.
  if (index < rt.secondary().size()) render_secondary(rt, loop, index);
}

// Renders one frame in a fixed order: acquire, mount and lay out, paint, draw, present, then keep
// the tree. The size comes from the acquired frame, so layout and raster agree with it even if the
// window has just been resized.
void render_secondary(Runtime& rt, ActiveLoop& loop, std::size_t index) {
  SecondaryState& w = window_at(rt, index);
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  require_model(rt);
  // A rebuild pending or in progress: the surface belongs to the lost device or has
  // been released; the rebuild asks for its redraw once it has a new one.
  if (s.gpu_rebuild || !w.surface->tiene_vk_surface()) return;
  auto acquired = w.surface->acquire();
  // Leaving here keeps the old render_cache, so pointer input goes on being tested against the
  // last frame that was presented.
  if (!acquired) {
    after_acquire_failure(rt, loop, w, acquired.error());
    return;
  }
  quorbel_hal::Frame frame = std::move(*acquired);
  SecRenderCache tree =
      mount_and_lay_out(w, static_cast<float>(frame.width), static_cast<float>(frame.height));
  paint(w, tree);
  draw(s, w, tree, frame);
  // The notification has to come before present, which also takes the frame away; nothing may draw
  // into it afterwards.
  if (frame_callback_activo()) w.window->pre_present_notify();
  w.surface->present(std::move(frame), s.hal);
  // Stored last, so the tree used for hit testing is the one whose frame was handed to present.
  w.render_cache = std::move(tree);
}

// ---- the events ---------------------------------------------------------------------------

namespace {

// Presses, repeats and releases all reach on_key, told apart by the released and repeat fields.
// The modifiers are the last ones stored by ModifiersChanged. Without a message nothing is
// rendered.
void key_input(Runtime& rt, ActiveLoop& loop, std::size_t index, const TeclaVentana& t) {
  const SecondaryState& w = window_at(rt, index);
  quorbel_entrada::KeyEvent key;
  key.key = tecla_de_ventana(t);
  key.text = t.texto;
  key.modifiers = w.modifiers;
  key.released = !t.presionada;
  key.repeat = t.repeticion;
  if (!rt.state()) return;
  require_model(rt);
  if (MsgOpt m = rt.app().on_key(*rt.state()->model, key))
    dispatch_and_render_secondary(rt, loop, index, std::move(*m));
}

// Declared ahead because the event visitor below calls them; they are defined in the pointer
// section, in the same unnamed namespace.
void cursor_moved(Runtime& rt, ActiveLoop& loop, std::size_t index, double x, double y);
void wheel(Runtime& rt, ActiveLoop& loop, std::size_t index, const we::MouseWheel& e);
void primary_press(Runtime& rt, ActiveLoop& loop, std::size_t index);
void primary_release(Runtime& rt, ActiveLoop& loop, std::size_t index);

}  // namespace

void handle_secondary_event(Runtime& rt, ActiveLoop& loop, std::size_t index, WindowEvent event) {
  SecondaryState& w = window_at(rt, index);
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Resized>) {
          // During a rebuild the surface still belongs to the lost device, so it is not resized.
          // The render that follows returns early for the same reason.
          const bool reconstruccion = rt.state() && rt.state()->gpu_rebuild;
          if (!reconstruccion && w.surface->tiene_vk_surface()) w.surface->resize(e.width, e.height);
          render_secondary(rt, loop, index);
        } else if constexpr (std::is_same_v<E, we::ScaleFactorChanged> ||
                             std::is_same_v<E, we::RedrawRequested>) {
          render_secondary(rt, loop, index);
        } else if constexpr (std::is_same_v<E, we::CloseRequested>) {
          require_model(rt);
          // Erasing ends the life of w and shifts later windows down: closing index 0 of two
          // leaves the other one at 0. Nothing in this branch may use w or index after this.
          rt.secondary().erase(rt.secondary().begin() + static_cast<std::ptrdiff_t>(index));
        } else if constexpr (std::is_same_v<E, we::ModifiersChanged>) {
          // Only stored, for the next key event; a change of modifiers renders nothing.
          w.modifiers = e.modifiers;
        } else if constexpr (std::is_same_v<E, we::Keyboard>) {
          key_input(rt, loop, index, e.tecla);
        } else if constexpr (std::is_same_v<E, we::CursorMoved>) {
          cursor_moved(rt, loop, index, e.x, e.y);
        } else if constexpr (std::is_same_v<E, we::MouseWheel>) {
          wheel(rt, loop, index, e);
        } else if constexpr (std::is_same_v<E, we::MouseInput>) {
          if (e.button != MouseButton::Left) return;
          if (e.pressed) {
            primary_press(rt, loop, index);
          } else {
            primary_release(rt, loop, index);
          }
        }
        // Focus, entering and leaving, touch, gestures, dropped files, occlusion,
        // moves and destruction change nothing in a secondary window.
      },
      std::move(event));
}

// ---- the pointer ----------------------------------------------------------------------------

namespace {

// Requires w.drag to be set, which cursor_moved checks before calling.
void drag_move(Runtime& rt, ActiveLoop& loop, std::size_t index) {
  SecondaryState& w = window_at(rt, index);
  DragState& d = *w.drag;
  // The step since the previous move, subtracted in double before narrowing: from 100 to 103.5
  // gives dx 3.5.
  const float dx = static_cast<float>(w.pointer_x - d.last_x),
              dy = static_cast<float>(w.pointer_y - d.last_y);
  // Updated before the handler's message is dispatched, so that the next move measures from here
  // and no distance is counted twice.
  d.last_x = w.pointer_x;
  d.last_y = w.pointer_y;
  // Every move of a drag renders once, whether or not a handler answered.
  send_and_render(rt, loop, index, input::drag_moved(d, dx, dy, loop.clock().steady()));
}

void cursor_moved(Runtime& rt, ActiveLoop& loop, std::size_t index, double x, double y) {
  SecondaryState& w = window_at(rt, index);
  // The position is stored first because hit_at, pointer and drag_move all read it from the
  // window.
  w.pointer_x = x;
  w.pointer_y = y;
  // Done before the drag branch returns, since a held click coexists with the drag of the same
  // press.
  drop_if_moved_away(w.held_click, x, y);
  // A drag takes the whole move: hover is not updated and no pointer-move handler is called until
  // it ends.
  if (w.drag) {
    drag_move(rt, loop, index);
    return;
  }
  const auto hover = hit_at(w, hit::Predicate::HoverBackground);
  const bool hover_changed = hover != w.hover;
  if (hover_changed) w.hover = hover;
  MsgOpt msg;
  if (const auto i = hit_at(w, hit::Predicate::PointerMoveAt)) {
    const quorbel_compositor::MountedNode& n = w.render_cache->mounted.nodes[*i];
    if (const auto r = w.render_cache->layout.get(n.layout_id)) {
      const auto [px, py] = pointer(w);
      const quorbel_compositor::PointerHandler handler = n.rare_fields().on_pointer_move_at;
      // The handler gets coordinates relative to its node, plus the node's size. A pointer at
      // (130, 70) over a rectangle starting at (100, 50) arrives as (30, 20).
      msg = handler(px - r->x, py - r->y, r->w, r->h);
    }
  }
  // A change of hover alone is enough to render, as the highlight depends on it. A move that
  // changes nothing and yields no message costs no frame.
  if (msg || hover_changed) send_and_render(rt, loop, index, std::move(msg));
}

void wheel(Runtime& rt, ActiveLoop& loop, std::size_t index, const we::MouseWheel& e) {
  const auto [dx, dy] = input::wheel_lines(e);
  SecondaryState& w = window_at(rt, index);
  if (!w.render_cache) return;
  const auto [x, y] = pointer(w);
  const auto& nodes = w.render_cache->mounted.nodes;
  const auto chain = hit::hit_test_scroll_chain(nodes, w.render_cache->layout, x, y);
  // All messages are collected before any is sent, because each dispatch renders and replaces the
  // tree that nodes refers to.
  std::vector<quorbel_compositor::ErasedMsg> msgs = hit::consume_scroll_chain(chain, nodes, dx, dy);
  for (auto& m : msgs) {
    // A render may close nothing, but a message may: stop once the window is gone.
    if (index >= rt.secondary().size()) return;
    dispatch_and_render_secondary(rt, loop, index, std::move(m));
  }
}

// Picks one behaviour for the press, in order of precedence: gesture drag, positioned drag, plain
// drag, positioned click, plain click. Without a tree or a target the press is ignored.
void primary_press(Runtime& rt, ActiveLoop& loop, std::size_t index) {
  SecondaryState& w = window_at(rt, index);
  if (!w.render_cache) return;
  const auto [px, py] = pointer(w);
  auto target = input::lookup_click_hit(w.render_cache->mounted.nodes, w.render_cache->layout, px, py);
  if (!target) return;
  input::ClickHit& c = *target;
  // Replaces an earlier drag, which ends without its handler.
  auto start_drag = [&](DragHandlerKind kind) {
    w.drag = DragState{c.drag_key, {}, std::move(kind), w.pointer_x, w.pointer_y};
  };
  if (c.on_drag_gesture) {
    start_drag(arrastre::Gesto{c.on_drag_gesture});
    w.drag->samples.reserve(puntero::MUESTRAS_ARRASTRE + 1);
    render_secondary(rt, loop, index);
  } else if (c.draggable_at && c.rect) {
    const float lx = px - c.rect->x, ly = py - c.rect->y;
    // Unlike the plain drag source below, this one sends its click at once, on the press, and then
    // starts the drag. The click is dispatched without a render because one follows anyway.
    if (c.on_click_at) {
      if (MsgOpt m = c.on_click_at(lx, ly, c.rect->w, c.rect->h)) dispatch_model(rt, loop, std::move(*m));
    }
    // The click's message may have closed the window, leaving nothing to drag in.
    if (index >= rt.secondary().size()) return;
    start_drag(arrastre::En{c.draggable_at, lx, ly});
    render_secondary(rt, loop, index);
  } else if (c.draggable) {
    // A drag source that also answers clicks: the click waits for the release, so
    // that a drag clicks nothing.
    w.held_click.reset();
    if (c.on_click_at && c.rect) {
      if (MsgOpt m = c.on_click_at(px - c.rect->x, py - c.rect->y, c.rect->w, c.rect->h)) {
        // The message is computed now, with the press coordinates, and kept together with the
        // pointer position. cursor_moved may discard it and primary_release sends it if it is
        // still held.
        w.held_click =
            ClickArm<quorbel_compositor::ErasedMsg>{std::move(*m), std::nullopt, w.pointer_x, w.pointer_y};
      }
    }
    start_drag(arrastre::Simple{c.draggable});
    render_secondary(rt, loop, index);
  } else if (c.on_click_at && c.rect) {
    if (MsgOpt m = c.on_click_at(px - c.rect->x, py - c.rect->y, c.rect->w, c.rect->h)) {
      dispatch_and_render_secondary(rt, loop, index, std::move(*m));
    }
  } else if (c.on_click) {
    dispatch_and_render_secondary(rt, loop, index, std::move(*c.on_click));
  }
}

// Settles a release in order: the held click, the drop, then the end of the drag. Each sends its
// message without rendering, and one render at the end shows the combined result. A release
// without a drag returns before that render.
void primary_release(Runtime& rt, ActiveLoop& loop, std::size_t index) {
  if (auto click = release_click(window_at(rt, index).held_click, loop.clock().steady())) {
    dispatch_model(rt, loop, std::move(*click));
    if (index >= rt.secondary().size()) return;
  }
  SecondaryState& w = window_at(rt, index);
  if (!w.drag) return;
  // The drag is moved out and cleared before any handler's message is applied, so a render no
  // longer sees it as active, and the local copy stays usable whatever the messages do to the
  // window.
  DragState drag = std::move(*w.drag);
  w.drag.reset();
  if (drag.payload) {
    if (const auto i = hit_at(w, hit::Predicate::Drop)) {
      const quorbel_compositor::DropHandler drop = w.render_cache->mounted.nodes[*i].rare_fields().on_drop;
      if (MsgOpt m = drop(*drag.payload)) dispatch_model(rt, loop, std::move(*m));
    }
  }
  // Only gesture drags get a velocity computed from their samples; the other kinds end with (0,
  // 0).
  std::pair<float, float> velocity{0.0f, 0.0f};
  if (std::holds_alternative<arrastre::Gesto>(drag.handler)) {
    velocity = input::compute_drag_velocity(drag.samples, loop.clock().steady());
  }
  if (MsgOpt m = input::drag_ended(drag, velocity)) dispatch_model(rt, loop, std::move(*m));
  if (index < rt.secondary().size()) render_secondary(rt, loop, index);
}

}  // namespace
}  // namespace eventloop::secondary
}  // namespace quorbel_ui
