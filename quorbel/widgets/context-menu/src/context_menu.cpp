/*
 * Builds the overlay in one pass from plain values. `context_menu_node` computes the main panel's
 * height, clamps its corner into the bounds, turns the items into row nodes and hangs the panel on
 * a full-window dismiss layer, then does the same for an open submenu. Heights are summed here
 * rather than read back from layout, so those sums must match the sizes that the row, separator
 * and title nodes give themselves. `step_highlight` stands apart from the drawing and finds the
 * row for a keyboard step.
 */
#include "quorbel_widget_context_menu/context_menu.hpp"

#include <algorithm>
#include <cmath>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_icons/icon_view.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_context_menu {

namespace {

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::Role;
using quorbel_compositor::TextAlign;
using quorbel_compositor::ViewNode;

using Node = quorbel_widget_erasure::UntypedView;
using Px = layout::LengthPercentage;
using Dim = layout::Dimension;

constexpr float TITLE_ROW_PAD_LEFT = 41;  // 10 row padding + 3 marker + 2 gap + 24 glyph column + 2 gap
constexpr float ROW_PAD_LEFT = 10, ROW_PAD_RIGHT = 12;
constexpr float SUBMENU_STEP = PANEL_WIDTH - INNER_PADDING;  // 246

// Must return the height that the node for the same item sets in its style, since panel heights
// and the submenu's position both rest on these sums.
float row_height(const ContextMenuItem& item) {
  return item.separator ? SEPARATOR_HEIGHT : ROW_HEIGHT;
}

float rows_height(std::span<const ContextMenuItem> items) {
  float h = 0;
  for (const ContextMenuItem& item : items) h += row_height(item);
  return h;
}

// The panel's shown height and its clamped top-left corner inside the bounds.
struct Placement {
  float x = 0, y = 0, height = 0;
};

// The inner fmax keeps the cap at 4 or more in bounds narrower than the panel: a width of 100
// gives max(100 - 256, 4) = 4. fmin and fmax return the other argument when one is NaN, so a NaN x
// lands on the cap, 1024 in bounds 1280 wide, instead of reaching the layout.
float clamp_x(float x, float bounds_width) {
  return std::fmax(std::fmin(x, std::fmax(bounds_width - (PANEL_WIDTH + BOUNDS_MARGIN), BOUNDS_MARGIN)),
                   BOUNDS_MARGIN);
}

Placement place(float x, float y, float full_height, float bounds_width, float bounds_height) {
  Placement p;
  // Settled before y, whose cap uses the shown height and not the full one. A panel of 110 in
  // bounds 60 high is cut to 52, leaving 4 above and below; NaN bounds leave the full height.
  p.height = std::fmin(full_height, bounds_height - 2 * BOUNDS_MARGIN);
  p.x = clamp_x(x, bounds_width);
  p.y = std::fmax(std::fmin(y, std::fmax(bounds_height - p.height - BOUNDS_MARGIN, BOUNDS_MARGIN)),
                  BOUNDS_MARGIN);
  return p;
}

ViewNode separator_node(const ContextMenuStyle& style) {
  return Node()
      .style([](layout::Style& s) {
        s.size = {Dim::percent(1), Dim::length(SEPARATOR_HEIGHT)};
        s.padding.left = Px::length(ROW_PAD_LEFT);
        s.padding.right = Px::length(ROW_PAD_RIGHT);
        s.flex_direction = layout::FlexDirection::Column;
        s.align_items = layout::AlignItems::Center;
        s.justify_content = layout::JustifyContent::Center;
      })
      .children(Node()
                    .style([](layout::Style& s) {
                      s.size = {Dim::percent(1), Dim::length(1)};
                    })
                    .background(style.separator)
                    .aria_hidden())
      .role(Role::Splitter)
      .into_node();
}

struct RowColours {
  scene::Color label, shortcut, glyph;
};

// The order of the tests sets the precedence: disabled wins over danger, and danger over the
// highlight. The glyph is decided apart from danger, so a highlighted danger row has a danger
// label, an ordinary shortcut and an accent glyph.
RowColours row_colours(const ContextMenuItem& item, bool highlighted, const ContextMenuStyle& style) {
  if (!item.enabled) return {style.disabled, style.disabled, style.disabled};
  RowColours c{style.label, style.shortcut, style.glyph};
  if (item.danger) {
    c.label = style.danger;
  } else if (highlighted) {
    c.label = c.shortcut = style.label_highlight;
  }
  if (highlighted || item.checked == true) c.glyph = style.accent;
  return c;
}

std::string glyph_text(const ContextMenuItem& item) {
  if (item.checked) return *item.checked ? "\u2713" : "";
  return item.glyph.value_or("");
}

// An unlit marker still takes its 3 pixels, so labels do not move as the highlight passes from row
// to row.
ViewNode marker_node(bool lit, const ContextMenuStyle& style) {
  Node marker = Node().style([](layout::Style& s) {
    s.size = {Dim::length(3), Dim::percent(0.55f)};
    s.flex_shrink = 0;
  });
  if (lit) marker = std::move(marker).background(style.accent).corner_radius(2);
  return std::move(marker).into_node();
}

// The column has a fixed width and may not shrink, so labels line up whether a row has an icon, a
// text or neither.
ViewNode glyph_node(const std::string& text, scene::Color colour) {
  Node column = Node().style([](layout::Style& s) {
    s.size.width = Dim::length(24);
    s.flex_shrink = 0;
    s.align_items = layout::AlignItems::Center;
    s.justify_content = layout::JustifyContent::Center;
  });
  if (const auto icon = quorbel_icons::Icon::from_glyph(text)) {
    Node box =
        Node()
            .style([](layout::Style& s) {
              s.size = {Dim::length(15), Dim::length(15)};
            })
            .children(quorbel_icons::icon_view<quorbel_widget_erasure::NoMessage>(*icon, colour, 1.6f));
    return std::move(column).children(std::move(box)).into_node();
  }
  return std::move(column).text_aligned(text, 13, colour, TextAlign::Center).into_node();
}

// Called when the row has a submenu or a shortcut, so one branch applies. The submenu test comes
// first: a row with both shows the arrow, and its shortcut is left to the semantics set by
// `item_node`.
ViewNode trailing_node(const ContextMenuItem& item, const RowColours& colours) {
  std::string text;
  scene::Color colour;
  if (!item.submenu.empty()) {
    text = "\u203A";
    colour = colours.label;
  } else if (item.shortcut) {
    text = *item.shortcut;
    colour = colours.shortcut;
  }
  return Node()
      .style([](layout::Style& s) {
        s.size.width = Dim::length(64);
        s.flex_shrink = 0;
      })
      .text_aligned(std::move(text), 11, colour, TextAlign::End)
      .into_node();
}

ViewNode title_node(const std::string& title, const ContextMenuStyle& style) {
  return Node()
      .style([](layout::Style& s) {
        s.size = {Dim::percent(1), Dim::length(TITLE_HEIGHT)};
        s.padding.left = Px::length(TITLE_ROW_PAD_LEFT);
        s.padding.right = Px::length(12);
        s.padding.top = Px::length(2);
        s.align_items = layout::AlignItems::Center;
      })
      .text_aligned(unicode::to_upper(title), 9.5f, style.title, TextAlign::Start)
      .into_node();
}

}  // namespace

ContextMenuStyle ContextMenuStyle::from_theme(const quorbel_theme::Theme& theme) {
  const auto& p = theme.palette;
  ContextMenuStyle s;
  s.hover_bg = p[8];
  s.highlight_bg = p[7];
  s.label = s.label_highlight = p[9];
  s.shortcut = s.disabled = s.title = s.glyph = p[10];
  s.danger = p[12];
  s.accent = p[15];
  s.frame = s.separator = p[13];
  s.scrim = scene::palette::BLACK.with_alpha(64.0f / 255.0f);
  s.panel = {p[1], p[15], 10.0, 0.0f, 0.03f};
  s.frame_radius = 10.0;
  return s;
}

// With no rows this gives 2 * 6 + 2 * 1 = 14, or 40 with the title's 26.
float panel_height(std::span<const ContextMenuItem> items, bool has_title) {
  return rows_height(items) + (has_title ? TITLE_HEIGHT : 0) + 2 * INNER_PADDING + 2 * FRAME_PADDING;
}

std::optional<std::size_t> step_highlight(std::span<const ContextMenuItem> items, std::size_t current,
                                          std::int32_t step) {
  // Signed, so that -1 can stand for the place before the first row. The cap of 2^62 put on
  // `current` leaves room to add any 32-bit step without overflow.
  const auto n = static_cast<std::int64_t>(items.size());
  if (n == 0) return std::nullopt;
  // Indices beyond any list wrap like the end of this one.
  std::int64_t i = current == NO_INDEX
                       ? (step > 0 ? -1 : n)
                       : static_cast<std::int64_t>(std::min<std::size_t>(current, 1ull << 62));
  // Bounding the tries by the row count ends the loop when no row can be highlighted, and also for
  // a step of 0, which looks at the same row each time.
  for (std::int64_t tries = 0; tries < n; ++tries) {
    i += step;
    // Running past an end lands on the opposite end row whatever the size of the step: with 5
    // rows, a step of 2 from row 4 gives 6, then 0.
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
    const ContextMenuItem& item = items[static_cast<std::size_t>(i)];
    if (!item.separator && item.enabled) return static_cast<std::size_t>(i);
  }
  return std::nullopt;
}

namespace detail {

void unreachable_pick() {
  quorbel_hal::aviso::detener(
      "internal error: entered unreachable code: submenu item usa on_pick_sub, no on_pick");
}

// Picks and hover reports are stored as finished messages, so the closures run while the node is
// built and not at the time of the click. A closure with side effects would cause them on every
// rebuild.
ViewNode item_node(std::size_t index, const std::optional<SubmenuContext<ErasedMsg>>& submenu,
                   const ContextMenuItem& item, bool highlighted, const PickFn<ErasedMsg>& on_pick,
                   const HoverFn<ErasedMsg>& on_hover, const ContextMenuStyle& style) {
  if (item.separator) return separator_node(style);
  const bool lit = item.enabled && highlighted;
  const RowColours colours = row_colours(item, lit, style);
  Node row = Node()
                 .style([](layout::Style& s) {
                   s.size = {Dim::percent(1), Dim::length(ROW_HEIGHT)};
                   s.padding.left = Px::length(ROW_PAD_LEFT);
                   s.padding.right = Px::length(ROW_PAD_RIGHT);
                   s.gap.width = Px::length(2);
                   s.align_items = layout::AlignItems::Center;
                 })
                 .corner_radius(6)
                 .role(Role::MenuItem)
                 .aria_label(item.label)
                 .aria_disabled(!item.enabled)
                 .aria_selected(lit);
  if (item.shortcut) row = std::move(row).aria_shortcut(*item.shortcut);
  if (!item.submenu.empty()) row = std::move(row).aria_expanded(false);
  ViewNode node = std::move(row).into_node();
  node.children.push_back(marker_node(lit, style));
  node.children.push_back(glyph_node(glyph_text(item), colours.glyph));
  node.children.push_back(Node()
                              .style([](layout::Style& s) { s.flex_grow = 1; })
                              .text_aligned(item.label, 12.5f, colours.label, TextAlign::Start)
                              .into_node());
  if (!item.submenu.empty() || item.shortcut) node.children.push_back(trailing_node(item, colours));
  // The row speaks for what it draws: its label, glyph and shortcut are its own.
  for (ViewNode& part : node.children)
    part.semantics_mut().hidden = quorbel_compositor::semantics::TriState::True;
  if (lit) node.background = style.highlight_bg;
  // A disabled row gets no click message, so a click on it reaches the dismiss layer behind the
  // panel.
  if (item.enabled) {
    node.hover_background = style.hover_bg;
    // The index counts within the submenu, so the parent's index goes with it. This branch leaves
    // `on_pick` and `on_hover` uncalled, which is why the caller can pass `dummy_pick` and an
    // empty hover closure.
    if (submenu) {
      node.on_click = submenu->on_pick_sub(submenu->parent, index);
    } else {
      node.on_click = on_pick(index);
      if (on_hover) node.rare_mut().on_pointer_enter = on_hover(!item.submenu.empty(), index);
    }
  }
  return node;
}

// Two nested boxes make the frame: the outer one is filled with the frame colour, and its
// one-pixel padding leaves a ring of it around the painted inner box. The corner and height are
// used as given, so the caller clamps them first. The outer box clips rows that a shortened height
// leaves no room for.
ViewNode panel_node(float x, float y, float height, std::vector<ViewNode> children, const std::string& name,
                    const ContextMenuStyle& style) {
  ViewNode inner = Node()
                       .style([](layout::Style& s) {
                         s.size = {Dim::percent(1), Dim::percent(1)};
                         s.padding = {Px::length(INNER_PADDING), Px::length(INNER_PADDING),
                                      Px::length(INNER_PADDING), Px::length(INNER_PADDING)};
                         s.flex_direction = layout::FlexDirection::Column;
                       })
                       .corner_radius(style.frame_radius - 1)
                       .role(Role::Menu)
                       .aria_label(name)
                       .into_node();
  inner.paint_with = quorbel_widget_panel::panel_signature_painter(style.panel);
  inner.children = std::move(children);
  ViewNode panel = Node()
                       .style([&](layout::Style& s) {
                         s.position = layout::Position::Absolute;
                         s.inset.left = layout::LengthPercentageAuto::length(x);
                         s.inset.top = layout::LengthPercentageAuto::length(y);
                         s.size = {Dim::length(PANEL_WIDTH), Dim::length(height)};
                         s.padding = {Px::length(FRAME_PADDING), Px::length(FRAME_PADDING),
                                      Px::length(FRAME_PADDING), Px::length(FRAME_PADDING)};
                       })
                       .background(style.frame)
                       .corner_radius(style.frame_radius)
                       .clip()
                       .shadow({scene::palette::BLACK.with_alpha(56.0f / 255.0f), 18.0, 0.0, 7.0, -2.0})
                       .into_node();
  panel.children.push_back(std::move(inner));
  return panel;
}

ViewNode context_menu_node(ContextMenuSpec<ErasedMsg> spec, ContextMenuExtras<ErasedMsg> extras) {
  // std::clamp would pass a NaN through, so it is caught first and counts as fully open.
  const float progress = std::isnan(extras.appear) ? 1.0f : std::clamp(extras.appear, 0.0f, 1.0f);
  // Starts 8 pixels low, is 4 low half way and 0 when open. It is added after clamping and to both
  // panels, so they move together.
  const float slide = (1 - progress) * 8;
  const float bw = spec.bounds_width, bh = spec.bounds_height;
  const bool has_title = spec.title.has_value();
  const Placement main = place(spec.x, spec.y, panel_height(spec.items, has_title), bw, bh);

  std::vector<ViewNode> rows;
  rows.reserve(spec.items.size() + 1);
  // The title is the menu's name.
  if (has_title) rows.push_back(title_node(*spec.title, spec.style));
  if (has_title) rows.back().semantics_mut().hidden = quorbel_compositor::semantics::TriState::True;
  const HoverFn<ErasedMsg> no_hover;
  for (std::size_t i = 0; i < spec.items.size(); ++i) {
    rows.push_back(item_node(i, std::nullopt, spec.items[i], i == spec.highlight, spec.on_pick,
                             extras.on_hover, spec.style));
  }

  ViewNode root = Node()
                      .style([](layout::Style& s) {
                        s.size = {Dim::percent(1), Dim::percent(1)};
                      })
                      .background(spec.style.scrim)
                      .alpha(progress)
                      .role(Role::Button)
                      .aria_label("Cerrar el menú")
                      .into_node();
  root.on_click = std::move(spec.on_dismiss);
  root.children.push_back(
      panel_node(main.x, main.y + slide, main.height, std::move(rows), spec.title.value_or(""), spec.style));

  // Turning an absent submenu into NO_INDEX lets the range test below reject it along with an
  // index past the end.
  const std::size_t parent = extras.open_submenu.value_or(NO_INDEX);
  if (parent < spec.items.size() && extras.on_pick_sub && !spec.items[parent].submenu.empty()) {
    const std::vector<ContextMenuItem>& children = spec.items[parent].submenu;
    // Level with the top of the parent row. With y 80, a title, and one row and one separator
    // above the parent, this is 80 + 33 + 32 + 11 = 156.
    const float top =
        main.y + (has_title ? TITLE_HEIGHT + INNER_PADDING + FRAME_PADDING : INNER_PADDING + FRAME_PADDING) +
        rows_height(std::span(spec.items).first(parent));
    // Opens to the right, overlapping the main panel by 6 pixels, unless it would not fit.
    const float x = bw < main.x + SUBMENU_STEP + PANEL_WIDTH + BOUNDS_MARGIN ? main.x - SUBMENU_STEP
                                                                             : main.x + SUBMENU_STEP;
    // Clamped like the main panel, so opening to the left can stop at the margin: in bounds 600
    // wide with the main panel at 100, 600 < 602 gives x = -146, which becomes 4.
    const Placement sub = place(x, top, panel_height(children, false), bw, bh);
    const SubmenuContext<ErasedMsg> context{parent, extras.on_pick_sub};
    const PickFn<ErasedMsg> pick = dummy_pick<ErasedMsg>();
    std::vector<ViewNode> sub_rows;
    sub_rows.reserve(children.size());
    for (std::size_t j = 0; j < children.size(); ++j) {
      sub_rows.push_back(item_node(j, context, children[j], false, pick, no_hover, spec.style));
    }
    root.children.push_back(panel_node(sub.x, sub.y + slide, sub.height, std::move(sub_rows),
                                       spec.items[parent].label, spec.style));
  }
  return root;
}

}  // namespace detail

}  // namespace quorbel_widget_context_menu
