// Full mounts and the per-node step shared with the retained remount.

#include "quorbel_compositor/render/montaje.hpp"

#include <atomic>
#include <string>

#include "quorbel_compositor/render/retenido.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor {

TextMeasure TextMeasure::of(const TextSpec& t) {
  TextMeasure m;
  m.max_lines = t.max_lines;
  m.text = t.text;
  m.font_features = t.font_features;
  m.font_variations = t.font_variations;
  m.family = t.family;
  m.spans = t.spans;
  m.size = t.size;
  m.line_height = t.line_height;
  m.weight = t.weight;
  m.letter_spacing = t.letter_spacing;
  m.word_spacing = t.word_spacing;
  m.stretch = t.stretch;
  m.italic = t.italic;
  m.ellipsis = t.ellipsis;
  m.underline = t.underline;
  m.strikethrough = t.strikethrough;
  m.no_wrap = t.no_wrap;
  m.break_anywhere = t.break_anywhere;
  m.align = t.align;
  return m;
}

const MountedRare& MountedRare::none() {
  static const MountedRare defaults;
  return defaults;
}

namespace {
std::atomic<std::uint64_t> LAST_GENERATION{0};
}  // namespace

void StorageGeneration::advance() {
  value_ = LAST_GENERATION.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace render::montaje {
namespace {

// The fields a view node keeps in its rare record; `r` lends them.
void carry_rare(MountedRare& m, ViewRare& r) {
  rare_field::for_each_pair(m, r, [](std::string_view, auto& to, auto& from, auto) { to = std::move(from); });
}

// Moves what later stages read out of the view node and its rare record into `m`,
// a fresh node or last frame's node in the same place: every field is written (a
// slot's rare record is refilled in place, or let go when the view node has none).
void carry(MountedNode& m, ViewNode& v, ViewRare* r) {
  m.text = std::move(v.text);
  m.paint_with = std::move(v.paint_with);
  m.on_click = std::move(v.on_click);
  m.semantics = std::move(v.semantics);
  m.alpha = v.alpha;
  m.corner_radius = v.corner_radius;
  m.background = v.background;
  m.hover_background = v.hover_background;
  m.selectable = v.selectable;
  m.repaint_boundary = v.repaint_boundary;
  m.cursor = v.cursor;
  m.over_layer = v.over_layer;
  m.clip = v.clip;
  m.underlay.reset();
  if (r) {
    m.anim = r->anim;
    m.memo_key = r->memo ? std::optional(r->memo->key) : std::nullopt;
    m.has_layout_builder = static_cast<bool>(r->layout_builder);
    carry_rare(m.rare_mut(), *r);
  } else {
    m.anim.reset();
    m.memo_key.reset();
    m.has_layout_builder = false;
    m.rare.reset();
  }
}

// True when `m` already holds what measuring reads of `t`.
bool measures_as(const TextMeasure& m, const TextSpec& t) {
  return m.max_lines == t.max_lines && m.text == t.text && m.font_features == t.font_features &&
         m.font_variations == t.font_variations && m.family == t.family && m.spans == t.spans &&
         m.size == t.size && m.line_height == t.line_height && m.weight == t.weight &&
         m.letter_spacing == t.letter_spacing && m.word_spacing == t.word_spacing && m.stretch == t.stretch &&
         m.italic == t.italic && m.ellipsis == t.ellipsis && m.underline == t.underline &&
         m.strikethrough == t.strikethrough && m.no_wrap == t.no_wrap && m.break_anywhere == t.break_anywhere &&
         m.align == t.align;
}

}  // namespace

namespace {

// A node being mounted: what it keeps until its children are done. The view node
// stays where it is (the root, or its parent's child list) until its parent is done.
struct InProgress {
  ViewNode* view = nullptr;
  std::size_t child_count = 0;  // none for a memo node, whose children are never mounted
  std::size_t next = 0;         // the next child to mount
  std::size_t index = 0;        // the node's place in the node list
  std::size_t scratch = 0;      // where its children's ids start in the scratch
  std::optional<IntrinsicSize> intrinsic;
};

// Puts the node in the list with what later stages read; its subtree follows.
InProgress enter_node(ViewNode& view, MountInto& out, const std::vector<layout::NodeId>& scratch) {
  const std::unique_ptr<ViewRare> rare = std::move(view.rare);
  InProgress e;
  e.view = &view;
  e.child_count = rare && rare->memo ? 0 : view.children.size();
  if (rare && rare->intrinsic_size) {
    e.intrinsic = IntrinsicSize{rare->intrinsic_size->width, rare->intrinsic_size->height};
  }
  e.index = out.used++;
  if (e.index == out.nodes.size()) out.nodes.emplace_back();
  carry(out.nodes[e.index], view, rare.get());
  e.scratch = scratch.size();
  return e;
}

// Gives the node its engine node once its children have theirs, and lets go of the
// children's emptied view nodes.
layout::NodeId finish_node(InProgress& e, quorbel_layout::LayoutTree& tree, MountInto& out,
                           std::optional<std::span<const layout::NodeId>> recycled,
                           std::vector<layout::NodeId>& scratch) {
  const std::size_t i = e.index;
  const bool has_children = scratch.size() > e.scratch;
  ViewNode& view = *e.view;
  const layout::Style& style = view.style_or_default();
  layout::NodeId id;
  if (recycled) {
    if (i >= recycled->size()) quorbel_hal::aviso::detener("layout: ids reciclados de otra forma de árbol");
    id = (*recycled)[i];
    // The same shared style as the engine node was given holds the same values.
    const bool same = out.styles && i < out.styles->size() && (*out.styles)[i] == view.style;
    layout::Tree& engine = tree.engine();
    if (!same && !(engine.style(id) == style)) engine.set_style(id, style);
  } else if (!has_children) {
    auto made = tree.leaf(style);
    if (!made) quorbel_hal::aviso::detener("layout leaf: " + quorbel_layout::to_string(made.error()));
    id = *made;
  } else {
    auto made = tree.node(style, std::span(scratch).subspan(e.scratch));
    if (!made) quorbel_hal::aviso::detener("layout node: " + quorbel_layout::to_string(made.error()));
    id = *made;
  }
  if (out.styles) {
    if (out.styles->size() < out.used) out.styles->resize(out.used);
    if ((*out.styles)[i] != view.style) (*out.styles)[i] = std::move(view.style);
  }
  scratch.resize(e.scratch);
  // The children are mounted: their emptied lists serve the next frame's view.
  for (ViewNode& c : e.view->children) child_stock::give(std::move(c.children));
  e.view->children.clear();

  // Only a leaf is sized by its intrinsic size.
  if (has_children) e.intrinsic.reset();
  if (e.intrinsic) out.intrinsic_sizes.insert_or_assign(id, *e.intrinsic);
  MountedNode& m = out.nodes[i];
  m.layout_id = id;
  m.subtree_end = out.used;
  if (out.measure_sigs) {
    if (out.measure_sigs->size() < out.used) out.measure_sigs->resize(out.used);
    (*out.measure_sigs)[i] = retenido::measure_sig_sized(m, e.intrinsic);
  }
  // Text with coloured runs is sized by its style alone.
  if (!out.measures_deferred) refresh_measure(out.text_measures, m);
  return id;
}

}  // namespace

void refresh_measure(TextMeasureMap& text_measures, const MountedNode& node) {
  // Text with coloured runs is sized by its style alone.
  if (!node.text || node.text->runs) {
    text_measures.erase(node.layout_id);
    return;
  }
  auto [entry, fresh] = text_measures.try_emplace(node.layout_id);
  if (fresh || !measures_as(entry->second, *node.text)) entry->second = TextMeasure::of(*node.text);
}

// Pre-order with an explicit stack of the nodes in progress, so that the depth of
// the tree is bounded by memory, not by the call stack.
layout::NodeId mount_recursive(quorbel_layout::LayoutTree& tree, ViewNode&& view, MountInto& out,
                               std::optional<std::span<const layout::NodeId>> recycled,
                               std::vector<layout::NodeId>& scratch) {
  std::vector<InProgress> stack;
  stack.push_back(enter_node(view, out, scratch));
  for (;;) {
    InProgress& e = stack.back();
    if (e.next < e.child_count) {
      ViewNode& child = e.view->children[e.next++];
      stack.push_back(enter_node(child, out, scratch));
      continue;
    }
    const layout::NodeId id = finish_node(e, tree, out, recycled, scratch);
    stack.pop_back();
    if (stack.empty()) {
      out.nodes.erase(out.nodes.begin() + static_cast<std::ptrdiff_t>(out.used), out.nodes.end());
      return id;
    }
    scratch.push_back(id);
  }
}

Mounted mount(quorbel_layout::LayoutTree& tree, ViewNode&& view) {
  Mounted out;
  std::vector<layout::NodeId> scratch;
  MountInto into{out.nodes, out.text_measures, out.intrinsic_sizes};
  out.root = mount_recursive(tree, std::move(view), into, std::nullopt, scratch);
  out.measures_tree = tree.engine().id();
  out.generation.advance();
  return out;
}

}  // namespace render::montaje
}  // namespace quorbel_compositor
