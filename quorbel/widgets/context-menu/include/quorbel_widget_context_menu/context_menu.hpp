#pragma once
// The context menu: a stateless builder of one overlay view, a full-window dismiss layer
// holding a floating panel of rows and, optionally, a second panel with the rows of an
// open submenu. The caller keeps the open menu, its highlighted row and its opening
// progress in its model and rebuilds the menu every frame; every message comes from the
// values and closures of the description.
//
//     View<Msg> overlay = context_menu_view_ex(ContextMenuSpec<Msg>{
//         .items = rows, .title = "Edición", .on_dismiss = Msg{Cerrar{}},
//         .on_pick = PickFn<Msg>([](std::size_t i) { return Msg{Elegir{i}}; }),
//         .x = px, .y = py, .bounds_width = 1280, .bounds_height = 760,
//         .style = ContextMenuStyle::from_theme(theme)}, {});
//
// Lengths are logical pixels.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorbel_compositor/view.hpp"
#include "quorbel_theme/theme.hpp"
#include "quorbel_widget_erasure/erased.hpp"
#include "quorbel_widget_panel/panel.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_context_menu {

// An absent row index: the highlight of a menu with no highlighted row.
inline constexpr std::size_t NO_INDEX = std::numeric_limits<std::size_t>::max();

// Measures.
inline constexpr float ROW_HEIGHT = 32;
inline constexpr float SEPARATOR_HEIGHT = 11;
inline constexpr float PANEL_WIDTH = 252;
inline constexpr float FRAME_PADDING = 1;
inline constexpr float INNER_PADDING = 6;
inline constexpr float TITLE_HEIGHT = 26;
inline constexpr float BOUNDS_MARGIN = 4;

struct ContextMenuItem {
  std::string label;
  std::vector<ContextMenuItem> submenu;  // rows of the submenu opened from this row; empty: none
  std::optional<std::string> shortcut;   // shown at the right end of the row
  std::optional<std::string> glyph;      // a short text, drawn as an icon when it names one
  bool enabled = true;                   // a disabled row is dimmed and yields nothing
  bool separator = false;                // a thin line; every other field is ignored
  bool danger = false;                   // label in the danger colour
  std::optional<bool> checked;           // none: own glyph; true: "✓"; false: no glyph

  bool operator==(const ContextMenuItem&) const = default;
};

struct ContextMenuStyle {
  scene::Color hover_bg;         // enabled row under the pointer
  scene::Color highlight_bg;     // highlighted enabled row
  scene::Color label;            // ordinary label
  scene::Color label_highlight;  // label and shortcut of the highlighted ordinary row
  scene::Color shortcut;
  scene::Color disabled;  // label, shortcut and glyph of a disabled row
  scene::Color danger;    // label of a danger row
  scene::Color title;
  scene::Color glyph;   // glyph of a row neither highlighted nor checked
  scene::Color accent;  // glyph of a highlighted or checked row; the marker bar
  scene::Color frame;   // one-pixel frame around each panel
  scene::Color separator;
  scene::Color scrim;  // dismiss layer
  quorbel_widget_panel::PanelStyle panel;
  double frame_radius = 0.0;

  // The menus' look in a theme: rows from entries 7 to 15, panels from entry 1.
  static ContextMenuStyle from_theme(const quorbel_theme::Theme& theme);
};

// Messages of a pick (row index), a submenu pick (parent row, child row) and a pointer
// entering a main-panel row (whether it has a submenu, row index).
template <class Msg>
using PickFn = quorbel_compositor::SharedFn<Msg(std::size_t)>;
template <class Msg>
using SubPickFn = quorbel_compositor::SharedFn<Msg(std::size_t, std::size_t)>;
template <class Msg>
using HoverFn = quorbel_compositor::SharedFn<Msg(bool, std::size_t)>;

template <class Msg>
struct ContextMenuSpec {
  std::vector<ContextMenuItem> items{};
  std::optional<std::string> title{};         // caption above the rows
  Msg on_dismiss;                             // a click outside the panels
  PickFn<Msg> on_pick{};                      // a click on an enabled row
  float x = 0, y = 0;                         // requested top-left corner of the panel
  float bounds_width = 0, bounds_height = 0;  // the area from (0, 0) the panels stay inside
  std::size_t highlight = NO_INDEX;           // the keyboard-highlighted row
  ContextMenuStyle style{};
};

// An empty closure is an absent one.
template <class Msg>
struct ContextMenuExtras {
  std::optional<std::size_t> open_submenu{};  // the row whose submenu is shown
  SubPickFn<Msg> on_pick_sub{};
  HoverFn<Msg> on_hover{};
  float appear = 1.0f;  // opening progress, 0 (just opened) to 1
};

// Where a row sits: a submenu row picks through `on_pick_sub` with its parent's index.
template <class Msg>
struct SubmenuContext {
  std::size_t parent = 0;
  SubPickFn<Msg> on_pick_sub{};
};

// 32 per row and 11 per separator, plus 40 with a title or 14 without.
float panel_height(std::span<const ContextMenuItem> items, bool has_title);

// The row a keyboard step of `step` lands on from `current` (NO_INDEX: from before the
// first row going down, after the last going up): wraps at both ends, skips separators and
// disabled rows, tries at most one position per row. None when no row can be highlighted.
std::optional<std::size_t> step_highlight(std::span<const ContextMenuItem> items, std::size_t current,
                                          std::int32_t step);

namespace detail {

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::ViewNode;

[[noreturn]] void unreachable_pick();

using quorbel_widget_erasure::erased_fn;
using quorbel_widget_erasure::erased_msg;

template <class Msg>
ContextMenuSpec<ErasedMsg> erased_spec(ContextMenuSpec<Msg> s) {
  return {std::move(s.items),
          std::move(s.title),
          erased_msg(std::move(s.on_dismiss)),
          erased_fn(std::move(s.on_pick)),
          s.x,
          s.y,
          s.bounds_width,
          s.bounds_height,
          s.highlight,
          std::move(s.style)};
}

template <class Msg>
ContextMenuExtras<ErasedMsg> erased_extras(ContextMenuExtras<Msg> e) {
  return {e.open_submenu, erased_fn(std::move(e.on_pick_sub)), erased_fn(std::move(e.on_hover)), e.appear};
}

ViewNode context_menu_node(ContextMenuSpec<ErasedMsg> spec, ContextMenuExtras<ErasedMsg> extras);
ViewNode item_node(std::size_t index, const std::optional<SubmenuContext<ErasedMsg>>& submenu,
                   const ContextMenuItem& item, bool highlighted, const PickFn<ErasedMsg>& on_pick,
                   const HoverFn<ErasedMsg>& on_hover, const ContextMenuStyle& style);
// `name` is what assistive technology calls the menu.
ViewNode panel_node(float x, float y, float height, std::vector<ViewNode> children, const std::string& name,
                    const ContextMenuStyle& style);

}  // namespace detail

// The whole overlay: the dismiss layer with the panel and, when shown, the submenu panel.
template <class Msg>
quorbel_compositor::View<Msg> context_menu_view_ex(ContextMenuSpec<Msg> spec, ContextMenuExtras<Msg> extras) {
  return quorbel_compositor::View<Msg>(detail::context_menu_node(
      detail::erased_spec<Msg>(std::move(spec)), detail::erased_extras<Msg>(std::move(extras))));
}

// One row. Without a submenu context it is a main-panel row: it picks with `on_pick` and,
// when `on_hover` is set, reports the pointer entering it.
template <class Msg>
quorbel_compositor::View<Msg> item_view(std::size_t index, std::optional<SubmenuContext<Msg>> submenu,
                                        const ContextMenuItem& item, bool highlighted,
                                        const PickFn<Msg>& on_pick, const HoverFn<Msg>& on_hover,
                                        const ContextMenuStyle& style) {
  std::optional<SubmenuContext<detail::ErasedMsg>> context;
  if (submenu)
    context = SubmenuContext<detail::ErasedMsg>{submenu->parent, detail::erased_fn(submenu->on_pick_sub)};
  return quorbel_compositor::View<Msg>(detail::item_node(
      index, context, item, highlighted, detail::erased_fn(on_pick), detail::erased_fn(on_hover), style));
}

// One floating panel at (x, y), `height` high, holding `children` top to bottom: the
// menu named `name`.
template <class Msg>
quorbel_compositor::View<Msg> panel_container(float x, float y, float height,
                                              std::vector<quorbel_compositor::View<Msg>> children,
                                              const std::string& name, const ContextMenuStyle& style) {
  std::vector<detail::ViewNode> nodes;
  nodes.reserve(children.size());
  for (auto& c : children) nodes.push_back(std::move(c).into_node());
  return quorbel_compositor::View<Msg>(detail::panel_node(x, y, height, std::move(nodes), name, style));
}

// The pick closure of submenu rows, which pick through `on_pick_sub`: calling it stops
// the program.
template <class Msg>
PickFn<Msg> dummy_pick() {
  return PickFn<Msg>([](std::size_t) -> Msg { detail::unreachable_pick(); });
}

}  // namespace quorbel_widget_context_menu
