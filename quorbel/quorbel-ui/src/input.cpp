// The main window's event dispatch and its pointer input.
//
// Sections: the dispatch; trees to hit-test (the render cache, or trees built here);
// the primary press; release; movement (selection, hover, drags); the other buttons;
// the wheel and gestures; focus loss and dropped files; the pure helpers.

#include "quorbel_ui/eventloop/input.hpp"

#include <fmt/format.h>

#include <cmath>

#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/retenido.hpp"
#include "quorbel_entrada/rueda.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/eventloop/helpers.hpp"
#include "quorbel_ui/eventloop/helpers_entrada.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/eventloop/vigia.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui {

namespace we = eventloop::window_event;
namespace hit = quorbel_compositor::render::hit;
using eventloop::ActiveLoop;
using quorbel_compositor::MountedNode;
using quorbel_compositor::MsgOpt;

// ---- the dispatch -------------------------------------------------------------------

void handle_primary_window_event(Runtime& runtime, ActiveLoop& loop, eventloop::WindowEvent event) {
  // Events that arrive while there is no runtime state are dropped, a close request included. The
  // reference `s` serves the whole dispatch, so a branch whose handler may end the state has to
  // look it up again.
  auto& state = runtime.state();
  if (!state) return;
  RuntimeState& s = *state;
  // The model is absent while an update runs (see actualizar), so an event dispatched from inside
  // one stops here instead of working on a state without its model.
  auto exigir_modelo = [&] {
    if (!s.model) quorbel_hal::aviso::detener("model");
  };
  namespace in = eventloop::input;
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Resized>) {
          // While a rebuild is pending the surface belongs to the lost device (or has
          // no native surface left); the new one takes the window's size when made.
          if (!s.gpu_rebuild && s.surface->tiene_vk_surface()) s.surface->resize(e.width, e.height);
          exigir_modelo();
          loop.request_redraw(s.window->id());
        } else if constexpr (std::is_same_v<E, we::CloseRequested>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, we::RedrawRequested>) {
          handle_redraw(runtime, loop);
          // The rebuild waits until handle_redraw has returned. The state is read afresh from the
          // runtime, since the redraw may have ended it.
          if (runtime.state() && runtime.state()->gpu_rebuild) rebuild_gpu_after_device_loss(runtime, loop);
        } else if constexpr (std::is_same_v<E, we::ModifiersChanged>) {
          exigir_modelo();
          s.modifiers = e.modifiers;
        } else if constexpr (std::is_same_v<E, we::ScaleFactorChanged>) {
          exigir_modelo();
          loop.request_redraw(s.window->id());
        } else if constexpr (std::is_same_v<E, we::Keyboard>) {
          in::handle_keyboard_input(runtime, loop, e.tecla);
        } else if constexpr (std::is_same_v<E, we::DroppedFile>) {
          in::aplicar_file_drop(runtime, loop, std::move(e.path));
        } else if constexpr (std::is_same_v<E, we::Focused>) {
          exigir_modelo();
          if (!e.focused) in::handle_focus_lost(runtime, loop);
        } else if constexpr (std::is_same_v<E, we::CursorMoved>) {
          in::handle_cursor_moved(runtime, loop, e.x, e.y);
        } else if constexpr (std::is_same_v<E, we::MouseWheel>) {
          in::handle_wheel(runtime, loop, e);
        } else if constexpr (std::is_same_v<E, we::MouseInput>) {
          if (e.pressed) {
            switch (e.button) {
              case eventloop::MouseButton::Left:
                in::handle_left_press(runtime, loop);
                break;
              case eventloop::MouseButton::Right:
                in::handle_right_press(runtime, loop);
                break;
              case eventloop::MouseButton::Middle:
                in::handle_middle_press(runtime, loop);
                break;
              default:
                break;
            }
          } else if (e.button == eventloop::MouseButton::Left) {
            // Only the left button has a release step; the right and middle buttons do all their
            // work on the press.
            in::handle_left_release(runtime, loop);
          }
        } else if constexpr (std::is_same_v<E, we::PinchGesture>) {
          in::handle_pinch(runtime, loop, e);
        } else if constexpr (std::is_same_v<E, we::RotationGesture>) {
          in::handle_rotation(runtime, loop, e);
        }
        // Moves, destruction, cursor enter and leave, touch (emulated as the mouse
        // before it gets here) and occlusion change nothing here.
      },
      std::move(event));
}

namespace eventloop::input {
namespace {

// ---- trees to hit-test --------------------------------------------------------------

struct Arbol {
  // Both members borrow from a render cache or from a tree built here. Once that cache is dropped
  // they dangle, so handlers and messages are copied out of the nodes before aplicar or
  // invalidar_render is called.
  std::span<const MountedNode> nodes;
  const quorbel_layout::ComputedLayout* layout = nullptr;
};

// The overlay's tree when the cache has one, else the main tree.
Arbol arbol(const RenderCache& c) {
  // While there is an overlay the main tree gets no hits from here, not even where the overlay has
  // nothing under the pointer.
  if (c.overlay) return {c.overlay->mounted.nodes, &c.overlay->layout};
  return {c.mounted.nodes, &c.layout};
}
// Drop targets are looked up through this one, so a drag released over an overlay is tested
// against the main tree. RenderCache::drop_target is an index into these nodes.
Arbol principal(const RenderCache& c) {
  return {c.mounted.nodes, &c.layout};
}

// The index returned means something only for the tree it was tested on.
std::optional<std::size_t> prueba(hit::Predicate p, const Arbol& a, float x, float y) {
  return hit::hit_test_pred(p, a.nodes, *a.layout, x, y);
}

void exigir_modelo(const RuntimeState& s) {
  if (!s.model) quorbel_hal::aviso::detener("model");
}

std::pair<float, float> puntero(const RuntimeState& s) {
  return {static_cast<float>(s.pointer_x), static_cast<float>(s.pointer_y)};
}

// Update only: drags keep the render cache valid while they move.
void actualizar(Runtime& rt, ActiveLoop& loop, quorbel_compositor::ErasedMsg msg,
                std::source_location sitio = std::source_location::current()) {
  RuntimeState& s = *rt.state();
  exigir_modelo(s);
  // The model is moved out and the optional emptied before the update runs, so code reached
  // meanwhile finds no model instead of a moved-from one. The render cache is left in place: the
  // caller decides whether to drop it, which lets a batch of messages share one invalidation.
  ModelBox model = std::move(*s.model);
  s.model.reset();
  s.model =
      vigia::aplicar_update(rt.app(), std::move(model), std::move(msg), rt.handle(), sitio, loop.clock());
}

// The update path: update under the watchdog, the render dropped, a redraw asked.
enum class Redibujo : std::uint8_t { Si, No };
void aplicar(Runtime& rt, ActiveLoop& loop, quorbel_compositor::ErasedMsg msg,
             Redibujo redibujo = Redibujo::Si, std::source_location sitio = std::source_location::current()) {
  // `sitio` defaults to the place that called aplicar and is handed on, so aplicar_update receives
  // the handler's location and not this line's.
  actualizar(rt, loop, std::move(msg), sitio);
  RuntimeState& s = *rt.state();
  // From here on an Arbol or node reference taken from the old cache is dead in the caller too.
  invalidar_render(s.frame);
  if (redibujo == Redibujo::Si) loop.request_redraw(s.window->id());
}

struct LaidOutTree {
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
};

// `view` mounted into a new layout tree and laid out at (w, h); its memoised
// subtrees spliced in through `memos` when given (the main tree's registry), as a
// frame would.
LaidOutTree mount_laid_out(quorbel_compositor::ViewNode view, float w, float h, quorbel_text::Typesetter& ts,
                           std::optional<quorbel_compositor::Mounted> lent, std::string_view failure,
                           quorbel_compositor::render::memo::MemoRegistry* memos = nullptr) {
  quorbel_layout::LayoutTree tree;
  LaidOutTree m;
  std::vector<quorbel_compositor::render::memo::MemoBuilder> builders;
  // The builders are taken out before the view is moved into the mount. They are spliced in after
  // the layout, since splice_memos works on the mounted nodes and their rectangles. Without a
  // registry the list stays empty, so `memos` is not dereferenced below.
  if (memos) quorbel_compositor::render::memo::take_memo_builders(view, builders);
  // A lent mount is used up by the call; the caller must not go on using it.
  if (lent) {
    m.mounted = quorbel_compositor::render::retenido::mount_incremental_reciclando(
                    tree, std::move(view), std::nullopt, std::move(lent))
                    .mounted;
  } else {
    m.mounted = quorbel_compositor::render::montaje::mount(tree, std::move(view));
  }
  quorbel_compositor::render::medicion::TypesetterMeasurer measurer(ts);
  auto l = tree.compute_with_measure_reciclando(
      m.mounted.root, w, h, quorbel_compositor::render::medicion::MountMeasure(m.mounted, measurer),
      std::nullopt);
  // A layout that fails ends in detener; `failure` tells the main tree from the overlay in the
  // message.
  if (!l) quorbel_hal::aviso::detener(std::string(failure) + ": " + quorbel_layout::to_string(l.error()));
  m.layout = std::move(*l);
  if (!builders.empty())
    quorbel_compositor::render::memo::splice_memos(m.mounted, m.layout, builders, *memos, ts);
  return m;
}

std::pair<float, float> tamano(const RuntimeState& s) {
  const quorbel_hal::TamanoFisico t = s.surface->tamano();
  return {static_cast<float>(t.ancho), static_cast<float>(t.alto)};
}

std::optional<ClickHit> click_hit_en(const Arbol& a, float x, float y) {
  return lookup_click_hit(a.nodes, *a.layout, x, y);
}

// A double-click or long-press target fixed at the press: the handler with the
// press relative to the node and its size, or a clone of the node's message.
struct Gesto {
  // Used only when there is no handler. The numbers below are taken at the press, so a gesture
  // produced later still reports where the press was.
  MsgOpt msg;
  quorbel_compositor::PointerHandler handler;
  float x = 0, y = 0, w = 0, h = 0;
  MsgOpt producir() const { return handler ? handler(x, y, w, h) : msg; }
};

// A positional handler takes precedence over the plain message. A press at (130, 75) on a node at
// (100, 50) gives it (30, 25) and the node's size; without a rectangle it gets the window position
// and a zero size.
Gesto resolver(const MountedNode& n, const quorbel_compositor::PointerHandler& handler, const MsgOpt& msg,
               const quorbel_layout::ComputedLayout& layout, float px, float py) {
  if (!handler) return Gesto{msg, {}, 0, 0, 0, 0};
  if (const auto r = layout.get(n.layout_id))
    return Gesto{std::nullopt, handler, px - r->x, py - r->y, r->w, r->h};
  return Gesto{std::nullopt, handler, px, py, 0, 0};
}

double distancia(double ax, double ay, double bx, double by) {
  const double dx = ax - bx, dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}

// ---- click diagnostics ----------------------------------------------------------------

// Whether a press found the render cache or had it rebuilt.
enum class CacheAtPress : std::uint8_t { Found, Rebuilt };

// Reports the press, then the node that wins the click, then the over-layer nodes under the
// pointer whether they won or not, so that a node covering the expected target shows up in the
// output.
void diagnosticar(const RuntimeState& s, CacheAtPress cache) {
  const auto [px, py] = puntero(s);
  quorbel_hal::aviso::escribir(fmt::format("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}",
                                           px, py,
                                           cache == CacheAtPress::Found ? "vigente" : "frío→reconstruido"));
  if (!s.frame.render_cache) return;
  const Arbol a = arbol(*s.frame.render_cache);
  if (const auto i = prueba(hit::Predicate::Click, a, px, py)) {
    const MountedNode& n = a.nodes[*i];
    const auto rect = quorbel_compositor::render::capas::debug_rect(a.layout->get(n.layout_id));
    quorbel_hal::aviso::escribir(
        fmt::format("[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} "
                    "over_layer={}",
                    px, py, *i, rect, n.on_click.has_value(),
                    static_cast<bool>(n.rare_fields().on_click_screen), n.over_layer));
  } else {
    quorbel_hal::aviso::escribir(fmt::format("[click-diag] cursor=({:.0f},{:.0f}) sin hit", px, py));
  }
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    const MountedNode& n = a.nodes[i];
    if (!n.over_layer) continue;
    const auto r = a.layout->get(n.layout_id);
    // The right and bottom edges are outside: a node at x = 10 with width 20 contains 29.9 and not
    // 30.
    if (!r || !(px >= r->x && px < r->x + r->w && py >= r->y && py < r->y + r->h)) continue;
    quorbel_hal::aviso::escribir(fmt::format(
        "[click-diag]   over idx={} subtree_end={} rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene el cursor",
        i, n.subtree_end, r->x, r->y, r->w, r->h));
  }
}

// A drag ends: its handler called with `ended` on; the message applied without
// dropping the cache (the caller does once).
void terminar_arrastre(Runtime& rt, ActiveLoop& loop, const DragState& drag, std::pair<float, float> velocidad) {
  if (MsgOpt m = drag_ended(drag, velocidad)) actualizar(rt, loop, std::move(*m));
}

}  // namespace

// ---- building a render cache ---------------------------------------------------------

void build_hit_cache(Runtime& rt) {
  // Builds what hit-testing needs without painting: both trees, mounted and laid out at the
  // surface's size, stored as the render cache. Handlers call it when an input arrives and the
  // cache has been dropped. The runtime state must exist; it is not checked here.
  RuntimeState& s = *rt.state();
  exigir_modelo(s);
  const auto [w, h] = tamano(s);
  FrameState& f = s.frame;
  quorbel_text::Typesetter& ts = f.typesetter();
  quorbel_compositor::ViewNode view = helpers::resolve_layout_builders(rt.app(), *s.model, w, h, ts);
  std::optional<quorbel_compositor::ViewNode> overlay = vigia::aplicar_view_overlay(rt.app(), *s.model);

  // The mount kept for recycling is moved out and the optional emptied, so a later build cannot
  // take storage that was already given away.
  std::optional<quorbel_compositor::Mounted> lent = std::move(f.mount_recycle);
  f.mount_recycle.reset();
  LaidOutTree main_tree =
      mount_laid_out(std::move(view), w, h, ts, std::move(lent), "layout", &s.registries.memo);

  RenderCache cache;
  if (overlay) {
    // The recycled mount and the memo registry belong to the main tree, so the overlay is mounted
    // without either.
    LaidOutTree o = mount_laid_out(std::move(*overlay), w, h, ts, std::nullopt, "layout overlay");
    OverlayCache oc;
    // Tested while `o` still owns its nodes and layout; the moves below leave it empty.
    oc.hover = hit::hit_test_pred(hit::Predicate::HoverBackground, o.mounted.nodes, o.layout,
                                  static_cast<float>(s.pointer_x), static_cast<float>(s.pointer_y));
    oc.mounted = std::move(o.mounted);
    oc.layout = std::move(o.layout);
    cache.overlay = std::move(oc);
  }
  cache.mounted = std::move(main_tree.mounted);
  cache.layout = std::move(main_tree.layout);
  f.render_cache = std::move(cache);
  // No retained re-present may show a scene older than this cache.
  f.last_frame.gpu_passes.reset();
}

void extender_seleccion(RuntimeState& s, const quorbel_compositor::Mounted& mounted,
                        const quorbel_layout::ComputedLayout& layout, const OverlayCache* overlay) {
  // The trees are parameters, so the extension can be done against trees that are not in the
  // render cache. selection_extended clears the flag, so a second call before the next move does
  // nothing.
  if (!s.text_selection || !s.text_selection->extension_pending) return;
  const auto [px, py] = puntero(s);
  s.text_selection = helpers::selection_extended(std::move(*s.text_selection), mounted, layout, overlay, px, py,
                                                 s.frame.typesetter());
}

namespace {
void extender_en_cache(RuntimeState& s) {
  // Without a cache the pending extension is kept, not lost.
  if (!s.frame.render_cache) return;
  const RenderCache& c = *s.frame.render_cache;
  extender_seleccion(s, c.mounted, c.layout, c.overlay ? &*c.overlay : nullptr);
}
}  // namespace

// ---- the primary press ---------------------------------------------------------------

namespace {

// What the steps before the click target decide for its click.
struct PressClick {
  bool suppressed = false;           // a double click that excludes single clicks took it
  std::optional<Instante> deadline;  // it waits for a possible double click
};

// A node's screen click is all the press does: true when there was one.
bool press_screen_click(Runtime& rt, ActiveLoop& loop, float px, float py) {
  const Arbol a = arbol(*rt.state()->frame.render_cache);
  const auto i = prueba(hit::Predicate::Click, a, px, py);
  if (!i || !a.nodes[*i].rare_fields().on_click_screen) return false;
  // Copied, because aplicar drops the cache that owns the node. A node wider than half a pixel
  // passes its own rectangle in window coordinates, not the pointer; otherwise the handler gets
  // the pointer and a zero size.
  const quorbel_compositor::PointerHandler handler = a.nodes[*i].rare_fields().on_click_screen;
  const auto r = a.layout->get(a.nodes[*i].layout_id);
  MsgOpt m = r && r->w > 0.5f ? handler(r->x, r->y, r->w, r->h) : handler(px, py, 0, 0);
  if (m) aplicar(rt, loop, std::move(*m));
  // True even when the handler gave no message, so focus, selection and the later steps are
  // skipped all the same.
  return true;
}

void press_focus(RuntimeState& s, float px, float py) {
  const Arbol a = arbol(*s.frame.render_cache);
  // A press away from focusable nodes leaves the focus where it is. A change of focus drops the
  // render, and the click target is then looked up in trees built by press_click_target.
  if (const auto k = hit::hit_test_focusable(a.nodes, *a.layout, px, py); k && s.focus != k) {
    s.focus = k;
    exigir_modelo(s);
    invalidar_render(s.frame);
  }
}

// A selection starts on selectable text; a press anywhere else drops the one there is.
void press_selection(RuntimeState& s, ActiveLoop& loop, float px, float py) {
  const auto window = s.window->id();
  bool started = false;
  if (s.frame.render_cache) {
    const Arbol a = arbol(*s.frame.render_cache);
    if (const auto i = prueba(hit::Predicate::Selectable, a, px, py)) {
      const MountedNode& n = a.nodes[*i];
      const auto r = a.layout->get(n.layout_id);
      // Only plain text with a rectangle starts a selection, since the layout built below knows
      // neither runs nor spans.
      if (n.selectable && n.text && !n.text->runs && !n.text->spans && r) {
        const quorbel_text::Layout l = helpers::build_selectable_layout(s.frame.typesetter(), *n.text, r->w);
        // The point is relative to the node: a press at x = 130 in a node at 100 starts at 30. The
        // node's key is stored and not its index, because the render is dropped next and indices
        // belong to one tree.
        s.text_selection =
            TextSelection{quorbel_text::Selection::from_point(l, px - r->x, py - r->y), *n.selectable, true};
        started = true;
        invalidar_render(s.frame);
        loop.request_redraw(window);
      }
    }
  }
  // A press that starts nothing clears the old selection; when there was none, no redraw is asked
  // for.
  if (!started && s.text_selection) {
    s.text_selection.reset();
    invalidar_render(s.frame);
    loop.request_redraw(window);
  }
}

// The second press of a double click sends it; a first press waits for one.
PressClick press_double_click(Runtime& rt, ActiveLoop& loop, Instante now, float px, float py) {
  RuntimeState& s = *rt.state();
  PressClick click;
  if (!s.frame.render_cache) return click;
  const Arbol a = arbol(*s.frame.render_cache);
  const auto i = prueba(hit::Predicate::DoubleClick, a, px, py);
  if (!i) return click;
  const MountedNode& n = a.nodes[*i];
  const quorbel_compositor::MountedRare& rare = n.rare_fields();
  const bool exclusive = rare.exclusive_double_click;
  // The gesture, like `exclusive`, is copied out here, since applying its message drops the cache
  // that `n` and `rare` refer to.
  const Gesto g = resolver(n, rare.on_double_click_at, rare.on_double_click, *a.layout, px, py);
  if (double_tap_qualifies(s.last_tap, now, s.pointer_x, s.pointer_y)) {
    // Forgetting the first tap makes a third quick press start a new pair. Otherwise presses 2 and
    // 3 would count as another double click.
    s.last_tap.reset();
    // An exclusive node withdraws both single clicks: the one still pending from the first press,
    // and this press's own through `suppressed`. Other nodes send their single clicks besides the
    // double one.
    if (exclusive) {
      s.pending_click.reset();
      click.suppressed = true;
    }
    if (MsgOpt m = g.producir()) aplicar(rt, loop, std::move(*m));
  } else {
    s.last_tap = LastTap{now, s.pointer_x, s.pointer_y};
    // The single click of an exclusive node must wait this long; sent at once, it would reach the
    // model before a second press could cancel it.
    if (exclusive) click.deadline = now + puntero::CLIC_DIFERIDO;
  }
  return click;
}

// Only arms the gesture. The release, a loss of focus or a move beyond the tolerance clears it.
void press_long_press(RuntimeState& s, Instante now, float px, float py) {
  if (!s.frame.render_cache) return;
  const Arbol a = arbol(*s.frame.render_cache);
  const auto i = prueba(hit::Predicate::LongPress, a, px, py);
  if (!i) return;
  const MountedNode& n = a.nodes[*i];
  const quorbel_compositor::MountedRare& rare = n.rare_fields();
  const Gesto g = resolver(n, rare.on_long_press_at, rare.on_long_press, *a.layout, px, py);
  s.long_press = PendingLongPress{
      now + puntero::PULSACION_LARGA, g.msg, g.handler, g.x, g.y, g.w, g.h, s.pointer_x, s.pointer_y};
}

void press_ripple(RuntimeState& s, ActiveLoop& loop, Instante now, float px, float py) {
  if (!s.frame.render_cache) return;
  const Arbol a = arbol(*s.frame.render_cache);
  const auto i = prueba(hit::Predicate::Ripple, a, px, py);
  if (!i) return;
  const MountedNode& n = a.nodes[*i];
  const auto r = a.layout->get(n.layout_id);
  // The ripple starts at the press relative to the node; without a rectangle the window position
  // is used as it is.
  const float ox = r ? r->x : 0.0f, oy = r ? r->y : 0.0f;
  // Dereferenced without a test: this relies on the Ripple predicate matching only nodes that have
  // one.
  const quorbel_compositor::Ripple& ripple = *n.rare_fields().ripple;
  s.ripples.trigger(ripple.key, px - ox, py - oy, ripple.colour, ripple.duration, now);
  invalidar_render(s.frame);
  loop.request_redraw(s.window->id());
}

// The click target: from the cache, or from trees built from the updated model when a
// step before dropped it.
std::optional<ClickHit> press_click_target(Runtime& rt, float px, float py) {
  // Trees built here are thrown away on return: unlike build_hit_cache, this stores no cache and
  // leaves the mount kept for recycling alone. An overlay, if there is one, answers by itself. The
  // hit must therefore own what it carries, since its node is gone when the caller uses it.
  RuntimeState& s = *rt.state();
  if (s.frame.render_cache) return click_hit_en(arbol(*s.frame.render_cache), px, py);
  exigir_modelo(s);
  const auto [w, h] = tamano(s);
  quorbel_text::Typesetter& ts = s.frame.typesetter();
  quorbel_compositor::ViewNode view = helpers::resolve_layout_builders(rt.app(), *s.model, w, h, ts);
  std::optional<quorbel_compositor::ViewNode> overlay = vigia::aplicar_view_overlay(rt.app(), *s.model);
  const LaidOutTree m = mount_laid_out(std::move(view), w, h, ts, std::nullopt, "layout", &s.registries.memo);
  if (!overlay) return lookup_click_hit(m.mounted.nodes, m.layout, px, py);
  const LaidOutTree o = mount_laid_out(std::move(*overlay), w, h, ts, std::nullopt, "layout overlay");
  return lookup_click_hit(o.mounted.nodes, o.layout, px, py);
}

// A drag starts on a drag source; a click is sent at once or armed for the release
// (click_arm.hpp).
void press_on_target(Runtime& rt, ActiveLoop& loop, ClickHit& c, const PressClick& click, float px,
                     float py) {
  // The order of the branches is the priority, and one press takes a single branch: gesture drag,
  // positional drag, plain drag, positional click, plain click. A node with a gesture drag
  // therefore starts the drag without its click handlers being consulted.
  RuntimeState& s = *rt.state();
  const auto window = s.window->id();
  // Replaces an earlier pending click. The press position goes with it, so that movement can be
  // measured from there.
  auto arm = [&](quorbel_compositor::ErasedMsg m) {
    s.pending_click = PendingClick{std::move(m), click.deadline, s.pointer_x, s.pointer_y, false};
  };
  if (c.on_drag_gesture) {
    DragState d{c.drag_key, {}, arrastre::Gesto{c.on_drag_gesture}, s.pointer_x, s.pointer_y};
    // drag_moved appends a sample before it trims to the limit, so the list briefly holds one
    // more; the extra slot spares a reallocation during the drag.
    d.samples.reserve(puntero::MUESTRAS_ARRASTRE + 1);
    s.drag = std::move(d);
    loop.request_redraw(window);
  } else if (c.draggable_at && c.rect) {
    const float lx = px - c.rect->x, ly = py - c.rect->y;
    if (c.on_click_at) {
      MsgOpt m = c.on_click_at(lx, ly, c.rect->w, c.rect->h);
      if (m && !click.suppressed) {
        // A source with a payload may end in a drop, so its click waits, as does one with a
        // double-click deadline. Otherwise the click is applied now, before the drag starts; the
        // redraw asked for below covers it.
        if (c.drag_key || click.deadline) {
          arm(std::move(*m));
        } else {
          aplicar(rt, loop, std::move(*m), Redibujo::No);
        }
      }
    }
    // The press position inside the node stays with the handler and is passed again on each move
    // and at the end. `drag_key` becomes the payload that the release offers to a drop target.
    s.drag = DragState{c.drag_key, {}, arrastre::En{c.draggable_at, lx, ly}, s.pointer_x, s.pointer_y};
    loop.request_redraw(window);
  } else if (c.draggable) {
    // A drag source that also answers clicks: the click waits for the release and
    // is dropped by a move beyond the click tolerance, so a drag clicks nothing.
    if (c.on_click_at && c.rect && !click.suppressed) {
      if (MsgOpt m = c.on_click_at(px - c.rect->x, py - c.rect->y, c.rect->w, c.rect->h)) arm(std::move(*m));
    }
    s.drag = DragState{c.drag_key, {}, arrastre::Simple{c.draggable}, s.pointer_x, s.pointer_y};
    // The target under the press is marked at once, without waiting for a move. Only a changed
    // index costs a redraw.
    if (c.drag_key && s.frame.render_cache) {
      RenderCache& cache = *s.frame.render_cache;
      const auto target = prueba(hit::Predicate::Drop, principal(cache), px, py);
      if (target != cache.drop_target) {
        cache.drop_target = target;
        loop.request_redraw(window);
      }
    }
  } else if (c.on_click_at && c.rect) {
    MsgOpt m = c.on_click_at(px - c.rect->x, py - c.rect->y, c.rect->w, c.rect->h);
    if (m && !click.suppressed) {
      // Unlike a plain click, a positional one is sent on the press unless a double click may
      // still claim it.
      if (click.deadline) {
        arm(std::move(*m));
      } else {
        aplicar(rt, loop, std::move(*m));
      }
    }
  } else if (c.on_click && !click.suppressed) {
    // A plain click is armed, never sent here; moving away or losing the focus before the release
    // can still cancel it.
    arm(std::move(*c.on_click));
  }
}

}  // namespace

// Runs the press steps in a fixed order. A screen click ends the press. The double click comes
// before the click target because it decides whether the single click is suppressed or delayed.
// The target comes last and copes with a cache that the earlier steps have dropped.
void handle_left_press(Runtime& rt, ActiveLoop& loop) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  // Noted before the build, or the diagnostics would report a cache at each press.
  const bool had_cache = s.frame.render_cache.has_value();
  if (!had_cache) build_hit_cache(rt);
  if (click_diag_enabled()) diagnosticar(s, had_cache ? CacheAtPress::Found : CacheAtPress::Rebuilt);
  const auto [px, py] = puntero(s);
  if (press_screen_click(rt, loop, px, py)) return;
  press_focus(s, px, py);
  press_selection(s, loop, px, py);
  // One reading serves the double click, the long press and the ripple, so their times count from
  // the same instant.
  const Instante now = loop.clock().steady();
  const PressClick click = press_double_click(rt, loop, now, px, py);
  press_long_press(s, now, px, py);
  press_ripple(s, loop, now, px, py);
  if (std::optional<ClickHit> target = press_click_target(rt, px, py)) {
    press_on_target(rt, loop, *target, click, px, py);
  }
}

// ---- release ---------------------------------------------------------------------------

void handle_left_release(Runtime& rt, ActiveLoop& loop) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  s.long_press.reset();

  // The click goes out before the drag ends, so the model sees it first. Applying it drops the
  // cache, which is why the steps below build a new one when they need it.
  if (std::optional<AnyMsg> click = release_click(s.pending_click, loop.clock().steady())) {
    aplicar(rt, loop, std::move(*click));
  }
  if (!rt.state()) return;
  if (s.text_selection) {
    s.text_selection->selecting = false;
    // The last moves of the drag must not wait for a frame: a copy may come first.
    if (s.text_selection->extension_pending) {
      // The pointer's last position is needed against real rectangles, so the trees are built now
      // if they are missing.
      if (!s.frame.render_cache) build_hit_cache(rt);
      extender_en_cache(s);
      invalidar_render(s.frame);
      loop.request_redraw(s.window->id());
    }
  }

  if (!s.drag) return;
  // The drag leaves the state before its messages are applied, so nothing they run finds it still
  // in progress.
  DragState drag = std::move(*s.drag);
  s.drag.reset();
  if (drag.payload) {
    if (!s.frame.render_cache) build_hit_cache(rt);
    if (s.frame.render_cache) {
      const Arbol a = principal(*s.frame.render_cache);
      const auto [px, py] = puntero(s);
      if (const auto i = prueba(hit::Predicate::Drop, a, px, py)) {
        // The drop message is applied before the drag's own end message. actualizar keeps the
        // cache, so the two share the invalidation at the end.
        const quorbel_compositor::DropHandler soltar = a.nodes[*i].rare_fields().on_drop;
        if (MsgOpt m = soltar(*drag.payload)) actualizar(rt, loop, std::move(*m));
      }
    }
  }
  std::pair<float, float> velocidad{0.0f, 0.0f};
  // Only the gesture handler takes a velocity; for the other kinds the samples are empty and the
  // zeros are ignored.
  if (std::holds_alternative<arrastre::Gesto>(drag.handler)) {
    velocidad = compute_drag_velocity(drag.samples, loop.clock().steady());
  }
  terminar_arrastre(rt, loop, std::move(drag), velocidad);
  invalidar_render(s.frame);
  loop.request_redraw(s.window->id());
}

// ---- movement ----------------------------------------------------------------------------

void handle_cursor_moved(Runtime& rt, ActiveLoop& loop, double x, double y) {
  RuntimeState& s = *rt.state();
  s.pointer_x = x;
  s.pointer_y = y;
  exigir_modelo(s);
  const auto [px, py] = puntero(s);
  const auto ventana = s.window->id();

  // A selection being made follows the pointer, at the next frame: however many
  // moves come before it, the selection is extended once, to where the pointer is
  // then, and no move rebuilds the trees.
  if (s.text_selection && s.text_selection->selecting) {
    s.text_selection->extension_pending = true;
    loop.request_redraw(ventana);
  }

  // Measured from the press and not from the last move, so a slow drift also cancels the long
  // press once it has gone far enough.
  if (s.long_press &&
      distancia(x, y, s.long_press->press_x, s.long_press->press_y) > puntero::PULSACION_LARGA_TOLERANCIA) {
    s.long_press.reset();
  }
  drop_if_moved_away(s.pending_click, x, y);

  if (s.drag) {
    DragState& d = *s.drag;
    // Deltas run from the previous move: positions 100, 104 and 110 give 4 and then 6. The last
    // position advances even when the handler has no message, so no movement is counted twice.
    const float dx = static_cast<float>(x - d.last_x), dy = static_cast<float>(y - d.last_y);
    d.last_x = x;
    d.last_y = y;
    MsgOpt m = drag_moved(d, dx, dy, loop.clock().steady());
    const bool aplicado = m.has_value();
    // The render cache stays valid for the whole drag.
    if (m) actualizar(rt, loop, std::move(*m));
    bool destino_cambio = false;
    // The drag is tested again because an update may have run in between. Only a drag with a
    // payload marks drop targets.
    if (s.drag && s.drag->payload && s.frame.render_cache) {
      RenderCache& cache = *s.frame.render_cache;
      const auto destino = prueba(hit::Predicate::Drop, principal(cache), px, py);
      if (destino != cache.drop_target) {
        cache.drop_target = destino;
        destino_cambio = true;
      }
    }
    if (destino_cambio || aplicado) loop.request_redraw(ventana);
  } else if (s.frame.render_cache) {
    // Hover: enter and leave messages, and the cursor, only when the target changes.
    const Arbol a = arbol(*s.frame.render_cache);
    const auto nuevo = prueba(hit::Predicate::HoverBackground, a, px, py);
    if (nuevo != s.hover) {
      MsgOpt salir, entrar;
      // The remembered index may come from an earlier, larger tree, hence the bound check. Both
      // messages and the cursor are read before invalidar_render, which ends the life of the
      // nodes.
      if (s.hover && *s.hover < a.nodes.size()) salir = a.nodes[*s.hover].rare_fields().on_pointer_leave;
      if (nuevo) entrar = a.nodes[*nuevo].rare_fields().on_pointer_enter;
      s.window->set_cursor(
          hit::hit_test_cursor(a.nodes, *a.layout, px, py).value_or(quorbel_compositor::CursorKind::Default));
      s.hover = nuevo;
      invalidar_render(s.frame);
      loop.request_redraw(ventana);
      // Leave is applied before enter, so the model is never told of two hovered nodes at once.
      // The redraw was already asked for above.
      if (salir) aplicar(rt, loop, std::move(*salir), Redibujo::No);
      if (entrar) aplicar(rt, loop, std::move(*entrar), Redibujo::No);
    }
  }

  // A hover change above has dropped the cache, so that move sends nothing here. During a drag the
  // cache stays, and these messages go on alongside the drag's own.
  if (rt.state() && s.frame.render_cache) {
    const Arbol a = arbol(*s.frame.render_cache);
    if (const auto i = prueba(hit::Predicate::PointerMoveAt, a, px, py)) {
      if (const auto r = a.layout->get(a.nodes[*i].layout_id)) {
        const quorbel_compositor::PointerHandler handler = a.nodes[*i].rare_fields().on_pointer_move_at;
        if (MsgOpt m = handler(px - r->x, py - r->y, r->w, r->h)) aplicar(rt, loop, std::move(*m));
      }
    }
  }
}

// ---- the other buttons ----------------------------------------------------------------------

namespace {

// The winner of `p` at the pointer for a button press, in a render cache built
// when there is none.
struct Ganador {
  Arbol arbol;
  // Points into the render cache: read what is needed from it before aplicar drops the cache.
  const MountedNode* nodo = nullptr;
};
std::optional<Ganador> ganador_de_boton(Runtime& rt, hit::Predicate p) {
  if (!rt.state()) return std::nullopt;
  RuntimeState& s = *rt.state();
  // A press must find its target even between frames, so the trees are built here when there are
  // none.
  if (!s.frame.render_cache) build_hit_cache(rt);
  if (!s.frame.render_cache) return std::nullopt;
  const auto [px, py] = puntero(s);
  const Arbol a = arbol(*s.frame.render_cache);
  const auto i = prueba(p, a, px, py);
  if (!i) return std::nullopt;
  return Ganador{a, &a.nodes[*i]};
}

}  // namespace

void handle_right_press(Runtime& rt, ActiveLoop& loop) {
  const auto g = ganador_de_boton(rt, hit::Predicate::RightClick);
  if (!g) return;
  const auto [px, py] = puntero(*rt.state());
  const Arbol& a = g->arbol;
  const MountedNode& n = *g->nodo;
  // Without a rectangle all four values are zero, so the positional handler receives window
  // coordinates and an empty size.
  const quorbel_layout::Rect r = a.layout->get(n.layout_id).value_or(quorbel_layout::Rect{});
  const quorbel_compositor::MountedRare& rare = n.rare_fields();
  MsgOpt m;
  // The first form present wins: screen, then positional, then the plain message. For a press at
  // (130, 75) on a node at (100, 50), the screen handler gets (130, 75) and the positional one
  // (30, 25); both get the node's size.
  if (rare.on_right_click_screen) {
    const quorbel_compositor::PointerHandler h = rare.on_right_click_screen;
    m = h(px, py, r.w, r.h);
  } else if (rare.on_right_click_at) {
    const quorbel_compositor::PointerHandler h = rare.on_right_click_at;
    m = h(px - r.x, py - r.y, r.w, r.h);
  } else {
    m = rare.on_right_click;
  }
  if (m) aplicar(rt, loop, std::move(*m));
}

void handle_middle_press(Runtime& rt, ActiveLoop& loop) {
  const auto g = ganador_de_boton(rt, hit::Predicate::MiddleClick);
  if (!g) return;
  MsgOpt m = g->nodo->rare_fields().on_middle_click;
  if (m) aplicar(rt, loop, std::move(*m));
}

// ---- the wheel and gestures ------------------------------------------------------------------

namespace {

struct Escala {
  quorbel_compositor::GestureHandler handler;
  float x = 0, y = 0;
};

// Shared by the wheel with Ctrl and the pinch. The handler is copied into the result with the
// pointer relative to the node, or (0, 0) when the node has no rectangle.
std::optional<Escala> scale_hit_from_cache(const RenderCache& cache, float x, float y) {
  const Arbol a = arbol(cache);
  const auto i = prueba(hit::Predicate::Scale, a, x, y);
  if (!i || !a.nodes[*i].rare_fields().on_scale) return std::nullopt;
  const auto r = a.layout->get(a.nodes[*i].layout_id);
  return Escala{a.nodes[*i].rare_fields().on_scale, r ? x - r->x : 0.0f, r ? y - r->y : 0.0f};
}

// Phases other than Started and Moved are folded into Ended, so handlers have three cases to deal
// with.
quorbel_entrada::GesturePhase fase(quorbel_entrada::GesturePhase p) {
  return p == quorbel_entrada::GesturePhase::Started || p == quorbel_entrada::GesturePhase::Moved
             ? p
             : quorbel_entrada::GesturePhase::Ended;
}

}  // namespace

void handle_wheel(Runtime& rt, ActiveLoop& loop, const window_event::MouseWheel& rueda) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  // Converted to lines before it is stored, so wheel and touchpad input can be summed: deferred
  // turns of 1 and 2 lines are replayed as 3.
  const auto [dx, dy] = wheel_lines(rueda);
  if (!s.frame.render_cache) {
    // Replayed once, as a sum, after the next full frame.
    auto& diferida = s.frame.deferred_wheel;
    if (!diferida) diferida.emplace(0.0f, 0.0f);
    diferida->first += dx;
    diferida->second += dy;
    loop.request_redraw(s.window->id());
    return;
  }
  process_wheel(rt, loop, dx, dy);
}

void process_wheel(Runtime& rt, ActiveLoop& loop, float dx, float dy) {
  RuntimeState& s = *rt.state();
  const auto [px, py] = puntero(s);
  // With Ctrl, one line of dy = -1 multiplies the scale by PASO_ESCALA and dy = 1 divides by it,
  // so opposite turns cancel out.
  if (s.modifiers.ctrl && s.frame.render_cache) {
    if (auto e = scale_hit_from_cache(*s.frame.render_cache, px, py)) {
      if (MsgOpt m = e->handler(quorbel_entrada::GesturePhase::Moved, std::pow(puntero::PASO_ESCALA, -dy),
                                e->x, e->y)) {
        aplicar(rt, loop, std::move(*m));
      }
      // A scale target takes the turn even when it has no message, so nothing scrolls beneath it.
      // With no such target, Ctrl changes nothing and the scroll below goes ahead.
      return;
    }
  }
  if (!s.frame.render_cache) {
    exigir_modelo(s);
    return;
  }
  const Arbol a = arbol(*s.frame.render_cache);
  const auto cadena = hit::hit_test_scroll_chain(a.nodes, *a.layout, px, py);
  // All messages are collected before the first is applied, so each comes from the same state of
  // the tree. With none, nothing is invalidated.
  std::vector<quorbel_compositor::ErasedMsg> mensajes = hit::consume_scroll_chain(cadena, a.nodes, dx, dy);
  if (mensajes.empty()) return;
  // One batch: every message through update, one invalidation, one redraw.
  for (auto& m : mensajes) actualizar(rt, loop, std::move(m));
  invalidar_render(s.frame);
  loop.request_redraw(s.window->id());
}

void handle_pinch(Runtime& rt, ActiveLoop& loop, const window_event::PinchGesture& g) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  const auto p = fase(g.phase);
  // A delta of 0.1 becomes a factor of 1.1. The start, the end and a delta that is not finite give
  // 1, which leaves the scale as it is.
  const float factor = p == quorbel_entrada::GesturePhase::Moved && std::isfinite(g.delta)
                           ? 1.0f + static_cast<float>(g.delta)
                           : 1.0f;
  if (!s.frame.render_cache) return;
  const auto [px, py] = puntero(s);
  if (auto e = scale_hit_from_cache(*s.frame.render_cache, px, py)) {
    if (MsgOpt m = e->handler(p, factor, e->x, e->y)) aplicar(rt, loop, std::move(*m));
  }
}

void handle_rotation(Runtime& rt, ActiveLoop& loop, const window_event::RotationGesture& g) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  const auto p = fase(g.phase);
  // Degrees become radians: a delta of 90 gives about 1.571. Outside Moved, or for a value that is
  // not finite, the angle is 0.
  const float angulo =
      p == quorbel_entrada::GesturePhase::Moved && std::isfinite(g.delta) ? g.delta * 0.017453292f : 0.0f;
  if (!s.frame.render_cache) return;
  const auto [px, py] = puntero(s);
  const Arbol a = arbol(*s.frame.render_cache);
  const auto i = prueba(hit::Predicate::Rotate, a, px, py);
  if (!i) return;
  const auto r = a.layout->get(a.nodes[*i].layout_id);
  const quorbel_compositor::GestureHandler handler = a.nodes[*i].rare_fields().on_rotate;
  if (MsgOpt m = handler(p, angulo, r ? px - r->x : 0.0f, r ? py - r->y : 0.0f))
    aplicar(rt, loop, std::move(*m));
}

// ---- focus loss and dropped files --------------------------------------------------------

void handle_focus_lost(Runtime& rt, ActiveLoop& loop) {
  RuntimeState& s = *rt.state();
  // Whatever the button or key does next happens in another window: nothing armed
  // here may fire later as if it had been released or held.
  s.pending_click.reset();
  s.long_press.reset();
  s.key_repeat.reset();
  if (!s.drag) return;
  DragState drag = std::move(*s.drag);
  // The drag ends where it is: its handler is told so with no velocity, and its payload is offered
  // to no drop target.
  s.drag.reset();
  terminar_arrastre(rt, loop, std::move(drag), {0.0f, 0.0f});
  invalidar_render(s.frame);
  loop.request_redraw(s.window->id());
}

void aplicar_file_drop(Runtime& rt, ActiveLoop& loop, std::filesystem::path path) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  exigir_modelo(s);
  if (auto msg = rt.app().on_file_drop(*s.model, std::move(path))) aplicar(rt, loop, std::move(*msg));
}

// ---- the pure helpers -----------------------------------------------------------------------

std::optional<ClickHit> lookup_click_hit(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                                         float x, float y) {
  // Collects the click and drag handlers of the winning node, so that press_on_target can choose
  // among them without the tree. The rectangle may be empty; positional handlers need it, so it
  // has to be tested before use.
  const auto i = hit::hit_test_pred(hit::Predicate::Click, nodes, layout, x, y);
  if (!i) return std::nullopt;
  const MountedNode& n = nodes[*i];
  const quorbel_compositor::MountedRare& rare = n.rare_fields();
  return ClickHit{rare.drag_key,        n.on_click,       rare.draggable,         rare.draggable_at,
                  rare.on_drag_gesture, rare.on_click_at, layout.get(n.layout_id)};
}

MsgOpt drag_moved(DragState& d, float dx, float dy, Instante now) {
  // A move of zero sends no message and adds no sample, so pointer events without movement do not
  // count in the velocity.
  if (dx == 0.0f && dy == 0.0f) return std::nullopt;
  // `false` says that the drag goes on; drag_ended passes true with zero deltas.
  if (auto* k = std::get_if<arrastre::Simple>(&d.handler)) return k->handler(false, dx, dy);
  if (auto* k = std::get_if<arrastre::En>(&d.handler)) return k->handler(false, dx, dy, k->press_x, k->press_y);
  auto& k = std::get<arrastre::Gesto>(d.handler);
  d.samples.push_back({now, static_cast<double>(dx), static_cast<double>(dy)});
  if (d.samples.size() > puntero::MUESTRAS_ARRASTRE) {
    // Drops the oldest samples and keeps the newest MUESTRAS_ARRASTRE, which are the ones the
    // release velocity is computed from.
    d.samples.erase(d.samples.begin(), d.samples.end() - puntero::MUESTRAS_ARRASTRE);
  }
  const quorbel_compositor::DragGestureHandler handler = k.handler;
  // The last two values are the velocity, which is known only at the end, so moves pass zeros.
  return handler(false, dx, dy, 0, 0);
}

MsgOpt drag_ended(const DragState& drag, std::pair<float, float> velocidad) {
  return std::visit(
      [&](const auto& k) -> MsgOpt {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, arrastre::Simple>) {
          return k.handler(true, 0, 0);
        } else if constexpr (std::is_same_v<K, arrastre::En>) {
          // The last pair depends on the kind: the press position within the node here, the
          // velocity for a gesture.
          return k.handler(true, 0, 0, k.press_x, k.press_y);
        } else {
          return k.handler(true, 0, 0, velocidad.first, velocidad.second);
        }
      },
      drag.handler);
}

// Turns either unit into lines with the vertical sign reversed: dy = 1 line gives -1. The natural
// setting, kept apart for mouse and touchpad, flips both axes, so the same turn then gives 1.
std::pair<float, float> wheel_lines(const window_event::MouseWheel& rueda) {
  const auto [raton_natural, touchpad_natural] = quorbel_entrada::politica_rueda();
  float dx = 0, dy = 0;
  bool natural = false;
  if (rueda.pixeles) {
    dx = rueda.dx / puntero::PIXELES_POR_LINEA;
    dy = -rueda.dy / puntero::PIXELES_POR_LINEA;
    natural = touchpad_natural;
  } else {
    dx = rueda.dx;
    dy = -rueda.dy;
    natural = raton_natural;
  }
  if (natural) return {-dx, -dy};
  return {dx, dy};
}

bool double_tap_qualifies(const std::optional<LastTap>& last, Instante now, double x, double y) {
  if (!last) return false;
  // A tap stamped later than `now` counts as no time elapsed, not as a negative span.
  const auto transcurrido = std::max(now - last->t, Instante::duration::zero());
  if (transcurrido > puntero::DOBLE_CLIC) return false;
  return distancia(x, y, last->x, last->y) <= puntero::DOBLE_CLIC_DISTANCIA;
}

// Average speed over the recent window: the sum of the deltas divided by the time since the oldest
// sample in it. Deltas of 5 and 7, the first taken 0.04 s ago, give 12 / 0.04 = 300 units per
// second.
std::pair<float, float> compute_drag_velocity(std::span<const puntero::Muestra> samples, Instante now) {
  if (samples.empty()) return {0.0f, 0.0f};
  const Instante corte = now - puntero::VENTANA_VELOCIDAD;
  auto primero =
      std::find_if(samples.begin(), samples.end(), [&](const puntero::Muestra& m) { return m.t >= corte; });
  // A pointer held still until the samples have aged out of the window releases with no velocity.
  if (primero == samples.end()) return {0.0f, 0.0f};
  const auto d = now - primero->t;
  // Whole seconds and the rest are converted apart, so a float does not have to hold one large
  // count of nanoseconds.
  const auto seg = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - seg);
  const float dt = static_cast<float>(ns.count()) / 1e9f + static_cast<float>(seg.count());
  // Too short a span would divide by almost zero and give a huge speed. A sample stamped after
  // `now` gives a negative span and ends here too.
  if (dt < 0.001f) return {0.0f, 0.0f};
  double sx = 0, sy = 0;
  for (auto it = primero; it != samples.end(); ++it) {
    sx += it->dx;
    sy += it->dy;
  }
  return {static_cast<float>(sx) / dt, static_cast<float>(sy) / dt};
}

}  // namespace eventloop::input
}  // namespace quorbel_ui
