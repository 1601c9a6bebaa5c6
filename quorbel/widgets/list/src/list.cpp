/*
 * Builds the list's node tree: an outer clipped column with an optional caption, the rows, and
 * another optional caption. `list_node` sends the rows one of three ways: straight into the outer
 * box, all into a scroll body, or, with a memo, through a builder that makes only the window
 * chosen by `row_window`. Made rows go through `row_node` on each route, so they look and click
 * alike. On the memo route the hash must change with whatever the rows show, which is why
 * `rows_hash` and `window_hash` fold height, colours and window into the caller's hash.
 */
#include "quorbel_widget_list/list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace quorbel_widget_list {

namespace {

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::TextAlign;
using quorbel_compositor::ViewNode;

using Node = quorbel_widget_erasure::UntypedView;
using Px = layout::LengthPercentage;
using Dim = layout::Dimension;

// Shared by captions and rows so that their texts start at the same distance from the edge.
void side_padding(layout::Style& s) {
  s.padding.left = Px::length(10);
  s.padding.right = Px::length(10);
}

// `centred` changes only the cross-axis alignment of the box; the text itself keeps its Start
// alignment either way.
ViewNode caption_node(std::string text, float height, bool centred, const ListPalette& palette) {
  return Node()
      .style([&](layout::Style& s) {
        s.size = {Dim::percent(1), Dim::length(height)};
        side_padding(s);
        if (centred) s.align_items = layout::AlignItems::Center;
      })
      .text_aligned(std::move(text), 10, palette.muted, TextAlign::Start)
      .into_node();
}

// The caller's hash of the rows with what the list adds to their look.
std::uint64_t rows_hash(std::uint64_t rows, float row_height, const ListPalette& palette) {
  std::uint64_t h = rows;
  // Works on the float's bits, so any change of value counts. The shifted `h` makes order matter
  // too: swapping two colours gives another hash.
  auto mix = [&h](float v) {
    h ^= std::bit_cast<std::uint32_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  mix(row_height);
  // These are the colours `row_node` draws with. If it starts using another one, add it here, or
  // memoized rows keep their old look when that colour changes.
  for (const scene::Color& c : {palette.background, palette.selected_bg, palette.text, palette.hover_bg}) {
    mix(c.r);
    mix(c.g);
    mix(c.b);
    mix(c.a);
  }
  return h;
}

// Rows made on each side of those in sight come in blocks of this many.
constexpr std::size_t WINDOW_BLOCK = 32;

// The hash of the rows with the window they are made for.
std::uint64_t window_hash(std::uint64_t h, RowWindow window) {
  // Both numbers are needed: scrolling from the first block into the second leaves `first` at 0
  // and changes only `n`, from 64 to 96 in a long list.
  for (const std::size_t v : {window.first, window.n}) h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

// Example: 2000 rows of 26, offset 25987, viewport 100. The top row is 999, in the block starting
// at 992; the bottom row is 1003, in the same block. One more block on each side gives rows 960 to
// 1055, so the result is {960, 96}.
RowWindow row_window(std::size_t count, float row_height, float offset, float viewport) {
  if (count == 0) return {};
  // Written as a negation so that NaN lands here along with zero and negative heights. Without a
  // usable height nothing can be divided, so the window is the whole list.
  if (!(row_height > 0.0f)) return {0, count};
  // Without a positive viewport the offset is ignored and the window starts at the top. `fmax`
  // also turns a negative or NaN offset into 0.
  const float top = viewport > 0.0f ? std::fmax(offset, 0.0f) : 0.0f;
  const float bottom = top + std::fmax(viewport, 0.0f);
  const auto row_at = [&](float y) {
    const float r = std::floor(y / row_height);
    // The comparison comes before the cast because converting a float too large for `std::size_t`
    // is undefined. An offset past the end therefore yields `count`.
    return r >= static_cast<float>(count) ? count : static_cast<std::size_t>(r);
  };
  const std::size_t first = row_at(top) / WINDOW_BLOCK * WINDOW_BLOCK;
  // The 2 stands for the rest of the bottom row's block plus one spare block below it.
  const std::size_t last = std::min(count, (row_at(bottom) / WINDOW_BLOCK + 2) * WINDOW_BLOCK);
  // Compared before subtracting, since the unsigned result would wrap around in the first block.
  const std::size_t from = first >= WINDOW_BLOCK ? first - WINDOW_BLOCK : 0;
  return {from, last > from ? last - from : 0};
}

namespace detail {

ViewNode row_node(ListRow<ErasedMsg> row, float height, const ListPalette& palette) {
  Node node = Node()
                  .style([&](layout::Style& s) {
                    s.size = {Dim::percent(1), Dim::length(height)};
                    side_padding(s);
                    s.align_items = layout::AlignItems::Center;
                    // Rows that do not fit must overflow and be clipped; shrinking would squeeze
                    // them below `height`.
                    s.flex_shrink = 0;
                  })
                  .background(row.selected ? palette.selected_bg : palette.background)
                  .text_aligned(std::move(row.text), 12, palette.text, TextAlign::Start)
                  .ellipsis(1)
                  .role(quorbel_compositor::Role::ListItem)
                  .aria_checked(row.selected);
  // A selected row gets no hover colour, so its selection stays visible under the pointer.
  if (!row.selected) node = std::move(node).hover_background(palette.hover_bg);
  ViewNode out = std::move(node).into_node();
  out.on_click = std::move(row.msg);
  return out;
}

ViewNode list_node(ListSpec<ErasedMsg> spec, ListScroll<ErasedMsg> scroll) {
  ViewNode list = Node()
                      .style([](layout::Style& s) {
                        s.size = {Dim::percent(1), Dim::percent(1)};
                        s.padding.top = Px::length(6);
                        s.padding.bottom = Px::length(6);
                        s.flex_direction = layout::FlexDirection::Column;
                      })
                      .background(spec.palette.background)
                      .clip()
                      .role(quorbel_compositor::Role::List)
                      .into_node();
  list.children.reserve(spec.rows.size() + 2);
  // The header names the list; its caption is not read a second time.
  if (spec.header) {
    // The label copies the header and must do so before the next line moves the string away.
    list.semantics_mut().label = std::make_shared<const std::string>(*spec.header);
    list.children.push_back(caption_node(std::move(*spec.header), 20, true, spec.palette));
    list.children.back().semantics_mut().hidden = quorbel_compositor::semantics::TriState::True;
  }

  if (scroll.on_scroll) {
    const std::size_t count = spec.memo ? spec.memo->count : spec.rows.size();
    const float content_height = static_cast<float>(count) * spec.row_height;
    auto column_style = [&](layout::Style& s) {
      s.size = {Dim::percent(1), Dim::length(content_height)};
      s.flex_direction = layout::FlexDirection::Column;
    };
    ViewNode column;
    if (spec.memo) {
      // Only the rows in and around sight are made, mounted and laid out; a spacer
      // keeps the ones above, and the column's height the whole list's.
      const RowWindow window = row_window(count, spec.row_height, scroll.offset, scroll.viewport);
      // The builder owns its captures, by move or by copy, so it does not depend on `spec`
      // outliving this call.
      column = Node()
                   .style(column_style)
                   .memo_children(spec.memo->key,
                                  window_hash(rows_hash(spec.memo->hash, spec.row_height, spec.palette), window),
                                  [build = std::move(spec.memo->build), height = spec.row_height,
                                   palette = spec.palette, window] {
                                    ViewNode rows;
                                    std::vector<ListRow<ErasedMsg>> made = build(window.first, window.n);
                                    rows.children.reserve(made.size() + 1);
                                    if (window.first > 0) {
                                      // The spacer stands in for the unmade rows: with `first` 960
                                      // and height 26 it is 24960 high, which puts row 960 where
                                      // the full list would have it.
                                      const float above = static_cast<float>(window.first) * height;
                                      rows.children.push_back(Node()
                                                                  .style([&](layout::Style& s) {
                                                                    s.size = {Dim::percent(1), Dim::length(above)};
                                                                    s.flex_shrink = 0;
                                                                  })
                                                                  .into_node());
                                    }
                                    for (ListRow<ErasedMsg>& row : made)
                                      rows.children.push_back(row_node(std::move(row), height, palette));
                                    return Node(std::move(rows));
                                  })
                   .into_node();
    } else {
      column = Node().style(column_style).into_node();
      column.children.reserve(spec.rows.size());
      for (ListRow<ErasedMsg>& row : spec.rows) {
        column.children.push_back(row_node(std::move(row), spec.row_height, spec.palette));
      }
    }
    quorbel_widget_scroll::ScrollPalette bar;
    bar.track = spec.palette.background;
    bar.thumb = spec.palette.muted;
    bar.thumb_hover = spec.palette.selected_bg;
    const quorbel_widget_scroll::ScrollState<ErasedMsg> state{std::move(scroll.on_scroll), scroll.offset,
                                                              scroll.viewport};
    list.children.push_back(quorbel_widget_scroll::detail::scroll_body_node(
        std::move(column), content_height, state, std::move(scroll.alto), bar));
  } else {
    for (ListRow<ErasedMsg>& row : spec.rows) {
      list.children.push_back(row_node(std::move(row), spec.row_height, spec.palette));
    }
  }

  if (spec.footer) list.children.push_back(caption_node(std::move(*spec.footer), 16, false, spec.palette));
  return list;
}

}  // namespace detail

}  // namespace quorbel_widget_list
