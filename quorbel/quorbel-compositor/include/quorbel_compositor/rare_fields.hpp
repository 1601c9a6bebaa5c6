#pragma once
// The one list of a node's rare fields. Each line is a field of the view node's rare
// record (`ViewRare`) and of the mounted node's (`MountedRare`), and says what the
// stages after mounting make of it. Both records are declared from it, and mounting's
// copy, the repaint cache's hash and its live and context exclusions, culling's check
// and the marked-node list read their fields through it: a new field is one line here.
//
// Columns:
//   name     the field, in both records
//   type     its value
//   held     Plain: the type itself (its empty value meaning "not set"); Optional: a
//            std::optional in both records; Heap: a std::optional in the view node and
//            a HeapOptional in the mounted node (large values few nodes have)
//   initial  its value in a new record
//   uses     what the stages make of it, the flags below or'ed (NONE: nothing of the
//            frame's painting; input, accessibility and animations read it by name)
//
// Flags:
//   HASHED    the range pass draws it from its value: it enters a repaint boundary's
//             content hash
//   CONTEXT   it changes how the node's descendants are drawn: no repaint boundary
//             lies inside the node
//   LIVE      what it draws may change while its value does not: a boundary holding
//             it is never cached
//   UNCULLED  what the subtree draws is not where its boxes put it: culling never
//             passes over a subtree holding it
//   MARKED    a pass after layout looks for it: the node is in the tree's marked list

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quorbel_compositor/heap_optional.hpp"

// clang-format off
#define QUORBEL_RARE_FIELDS(X)                                                                  \
  /* name                  type                     held      initial         uses */            \
  X(transform,             geometry::Affine,        Optional, {},             HASHED | CONTEXT | UNCULLED) \
  X(translate_fraction,    geometry::Vec2,          Optional, {},             HASHED | CONTEXT | UNCULLED) \
  X(transform_origin,      TransformOrigin,         Optional, {},             HASHED)           \
  /* a GPU pass after the raster */                                                             \
  X(backdrop_blur,         float,                   Optional, {},             MARKED)           \
  X(sticky,                Sticky,                  Optional, {},             HASHED | CONTEXT | UNCULLED) \
  X(size_anim,             SizeAnim,                Optional, {},             NONE)             \
  X(hero,                  Hero,                    Optional, {},             LIVE | MARKED)    \
  X(ripple,                Ripple,                  Optional, {},             LIVE)             \
  X(corner_radii,          CornerRadii,             Optional, {},             HASHED)           \
  X(shadow,                Shadow,                  Optional, {},             HASHED)           \
  X(border,                Border,                  Optional, {},             HASHED)           \
  X(drag_key,              std::uint64_t,           Optional, {},             NONE)             \
  X(focusable,             std::uint64_t,           Optional, {},             NONE)             \
  /* the application holds its keyboard focus on this node */                                  \
  X(focused,               bool,                    Plain,    false,          NONE)             \
  /* painted only under a drag, which the cache passes over */                                  \
  X(drop_background,       scene::Color,            Optional, {},             NONE)             \
  X(clip_inset,            Insets,                  Optional, {},             HASHED | CONTEXT) \
  X(clip_box_insets,       Insets,                  Optional, {},             HASHED | CONTEXT) \
  X(blend,                 scene::BlendMode,        Optional, {},             HASHED | CONTEXT | UNCULLED) \
  X(exclusive_double_click, bool,                   Plain,    false,          NONE)             \
  X(image_fit,             ImageFit,                Plain,    ImageFit::Auto, HASHED)           \
  X(gpu_painter,           GpuPainter,              Plain,    {},             LIVE | MARKED)    \
  X(paint_over,            Painter,                 Plain,    {},             LIVE | MARKED)    \
  /* its drop shadows are painted; its blurs and colour matrices are GPU passes */              \
  X(effects,               std::vector<Effect>,     Plain,    {},             HASHED | MARKED)  \
  X(masks,                 std::vector<MaskEntry>,  Plain,    {},             NONE)             \
  /* shapes of the node's painter that assistive technology sees */                             \
  X(accessible_parts,      semantics::AccessibleParts, Plain, {},             NONE)             \
  X(background_brush,      scene::Brush,            Heap,     {},             HASHED)           \
  X(image,                 scene::ImageBrush,       Heap,     {},             HASHED)           \
  X(mask_image,            scene::ImageBrush,       Heap,     {},             CONTEXT | LIVE | UNCULLED) \
  X(mask_placement,        MaskPlacement,           Heap,     {},             NONE)             \
  X(clip_ellipse,          ClipEllipse,             Heap,     {},             HASHED | CONTEXT) \
  X(clip_polygon,          ClipPolygon,             Heap,     {},             HASHED | CONTEXT) \
  X(clip_svg_path,         ClipSvgPath,             Heap,     {},             HASHED | CONTEXT) \
  X(tooltip,               std::string,             Heap,     {},             NONE)             \
  X(on_click_at,           PointerHandler,          Plain,    {},             NONE)             \
  X(on_click_screen,       PointerHandler,          Plain,    {},             NONE)             \
  X(on_right_click,        MsgOpt,                  Plain,    {},             NONE)             \
  X(on_right_click_at,     PointerHandler,          Plain,    {},             NONE)             \
  X(on_right_click_screen, PointerHandler,          Plain,    {},             NONE)             \
  X(on_middle_click,       MsgOpt,                  Plain,    {},             NONE)             \
  /* sent when Tab (or assistive technology) moves the focus here */                            \
  X(on_focus,              MsgOpt,                  Plain,    {},             NONE)             \
  X(draggable,             DragHandler,             Plain,    {},             NONE)             \
  X(draggable_at,          DragAtHandler,           Plain,    {},             NONE)             \
  X(on_drag_gesture,       DragGestureHandler,      Plain,    {},             NONE)             \
  X(on_drop,               DropHandler,             Plain,    {},             NONE)             \
  X(on_pointer_enter,      MsgOpt,                  Plain,    {},             NONE)             \
  X(on_pointer_leave,      MsgOpt,                  Plain,    {},             NONE)             \
  X(on_pointer_move_at,    PointerHandler,          Plain,    {},             NONE)             \
  X(on_scroll,             ScrollHandler,           Plain,    {},             NONE)             \
  X(on_scroll_take,        ScrollTakeHandler,       Plain,    {},             NONE)             \
  X(on_scale,              GestureHandler,          Plain,    {},             NONE)             \
  X(on_rotate,             GestureHandler,          Plain,    {},             NONE)             \
  X(on_double_click,       MsgOpt,                  Plain,    {},             NONE)             \
  X(on_double_click_at,    PointerHandler,          Plain,    {},             NONE)             \
  X(on_long_press,         MsgOpt,                  Plain,    {},             NONE)             \
  X(on_long_press_at,      PointerHandler,          Plain,    {},             NONE)
// clang-format on

namespace quorbel_compositor {

// How a record holds a field (the `held` column).
enum class Held : std::uint8_t { Plain, Optional, Heap };

// A field as each record holds it.
template <Held H, class T>
using ViewSlot = std::conditional_t<H == Held::Plain, T, std::optional<T>>;
template <Held H, class T>
using MountedSlot = std::conditional_t<H == Held::Heap, HeapOptional<T>, ViewSlot<H, T>>;

namespace rare_field {

// The `uses` flags.
inline constexpr unsigned NONE = 0;
inline constexpr unsigned HASHED = 1u << 0;
inline constexpr unsigned CONTEXT = 1u << 1;
inline constexpr unsigned LIVE = 1u << 2;
inline constexpr unsigned UNCULLED = 1u << 3;
inline constexpr unsigned MARKED = 1u << 4;

// A field's uses, as a type: `f(name, field, uses)` tests them with `if constexpr`.
template <unsigned U>
struct Uses {
  static constexpr unsigned value = U;
  static constexpr bool has(unsigned flags) { return (U & flags) == flags; }
};

// Calls `f(name, field, uses)` for every field of a rare record, in the list's order.
template <class Record, class F>
void for_each(Record& record, F&& f) {
#define QUORBEL_RARE_VISIT(name, type, held, initial, uses) \
  f(std::string_view(#name), record.name, Uses<(uses)>{});
  QUORBEL_RARE_FIELDS(QUORBEL_RARE_VISIT)
#undef QUORBEL_RARE_VISIT
}

// Calls `f(name, to_field, from_field, uses)` for every field of two rare records.
template <class To, class From, class F>
void for_each_pair(To& to, From& from, F&& f) {
#define QUORBEL_RARE_VISIT(name, type, held, initial, uses) \
  f(std::string_view(#name), to.name, from.name, Uses<(uses)>{});
  QUORBEL_RARE_FIELDS(QUORBEL_RARE_VISIT)
#undef QUORBEL_RARE_VISIT
}

// True when a field holds a value: an engaged optional, a handler, a list that is not
// empty, a set flag.
template <class T>
bool is_set(const T& v) {
  if constexpr (requires { v.empty(); }) {
    return !v.empty();
  } else {
    return static_cast<bool>(v);
  }
}

// True when some field of `record` that has every flag of `flags` is set.
template <unsigned FLAGS, class Record>
bool any_set(const Record& record) {
  bool found = false;
  for_each(record, [&found](std::string_view, const auto& field, auto uses) {
    if constexpr (decltype(uses)::has(FLAGS)) found = found || is_set(field);
  });
  return found;
}

}  // namespace rare_field
}  // namespace quorbel_compositor
