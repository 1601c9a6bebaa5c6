/*
 * Carries accessibility both ways: push_a11y_tree hands the cached frame's tree to the window's
 * adapter, and handle_a11y_event turns the adapter's requests into clicks, focus changes or a
 * redraw. Both read the render cache, and a request's node id is looked up there when the request
 * is handled, so one whose index no longer fits is dropped. Clicks reach the application as
 * messages through aplicar_mensaje; a focus change is written to the runtime first and then
 * announced.
 */
#include "quorbel_ui/eventloop/a11y_rt.hpp"

#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/a11y.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"
#include "quorbel_ui/eventloop/helpers_entrada.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui::eventloop::a11y_rt {
namespace {

void require_model(const RuntimeState& s) {
  if (!s.model) quorbel_hal::aviso::detener("model");
}

// The tree a node id names in the render cache, when it holds that node: its nodes,
// its layout and the node's index.
struct Target {
  // References into the render cache: a Target holds only while that cache stands, so it is
  // resolved for each request and not kept.
  const quorbel_compositor::Mounted& mounted;
  const quorbel_layout::ComputedLayout& layout;
  std::size_t index;
};
std::optional<Target> target_of(const RuntimeState& s, std::uint64_t id) {
  const auto ref = a11y::node_of_id(id);
  if (!ref || !s.frame.render_cache) return std::nullopt;
  const RenderCache& cache = *s.frame.render_cache;
  if (ref->layer == a11y::Layer::Overlay) {
    // An overlay id never falls back to the main tree: with the overlay closed it names nothing,
    // and with 5 overlay nodes only indices 0 to 4 pass.
    if (!cache.overlay || ref->index >= cache.overlay->mounted.nodes.size()) return std::nullopt;
    return Target{cache.overlay->mounted, cache.overlay->layout, ref->index};
  }
  if (ref->index >= cache.mounted.nodes.size()) return std::nullopt;
  return Target{cache.mounted, cache.layout, ref->index};
}

void click(Runtime& rt, ActiveLoop& loop, const Target& t) {
  // The node clicked may differ from the one named; without a click target the request ends here.
  const auto target = a11y::click_target(t.mounted.nodes, t.index);
  if (!target) return;
  quorbel_compositor::MsgOpt msg = a11y::click_message(t.mounted.nodes[*target], t.layout);
  if (msg) rt.aplicar_mensaje(loop, std::move(*msg));
}

void click_part(Runtime& rt, ActiveLoop& loop, a11y::PartRef part) {
  const RuntimeState& s = *rt.state();
  // A part's node index counts in the main tree; the overlay is not consulted.
  if (!s.frame.render_cache || part.node >= s.frame.render_cache->mounted.nodes.size()) return;
  const RenderCache& cache = *s.frame.render_cache;
  quorbel_compositor::MsgOpt msg = a11y::part_click_message(cache.mounted.nodes[part.node], part.part, cache.layout);
  if (msg) rt.aplicar_mensaje(loop, std::move(*msg));
}

void focus(Runtime& rt, ActiveLoop& loop, const Target& t) {
  RuntimeState& s = *rt.state();
  require_model(s);
  // A node that is not focusable clears the focus, and the redraw below then shows it.
  s.focus = t.mounted.nodes[t.index].rare_fields().focusable;
  // As after Tab, the node's message tells the application where the focus went.
  if (s.focus) {
    if (auto msg = helpers::focus_message(*s.frame.render_cache, *s.focus)) {
      rt.aplicar_mensaje(loop, std::move(*msg));
      return;
    }
  }
  invalidar_render(s.frame);
  loop.request_redraw(s.window->id());
}

}  // namespace

void push_a11y_tree(Runtime& rt) {
  RuntimeState& s = *rt.state();
  if (!s.frame.render_cache) return;
  const RenderCache& cache = *s.frame.render_cache;
  require_model(s);
  if (!s.a11y_adapter) return;
  // Only while an assistive technology listens: finding the focus walks the whole tree.
  s.a11y_adapter->update_if_active([&] {
    // An open menu takes the focus a reader follows; the field keeps the runtime's.
    std::optional<std::uint64_t> focused;
    if (cache.overlay) focused = a11y::overlay_focus_id(cache.overlay->mounted.nodes);
    if (!focused) focused = a11y::focused_id(cache.mounted.nodes, helpers::focus_in_use(cache, s.focus));
    std::optional<a11y::LaidTree> overlay;
    if (cache.overlay) overlay.emplace(cache.overlay->mounted, cache.overlay->layout);
    return a11y::build_tree_update({cache.mounted, cache.layout}, overlay, *focused, s.a11y_tree_id);
  });
}

void handle_a11y_event(Runtime& rt, ActiveLoop& loop, const A11yEvent& event) {
  if (!rt.state()) return;
  RuntimeState& s = *rt.state();
  // A request of an adapter dropped with an earlier main window.
  if (event.window != s.window->id()) return;
  if (std::holds_alternative<A11yInitialTree>(event.request)) {
    if (s.frame.render_cache) {
      push_a11y_tree(rt);
    } else {
      // With no frame rendered there is no tree to give, so one is asked for.
      loop.request_redraw(s.window->id());
    }
    return;
  }
  const auto* request = std::get_if<A11yActionRequest>(&event.request);
  if (!request) return;
  // Part ids are tried before node ids, and a part answers to Click alone.
  if (const auto part = a11y::part_of_id(request->node)) {
    if (request->action == A11yAction::Click) click_part(rt, loop, *part);
    return;
  }
  const auto target = target_of(s, request->node);
  if (!target) return;
  switch (request->action) {
    case A11yAction::Click:
      click(rt, loop, *target);
      break;
    case A11yAction::Focus:
      focus(rt, loop, *target);
      break;
    case A11yAction::Other:
      break;
  }
}

}  // namespace quorbel_ui::eventloop::a11y_rt
