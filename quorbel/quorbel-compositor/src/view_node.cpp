#include "quorbel_compositor/view_node.hpp"

#include <algorithm>
#include <array>

#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor {

namespace detail {
void wrong_type() {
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

namespace child_stock {
namespace {
thread_local std::vector<std::vector<ViewNode>> stock_lists;
}

void give(std::vector<ViewNode>&& list) {
  if (list.capacity() == 0 || list.capacity() > MAX_CAPACITY || stock_lists.size() >= MAX_LISTS) return;
  list.clear();
  stock_lists.push_back(std::move(list));
}

std::size_t size() {
  return stock_lists.size();
}
}  // namespace child_stock

void ViewNode::reserve_children(std::size_t count) {
  const bool from_stock = count > 0 && count <= child_stock::MAX_CAPACITY && children.capacity() == 0;
  if (from_stock && !child_stock::stock_lists.empty()) {
    children = std::move(child_stock::stock_lists.back());
    child_stock::stock_lists.pop_back();
  }
  children.reserve(children.size() + count);
}

ViewRare& ViewNode::rare_mut() {
  if (!rare) rare = std::make_unique<ViewRare>();
  return *rare;
}

const layout::Style& ViewNode::style_or_default() const {
  static const layout::Style defaults;
  return style ? *style : defaults;
}

layout::Style& ViewNode::style_mut() {
  // Another holder may read a shared style at any time: it is copied, not changed.
  if (!style || style.use_count() > 1) {
    style = std::make_shared<layout::Style>(style ? *style : layout::Style{});
  }
  return const_cast<layout::Style&>(*style);
}

std::shared_ptr<const layout::Style> shared_style(const layout::Style& style) {
  // The styles of one view's siblings and cousins repeat: a row's, its label's.
  constexpr std::size_t RECENT = 4;
  thread_local std::array<std::shared_ptr<const layout::Style>, RECENT> recent;
  thread_local std::size_t next = 0;
  for (std::size_t k = 0; k < RECENT; ++k) {
    const std::shared_ptr<const layout::Style>& r = recent[(next + RECENT - 1 - k) % RECENT];
    if (r && *r == style) return r;
  }
  // Made changeable: once no other holder is left, `style_mut` may change it.
  std::shared_ptr<const layout::Style> made = std::make_shared<layout::Style>(style);
  recent[next] = made;
  next = (next + 1) % RECENT;
  return made;
}

SemanticsSpec& ViewNode::semantics_mut() {
  if (!semantics) semantics.emplace();
  return *semantics;
}

void ViewNode::set_alpha(float value) {
  alpha = std::clamp(value, 0.0f, 1.0f);
}

void stock_reset(TextSpec& spec) {
  // What a label of a line or two needs; a longer text's storage is let go.
  constexpr std::size_t KEPT_CAPACITY = 256;
  std::string characters = std::move(spec.text);
  spec = TextSpec{};
  if (characters.capacity() > KEPT_CAPACITY) return;
  characters.clear();
  spec.text = std::move(characters);
}

void ViewNode::set_text(std::string value, float size, scene::Color colour, TextAlign align,
                        std::optional<std::vector<TextRun>> runs) {
  // Built in place: a long list sets one text per row, into the storage a stocked
  // text kept.
  TextSpec& spec = text.emplace();
  if (value.size() <= spec.text.capacity()) {
    spec.text.assign(value);
  } else {
    spec.text = std::move(value);
  }
  spec.size = size;
  spec.colour = colour;
  spec.align = align;
  spec.runs = std::move(runs);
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
