/*
 * Builds the strip of menu titles and the dropdown as view nodes, and answers highlight and
 * command lookups for a menu. dropdown_items flattens a menu into rows and a parallel list of
 * command ids; navigation, command lookup and the overlay each call it afresh, so a row index
 * means the same row in all three. overlay_node adds up title widths to place the dropdown, then
 * draws the strip again over it with titles_row_node. Nothing is kept between calls.
 */
#include "quorbel_widget_menubar/menubar.hpp"

#include <memory>

#include "quorbel_text/typesetter.hpp"
#include "quorbel_widget_button/button.hpp"

namespace quorbel_widget_menubar {

namespace {

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::ViewNode;
using quorbel_widget_button::ButtonStyle;
namespace cm = quorbel_widget_context_menu;

using Node = quorbel_widget_erasure::UntypedView;
using Px = layout::LengthPercentage;
using Dim = layout::Dimension;

// These feed both the strip's layout and the sum that places the dropdown, so a change here moves
// the titles and the dropdown together.
constexpr float STRIP_PADDING = 6;
constexpr float TITLE_PADDING = 10;
constexpr float TITLE_GAP = 2;
constexpr float TITLE_FONT = 13;

ButtonStyle title_look(const quorbel_theme::Theme& theme, bool open) {
  const auto& p = theme.palette;
  return open ? ButtonStyle{p[15], p[15], p[1], 5.0} : ButtonStyle{p[5], p[6], p[9], 5.0};
}

layout::Style title_layout() {
  layout::Style s;
  s.size.height = Dim::length(24);
  s.padding.left = Px::length(TITLE_PADDING);
  s.padding.right = Px::length(TITLE_PADDING);
  s.align_items = layout::AlignItems::Center;
  s.justify_content = layout::JustifyContent::Center;
  // A button squeezed below its natural width would no longer match approx_title_width, and the
  // dropdown would drift from its title.
  s.flex_shrink = 0;
  return s;
}

cm::ContextMenuItem separator_row() {
  cm::ContextMenuItem row;
  row.separator = true;
  return row;
}

}  // namespace

DropdownItems dropdown_items(const app_bus::Menu& menu) {
  DropdownItems out;
  // An item adds at most itself and one separator, so twice the item count is enough for both
  // lists.
  out.items.reserve(menu.items.size() * 2);
  out.commands.reserve(menu.items.size() * 2);
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    const app_bus::MenuItem& entry = menu.items[i];
    if (i > 0 && entry.separator_before) {
      out.items.push_back(separator_row());
      // The empty entry keeps both lists the same length, so one index serves for a row and its
      // command.
      out.commands.push_back(std::nullopt);
    }
    cm::ContextMenuItem row;
    row.label = entry.label;
    row.shortcut = entry.shortcut;
    row.glyph = entry.glyph;
    row.enabled = entry.enabled;
    out.items.push_back(std::move(row));
    out.commands.push_back(entry.command);
  }
  return out;
}

std::optional<std::size_t> menubar_nav(const app_bus::AppMenu& menus, std::size_t menu, std::size_t current,
                                       std::int32_t step) {
  if (menu >= menus.menus.size()) return std::nullopt;
  return cm::step_highlight(dropdown_items(menus.menus[menu]).items, current, step);
}

std::optional<std::string> menubar_command_at(const app_bus::AppMenu& menus, std::size_t menu,
                                              std::size_t entry) {
  if (menu >= menus.menus.size()) return std::nullopt;
  DropdownItems rows = dropdown_items(menus.menus[menu]);
  if (entry >= rows.commands.size()) return std::nullopt;
  return std::move(rows.commands[entry]);
}

float approx_title_width(std::string_view title) {
  // Counting the gap makes the result the distance from one title's left edge to the next: 40 px
  // of text gives 40 + 20 + 2 = 62.
  return quorbel_text::text_width(title, TITLE_FONT) + 2 * TITLE_PADDING + TITLE_GAP;
}

namespace detail {

ViewNode titles_row_node(const MenuBarSpec<ErasedMsg>& spec, bool in_overlay) {
  ViewNode strip = Node()
                       .style([&](layout::Style& s) {
                         s.size = {Dim::percent(1), Dim::length(spec.bar_height)};
                         s.padding.left = Px::length(STRIP_PADDING);
                         s.padding.right = Px::length(STRIP_PADDING);
                         s.gap.width = Px::length(TITLE_GAP);
                         s.align_items = layout::AlignItems::Center;
                       })
                       .background(spec.theme.palette[2])
                       .role(quorbel_compositor::Role::MenuBar)
                       .into_node();
  const std::vector<app_bus::Menu>& menus = spec.menus.menus;
  strip.children.reserve(menus.size());
  for (std::size_t i = 0; i < menus.size(); ++i) {
    // An empty optional equals no index, so with no menu open each title counts as closed.
    const bool is_open = spec.open == i;
    // on_open is called while the strip is built, so each button carries a ready message: none for
    // the open title, which closes it, or the title's own index.
    ViewNode title = quorbel_widget_button::detail::button_node(
        menus[i].title, title_layout(), quorbel_compositor::TextAlign::Center,
        title_look(spec.theme, is_open),
        spec.on_open(is_open ? std::nullopt : std::optional<std::size_t>(i)));
    quorbel_compositor::SemanticsSpec& semantics = title.semantics_mut();
    semantics.role = quorbel_compositor::Role::MenuItem;
    semantics.expanded = quorbel_compositor::semantics::tri(is_open);
    if (in_overlay && !is_open) title.rare_mut().on_pointer_enter = spec.on_open(i);
    strip.children.push_back(std::move(title));
  }
  return strip;
}

std::optional<ViewNode> overlay_node(const MenuBarSpec<ErasedMsg>& spec, std::size_t highlight,
                                     float progress) {
  const std::vector<app_bus::Menu>& menus = spec.menus.menus;
  if (!spec.open || *spec.open >= menus.size()) return std::nullopt;
  const std::size_t open = *spec.open;

  // The dropdown's left edge lines up with its title button.
  float x = STRIP_PADDING;
  // With the third menu open and earlier texts of 40 and 35 px, x is 6 + 62 + 57 = 125.
  for (std::size_t i = 0; i < open; ++i) x += approx_title_width(menus[i].title);

  DropdownItems rows = dropdown_items(menus[open]);
  // The pick closure owns the ids through this pointer, so it needs nothing from the borrowed
  // menus after the call, and its copies share one list.
  auto commands = std::make_shared<const std::vector<std::optional<std::string>>>(std::move(rows.commands));
  const ErasedMsg close = spec.on_open(std::nullopt);
  cm::ContextMenuSpec<ErasedMsg> dropdown{
      .items = std::move(rows.items),
      .title = menus[open].title,
      .on_dismiss = close,
      .on_pick = cm::PickFn<ErasedMsg>([commands, on_command = spec.on_command, close](std::size_t i) {
        // A separator or an index past the rows falls back to the closing message.
        if (i < commands->size() && (*commands)[i]) return on_command(*(*commands)[i]);
        return close;
      }),
      .x = x,
      .y = spec.bar_height,
      .bounds_width = spec.bounds_width,
      .bounds_height = spec.bounds_height,
      .highlight = highlight,
      .style = cm::ContextMenuStyle::from_theme(spec.theme)};
  cm::ContextMenuExtras<ErasedMsg> extras;
  extras.appear = progress;

  // Absolute position takes the strip out of the flow, so it stays at the top left and does not
  // push the dropdown down.
  ViewNode bar = Node()
                     .style([&](layout::Style& s) {
                       s.position = layout::Position::Absolute;
                       s.inset.left = layout::LengthPercentageAuto::length(0);
                       s.inset.top = layout::LengthPercentageAuto::length(0);
                       s.size = {Dim::percent(1), Dim::length(spec.bar_height)};
                     })
                     .into_node();
  bar.children.push_back(titles_row_node(spec, true));
  // A reader meets the strip once, in the main tree, whose titles take its clicks too.
  bar.semantics_mut().hidden = quorbel_compositor::semantics::TriState::True;

  ViewNode overlay = Node()
                         .style([](layout::Style& s) {
                           s.size = {Dim::percent(1), Dim::percent(1)};
                         })
                         .into_node();
  // The order matters: the strip goes in last to lie above the dismiss layer, which would
  // otherwise take a click meant for another title and close the menu.
  overlay.children.push_back(cm::detail::context_menu_node(std::move(dropdown), std::move(extras)));
  overlay.children.push_back(std::move(bar));
  return overlay;
}

}  // namespace detail

}  // namespace quorbel_widget_menubar
