#pragma once
// The mounted tree: the flat, pre-order list of nodes every stage after mounting
// walks, with the layout nodes and measurement entries of the frame.
//
// Each node records `subtree_end`, one past its last descendant: a walk skips a
// subtree by jumping there. Fields carried over from the view node keep its
// names, types and defaults; handlers and painters are the same shared closures.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout/tree.hpp"
#include "quorbel_compositor/heap_optional.hpp"
#include "quorbel_compositor/view_node.hpp"
#include "scene/scene.hpp"

namespace quorbel_compositor {

// What measuring needs of a node's text, copied at mount (colour and runs are not).
struct TextMeasure {
  std::optional<std::size_t> max_lines;
  std::string text;
  std::string font_features;
  std::string font_variations;
  std::optional<std::string> family;
  std::shared_ptr<const std::vector<quorbel_text::TextSpan>> spans;
  float size = 14.0f;
  float line_height = 1.2f;
  float weight = 400.0f;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  float stretch = 100.0f;
  bool italic = false;
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;
  bool break_anywhere = false;
  TextAlign align = TextAlign::Start;

  static TextMeasure of(const TextSpec& spec);
};

struct IntrinsicSize {
  float width = 0.0f;
  float height = 0.0f;
};

using TextMeasureMap = std::unordered_map<layout::NodeId, TextMeasure>;
using IntrinsicSizeMap = std::unordered_map<layout::NodeId, IntrinsicSize>;

// The fields of a view node's rare record. Most nodes have none, so they are kept
// apart from the node: a walk over a large tree then reads each node's first lines.
struct MountedRare {
  // Plain values.
  std::optional<geometry::Affine> transform;
  std::optional<geometry::Vec2> translate_fraction;
  std::optional<TransformOrigin> transform_origin;
  std::optional<float> backdrop_blur;
  std::optional<Sticky> sticky;
  std::optional<SizeAnim> size_anim;
  std::optional<Hero> hero;
  std::optional<Ripple> ripple;
  std::optional<CornerRadii> corner_radii;
  std::optional<Shadow> shadow;
  std::optional<Border> border;
  std::optional<std::uint64_t> drag_key;
  std::optional<std::uint64_t> focusable;
  bool focused = false;
  std::optional<scene::Color> drop_background;
  std::optional<Insets> clip_inset;
  std::optional<Insets> clip_box_insets;
  std::optional<scene::BlendMode> blend;
  bool exclusive_double_click = false;
  ImageFit image_fit = ImageFit::Auto;

  // Fields that own data.
  GpuPainter gpu_painter;
  Painter paint_over;
  std::vector<Effect> effects;
  std::vector<MaskEntry> masks;
  semantics::AccessibleParts accessible_parts;  // shapes of its painter that assistive technology sees
  HeapOptional<scene::Brush> background_brush;
  HeapOptional<scene::ImageBrush> image;
  HeapOptional<scene::ImageBrush> mask_image;
  HeapOptional<MaskPlacement> mask_placement;
  HeapOptional<ClipEllipse> clip_ellipse;
  HeapOptional<ClipPolygon> clip_polygon;
  HeapOptional<ClipSvgPath> clip_svg_path;
  HeapOptional<std::string> tooltip;
  PointerHandler on_click_at;
  PointerHandler on_click_screen;
  MsgOpt on_right_click;
  PointerHandler on_right_click_at;
  PointerHandler on_right_click_screen;
  MsgOpt on_middle_click;
  MsgOpt on_focus;
  DragHandler draggable;
  DragAtHandler draggable_at;
  DragGestureHandler on_drag_gesture;
  DropHandler on_drop;
  MsgOpt on_pointer_enter;
  MsgOpt on_pointer_leave;
  PointerHandler on_pointer_move_at;
  ScrollHandler on_scroll;
  ScrollTakeHandler on_scroll_take;
  GestureHandler on_scale;
  GestureHandler on_rotate;
  MsgOpt on_double_click;
  PointerHandler on_double_click_at;
  MsgOpt on_long_press;
  PointerHandler on_long_press_at;

  // Every field at its default: what a node without a rare record reads.
  static const MountedRare& none();
};

// Every stage walks all nodes, so a node holds the fields that most nodes have or
// that a walk reads of each node, and large values few nodes have are kept on the
// heap (`HeapOptional`, and the rare record): the list stays small enough to walk
// through the caches.
struct MountedNode {
  // The mount's own.
  layout::NodeId layout_id;               // its rectangle is looked up with it
  std::size_t subtree_end = 0;            // one past the index of its last descendant
  std::optional<std::uint64_t> memo_key;  // the memo's key when the view node had one
  bool has_layout_builder = false;        // the view node had a size-dependent builder

  // What most nodes have, and what every walk looks at.
  bool over_layer = false;
  bool clip = false;
  std::optional<CursorKind> cursor;
  std::optional<float> alpha;
  double corner_radius = 0.0;
  std::optional<scene::Color> background;
  std::optional<scene::Color> hover_background;
  std::optional<std::uint64_t> selectable;
  std::optional<std::uint64_t> repaint_boundary;
  Painter paint_with;
  MsgOpt on_click;
  // None at mount; the keyed animations record an exit ghost here.
  HeapOptional<scene::Scene> underlay;
  HeapOptional<AnimSpec> anim;
  // The rare record's fields; none when the view node had no rare record.
  HeapOptional<MountedRare> rare;
  std::optional<SemanticsSpec> semantics;
  HeapOptional<TextSpec, Reuse::Stocked> text;

  // The rare fields to read: the record's, or every field at its default.
  const MountedRare& rare_fields() const { return rare ? *rare : MountedRare::none(); }
  // The rare record, created with every field at its default on first use.
  MountedRare& rare_mut() { return rare ? *rare : rare.emplace(); }
};

// A node that a pass after layout looks for: keyed animations, heroes, GPU and over
// painters, over layers, backdrop blurs and effects.
inline bool is_marked(const MountedNode& n) {
  return n.anim || n.over_layer ||
         (n.rare && (n.rare->hero || n.rare->backdrop_blur || n.rare->paint_over || n.rare->gpu_painter ||
                     !n.rare->effects.empty()));
}

struct Mounted {
  std::vector<MountedNode> nodes;  // pre-order
  TextMeasureMap text_measures;    // one per measured text node
  // The layout tree whose node ids key `text_measures` (its engine's id; 0: none).
  std::uint64_t measures_tree = 0;
  IntrinsicSizeMap intrinsic_sizes;  // one per childless node with an intrinsic size
  layout::NodeId root;
  // The marked nodes' indices, in order, once the tree is final for the frame (after
  // its memo splice); none when not taken, and the passes then look at every node.
  std::optional<std::vector<std::size_t>> census;
};

// Lists the marked nodes of the whole tree.
void take_census(Mounted& mounted);
// Appends the indices of the marked nodes in [from, to) to `out`.
void append_marked(std::span<const MountedNode> nodes, std::size_t from, std::size_t to,
                   std::vector<std::size_t>& out);
// The tree's census, or null when it has none.
inline const std::vector<std::size_t>* census_of(const Mounted& mounted) {
  return mounted.census ? &*mounted.census : nullptr;
}

// Calls `f` with each index of `listed` below `count`, or with every index below
// `count` when there is no list.
template <class F>
void for_each_listed(std::size_t count, const std::vector<std::size_t>* listed, F&& f) {
  if (listed) {
    for (const std::size_t i : *listed) {
      if (i < count) f(i);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) f(i);
}

}  // namespace quorbel_compositor
