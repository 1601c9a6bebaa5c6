#pragma once
// Hit testing, focus order and scroll chains over a mounted list and its layout.
//
// Every hit test is one forward walk of the pre-order list, and a point hits a node
// only where the node is painted: the point is mapped into each node's layout space
// through the transforms and sticky offsets painting applies; clipping nodes hide
// their descendants outside their clip shape (the painter's first MAX_CLIPS nested
// ones: deeper ones clip nothing), alpha, blend and mask layers outside their
// rectangle; an over layer is painted apart, without the transforms and clips around
// it (and without the over layers nested in it), and is walked the same way. A match
// inside an over layer beats every match outside one. The winner is the last
// (topmost) matching node. Rectangle edges are half-open: the right and bottom
// edges are outside.
//
// Pure functions; points are window pixels. An index returned is valid for the list
// it was computed on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorbel_compositor/cursor.hpp"
#include "quorbel_compositor/erased_msg.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_compositor::render::hit {

// Which nodes may win a hit test: a node that has ...
enum class Predicate : std::uint8_t {
  Selectable,     // `selectable`
  PointerMoveAt,  // an `on_pointer_move_at` handler
  LongPress,      // `on_long_press` or `on_long_press_at`
  Click,       // `on_click`, `on_click_at`, `on_click_screen`, `draggable`, `draggable_at`, `on_drag_gesture`
  Drop,        // an `on_drop` handler
  Scale,       // an `on_scale` handler
  Rotate,      // an `on_rotate` handler
  RightClick,  // `on_right_click`, `on_right_click_at` or `on_right_click_screen`
  DoubleClick,      // `on_double_click` or `on_double_click_at`
  MiddleClick,      // `on_middle_click`
  Ripple,           // a `ripple`
  HoverBackground,  // a `hover_background` colour
};

bool satisfies(Predicate predicate, const MountedNode& node);

// The index of the topmost node under (x, y) that satisfies the predicate.
std::optional<std::size_t> hit_test_pred(Predicate predicate, std::span<const MountedNode> nodes,
                                         const quorbel_layout::ComputedLayout& layout, float x, float y);

// The cursor of the topmost node under the point among nodes that set one.
std::optional<CursorKind> hit_test_cursor(std::span<const MountedNode> nodes,
                                          const quorbel_layout::ComputedLayout& layout, float x, float y);

// The focus key of the topmost `focusable` node under the point.
std::optional<std::uint64_t> hit_test_focusable(std::span<const MountedNode> nodes,
                                                const quorbel_layout::ComputedLayout& layout, float x,
                                                float y);

// The focus keys of every `focusable` node with a rectangle, in tree order
// (duplicates kept; transforms, clips and over layers not considered).
std::vector<std::uint64_t> focus_order(std::span<const MountedNode> nodes,
                                       const quorbel_layout::ComputedLayout& layout);

// The focus key of the first `focusable` node marked `focused`: where the
// application holds its focus.
std::optional<std::uint64_t> held_focus(std::span<const MountedNode> nodes);

enum class Sentido : std::uint8_t { Adelante, Atras };

// The key after (or before) `current` in `order`, wrapping; without a current key
// in the order, the first (or last). None for an empty order.
std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order,
                                        std::optional<std::uint64_t> current, Sentido sentido);

// Every node under the point with an `on_scroll` or `on_scroll_take` handler,
// innermost first. Over layers play no part.
std::vector<std::size_t> hit_test_scroll_chain(std::span<const MountedNode> nodes,
                                               const quorbel_layout::ComputedLayout& layout, float x,
                                               float y);

// Hands the delta along the chain: a take handler keeps part and passes the rest
// outward, a plain scroll handler that answers consumes everything. The messages in
// the order produced. A chain index outside `nodes` stops the program.
std::vector<ErasedMsg> consume_scroll_chain(std::span<const std::size_t> chain,
                                            std::span<const MountedNode> nodes, float dx, float dy);

// `value` clamped into [0, rest] (or [rest, 0] for a negative rest); NaN stays NaN.
float clamp_rest(float value, float rest);

}  // namespace quorbel_compositor::render::hit
