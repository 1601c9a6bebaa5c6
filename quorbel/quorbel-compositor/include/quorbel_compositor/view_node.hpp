#pragma once
// The untyped view node: what mounting, painting, hit testing and the runtime store
// and read. The application builds nodes through the typed face `View<Msg>`
// (view.hpp), which converts its messages to `ErasedMsg` and its handlers to erased
// shared closures; every stage after `view` works on `ViewNode` alone.
//
// A node owns its children and its rare record; handlers, painters and shared strings
// are reference-counted and may be shared with mounted nodes. Common fields live in
// the node; rarely used ones in `ViewRare`, allocated by the first builder that needs
// one and kept from then on. Nodes move, never copy.
//
// Handler calling convention: every input handler returns an optional erased message.
// The runtime calls it on the main thread with positions in the window's physical
// pixels and sends a returned message down the message path (`update`).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout/geometry.hpp"
#include "layout/style.hpp"
#include "quorbel_compositor/cursor.hpp"
#include "quorbel_compositor/erased_msg.hpp"
#include "quorbel_compositor/heap_optional.hpp"
#include "quorbel_compositor/rare_fields.hpp"
#include "quorbel_compositor/semantics.hpp"
#include "quorbel_compositor/shared_fn.hpp"
#include "quorbel_compositor/text_spec.hpp"
#include "quorbel_compositor/thread_stock.hpp"
#include "quorbel_compositor/view_values.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "scene/brush.hpp"

namespace scene {
class Scene;
}
namespace quorbel_text {
class Typesetter;
}
namespace quorbel_layout {
struct Rect;  // a computed layout rectangle: x, y, w, h (f32, window pixels)
}
namespace quorbel_hal {
struct GpuPaintTarget;  // device, queue, command encoder and target view of one frame
}

namespace quorbel_compositor {

struct ViewNode;

using MsgOpt = std::optional<ErasedMsg>;

// What a scroll handler that takes part of a delta returns: its message and the
// unconsumed rest, which continues outward along the scroll chain.
template <class Msg>
struct ScrollTake {
  std::optional<Msg> msg;
  float rest_dx = 0.0f;
  float rest_dy = 0.0f;
};

// Erased handler and painter shapes.
// (x, y, width, height): a position relative to the node, or in window coordinates
// for the *_screen handlers, and a size.
using PointerHandler = SharedFn<MsgOpt(float x, float y, float w, float h)>;
using DragHandler = SharedFn<MsgOpt(bool ended, float dx, float dy)>;
using DragAtHandler = SharedFn<MsgOpt(bool ended, float dx, float dy, float press_x, float press_y)>;
using DragGestureHandler = SharedFn<MsgOpt(bool ended, float dx, float dy, float vx, float vy)>;
using DropHandler = SharedFn<MsgOpt(std::uint64_t payload)>;
using ScrollHandler = SharedFn<MsgOpt(float dx, float dy)>;
using ScrollTakeHandler = SharedFn<ScrollTake<ErasedMsg>(float dx, float dy)>;
// (phase, factor or angle in radians, x, y relative to the node).
using GestureHandler = SharedFn<MsgOpt(quorbel_entrada::GesturePhase phase, float value, float x, float y)>;
// Draws into the scene within the node's rectangle.
using Painter = SharedFn<void(scene::Scene&, quorbel_text::Typesetter&, const quorbel_layout::Rect&)>;
// Draws with the GPU into the frame: target, the node's rectangle, target width and height.
using GpuPainter = SharedFn<void(const quorbel_hal::GpuPaintTarget&, const quorbel_layout::Rect&,
                                 std::uint32_t width, std::uint32_t height)>;
using NodeBuilder = SharedFn<ViewNode()>;
// Builds the node's content for its laid-out width and height.
using LayoutBuilder = SharedFn<ViewNode(float width, float height)>;

// What a memo's builder makes: a subtree under the placeholder, or only the
// placeholder's children (the built root lends them and its layout, nothing else).
enum class MemoContent : std::uint8_t { Subtree, Children };

// A memoised subtree: the builder makes the subtree, reused while `hash` is unchanged.
struct MemoNode {
  std::uint64_t key = 0;
  std::uint64_t hash = 0;
  NodeBuilder builder;  // empty once taken by the memo registry
  MemoContent content = MemoContent::Subtree;
};

// A mask image and how it combines with the ones before it.
struct MaskEntry {
  scene::ImageBrush image;
  MaskCompose compose = MaskCompose::Add;
};

// The rarely used fields of a node: those of the list (rare_fields.hpp), and the few
// that mounting reads itself and keeps in no rare record of the mounted node.
struct ViewRare {
#define QUORBEL_RARE_DECLARE(name, type, held, initial, uses) ViewSlot<Held::held, type> name = initial;
  QUORBEL_RARE_FIELDS(QUORBEL_RARE_DECLARE)
#undef QUORBEL_RARE_DECLARE

  LayoutBuilder layout_builder;  // none reaches the mounted node, only that it had one
  std::optional<MemoNode> memo;  // the mounted node keeps its key
  std::optional<layout::Size<float>> intrinsic_size;
  std::optional<AnimSpec> anim;  // kept in the mounted node itself
};

// The walks over a whole tree read the child list and the rare record of every node,
// so they come first, with the small fields mounting reads beside them.
struct ViewNode {
  std::vector<ViewNode> children;  // paint order and pre-order
  std::unique_ptr<ViewRare> rare;
  double corner_radius = 0.0;
  std::optional<float> alpha;  // 0..1, for the node and its subtree
  // Selectable text and its cursor sit on most labels of a long list: kept here, a
  // label needs no rare record.
  std::optional<std::uint64_t> selectable;
  // So are the repaint boundaries of a long list's rows: a row needs no rare record.
  std::optional<std::uint64_t> repaint_boundary;
  std::optional<scene::Color> background;
  std::optional<scene::Color> hover_background;  // also makes the node a hover target
  std::optional<CursorKind> cursor;
  bool over_layer = false;
  bool clip = false;
  Painter paint_with;
  MsgOpt on_click;
  // Few nodes carry an accessibility record: it is a pointer in the node, drawn from
  // the stock that the last mounted tree's records go back to.
  StockedOptional<SemanticsSpec> semantics;
  StockedOptional<TextSpec> text;
  // The layout style, shared and never changed once shared; none is every field at
  // its default (most labels). Nodes built with equal styles share one (`shared_style`),
  // so a long list of rows holds one style, and mounting tells an unchanged style by
  // its address.
  std::shared_ptr<const layout::Style> style;

  ViewNode() = default;
  ViewNode(ViewNode&&) noexcept = default;
  ViewNode& operator=(ViewNode&&) noexcept = default;
  ~ViewNode();

  // The rare record, created with every field at its default on first use.
  ViewRare& rare_mut();
  // The style to read: the node's, or every field at its default.
  const layout::Style& style_or_default() const;
  // A style of this node's own to change: a copy of a shared one, or one with every
  // field at its default.
  layout::Style& style_mut();
  // The accessibility record, created with its defaults on first use.
  SemanticsSpec& semantics_mut();
  // The text, or null on a node without text (text modifiers then do nothing).
  TextSpec* text_mut() { return text ? &*text : nullptr; }

  // Room for `count` more children. A node without a child list yet takes a small one
  // from the stock that mounting refills (`child_stock`), so that a view rebuilt every
  // frame does not allocate one per node.
  void reserve_children(std::size_t count);

  // Builder logic that is more than a field store.
  void set_alpha(float alpha);  // clamped to 0..1
  void set_text(std::string text, float size, scene::Color colour, TextAlign align,
                std::optional<std::vector<TextRun>> runs = std::nullopt);
  void set_ellipsis(std::size_t max_lines);  // 0 counts as 1
  void set_mono();
};

// A shared style equal to `style`: one of the last few made on this thread when one
// is equal, else a new one.
std::shared_ptr<const layout::Style> shared_style(const layout::Style& style);

// Emptied child lists of the last mounted tree, kept per thread for the next view
// tree's nodes. Only small lists are kept, and only so many.
namespace child_stock {
inline constexpr std::size_t MAX_LISTS = 16384;
inline constexpr std::size_t MAX_CAPACITY = 4;
// Keeps `list`, emptied, when it is small and the stock has room; else lets it go.
void give(std::vector<ViewNode>&& list);
// Lists in the stock of the calling thread.
std::size_t size();
}  // namespace child_stock

// Running counts of a view tree: every node, and the nodes with a rare record.
struct Censo {
  std::uint64_t nodos = 0;
  std::uint64_t raros = 0;
};

// Adds `node`'s subtree to `censo`.
void censo_rec(const ViewNode& node, Censo& censo);

}  // namespace quorbel_compositor
