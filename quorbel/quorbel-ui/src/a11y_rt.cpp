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

// The mounted index of node id `id`, when the render cache has that node.
std::optional<std::size_t> index_of(const RuntimeState& s, std::uint64_t id) {
  if (id < a11y::FIRST_NODE_ID || !s.frame.render_cache) return std::nullopt;
  const std::uint64_t i = id - a11y::FIRST_NODE_ID;
  if (i >= s.frame.render_cache->mounted.nodes.size()) return std::nullopt;
  return static_cast<std::size_t>(i);
}

void click(Runtime& rt, ActiveLoop& loop, std::size_t index) {
  const RenderCache& cache = *rt.state()->frame.render_cache;
  const auto target = a11y::click_target(cache.mounted.nodes, index);
  if (!target) return;
  quorbel_compositor::MsgOpt msg = a11y::click_message(cache.mounted.nodes[*target], cache.layout);
  if (msg) rt.aplicar_mensaje(loop, std::move(*msg));
}

void click_part(Runtime& rt, ActiveLoop& loop, a11y::PartRef part) {
  const RuntimeState& s = *rt.state();
  if (!s.frame.render_cache || part.node >= s.frame.render_cache->mounted.nodes.size()) return;
  const RenderCache& cache = *s.frame.render_cache;
  quorbel_compositor::MsgOpt msg = a11y::part_click_message(cache.mounted.nodes[part.node], part.part, cache.layout);
  if (msg) rt.aplicar_mensaje(loop, std::move(*msg));
}

void focus(Runtime& rt, ActiveLoop& loop, std::size_t index) {
  RuntimeState& s = *rt.state();
  require_model(s);
  s.focus = s.frame.render_cache->mounted.nodes[index].rare_fields().focusable;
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
  const std::uint64_t focused = a11y::focused_id(cache.mounted.nodes, helpers::focus_in_use(cache, s.focus));
  require_model(s);
  if (!s.a11y_adapter) return;
  s.a11y_adapter->update_if_active(
      [&] { return a11y::build_tree_update(cache.mounted, cache.layout, focused, s.a11y_tree_id); });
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
      loop.request_redraw(s.window->id());
    }
    return;
  }
  const auto* request = std::get_if<A11yActionRequest>(&event.request);
  if (!request) return;
  if (const auto part = a11y::part_of_id(request->node)) {
    if (request->action == A11yAction::Click) click_part(rt, loop, *part);
    return;
  }
  const auto index = index_of(s, request->node);
  if (!index) return;
  switch (request->action) {
    case A11yAction::Click:
      click(rt, loop, *index);
      break;
    case A11yAction::Focus:
      focus(rt, loop, *index);
      break;
    case A11yAction::Other:
      break;
  }
}

}  // namespace quorbel_ui::eventloop::a11y_rt
