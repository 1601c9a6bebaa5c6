#include "quorbel_compositor/view_node.hpp"

#include <algorithm>

#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor {

namespace detail {
void tipo_equivocado() {
  quorbel_hal::aviso::detener("mensaje de otro tipo");
}
}  // namespace detail

// A deep tree is taken apart with a worklist, not by nested destructors.
ViewNode::~ViewNode() {
  if (children.empty()) return;
  std::vector<ViewNode> pendientes = std::move(children);
  while (!pendientes.empty()) {
    ViewNode n = std::move(pendientes.back());
    pendientes.pop_back();
    for (ViewNode& c : n.children) pendientes.push_back(std::move(c));
  }
}

ViewRare& ViewNode::rare_mut() {
  if (!rare) rare = std::make_unique<ViewRare>();
  return *rare;
}

SemanticsSpec& ViewNode::semantics_mut() {
  if (!semantics) semantics.emplace();
  return *semantics;
}

void ViewNode::set_alpha(float value) {
  alpha = std::clamp(value, 0.0f, 1.0f);
}

void ViewNode::set_text(std::string value, float size, scene::Color colour, TextAlign align,
                        std::optional<std::vector<TextRun>> runs) {
  TextSpec spec;
  spec.text = std::move(value);
  spec.size = size;
  spec.colour = colour;
  spec.align = align;
  spec.runs = std::move(runs);
  text = std::move(spec);
}

void ViewNode::set_ellipsis(std::size_t max_lines) {
  if (!text) return;
  text->max_lines = std::max<std::size_t>(max_lines, 1);
  text->ellipsis = true;
}

void ViewNode::set_mono() {
  if (text) text->family = MONO_FAMILY;
}

void censo_rec(const ViewNode& node, Censo& censo) {
  // Pre-order with an explicit stack: deep trees cannot exhaust the call stack.
  std::vector<const ViewNode*> pendientes{&node};
  while (!pendientes.empty()) {
    const ViewNode* n = pendientes.back();
    pendientes.pop_back();
    ++censo.nodos;
    if (n->rare) ++censo.raros;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pendientes.push_back(&*it);
  }
}

}  // namespace quorbel_compositor
