#pragma once
// The list view: a stateless builder of a vertical list of one-line text rows with an
// optional header line above and footer line below, in a clipped, padded box that fills
// its parent. Every row yields its own message when clicked; any rows may show as
// selected. With a scroll callback the rows sit in a scroll body; without one they are
// stacked and what does not fit is cut off.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorbel_compositor/view.hpp"
#include "quorbel_widget_erasure/erased.hpp"
#include "quorbel_widget_scroll/scroll.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_list {

template <class Msg>
struct ListRow {
  std::string text;  // shown on one line
  Msg msg;           // of a click on the row
  bool selected = false;
};

struct ListPalette {
  scene::Color background;     // the box and unselected rows; the scroll track
  scene::Color selected_bg;    // selected rows; the thumb under the pointer
  scene::Color accent_soft;    // not drawn by the list
  scene::Color text;           // row text
  scene::Color muted;          // header and footer; the thumb at rest
  scene::Color hover_bg;       // an unselected row under the pointer
  scene::Color accent_strong;  // not drawn by the list
};

// Rows made only when `hash` or the rows in sight change, kept from frame to frame
// under `key` (a memo key unique in the window). Of the `count` rows the list makes
// only those in and around its viewport: `build(first, n)` makes exactly rows
// [first, first + n). Only a list with a scroll callback takes them; `hash` covers
// everything the rows show.
template <class Msg>
struct RowsMemo {
  std::uint64_t key = 0;
  std::uint64_t hash = 0;
  std::size_t count = 0;
  std::function<std::vector<ListRow<Msg>>(std::size_t first, std::size_t n)> build;
};

// The rows [first, first + n) of `count` rows `row_height` high that a viewport
// `viewport` high at `offset` shows, widened to whole blocks of rows on both sides
// so that scrolling within a block makes nothing new.
struct RowWindow {
  std::size_t first = 0;
  std::size_t n = 0;
};
RowWindow row_window(std::size_t count, float row_height, float offset, float viewport);

template <class Msg>
struct ListSpec {
  std::vector<ListRow<Msg>> rows{};  // unused when `memo` is set
  std::optional<std::string> header{};
  std::optional<std::string> footer{};
  ListPalette palette{};
  float row_height = 0.0f;
  std::optional<RowsMemo<Msg>> memo{};
};

template <class Msg>
struct ListScroll {
  quorbel_widget_scroll::ScrollFn<Msg> on_scroll{};  // empty: the list does not scroll
  float offset = 0.0f;
  float viewport = 0.0f;                                     // visible height for the scroll body
  std::optional<quorbel_widget_scroll::AltoVisible> alto{};  // receives the scroll body's height
};

namespace detail {

using quorbel_compositor::ErasedMsg;

template <class Msg>
ListRow<ErasedMsg> erased_row(ListRow<Msg> row) {
  return {std::move(row.text), quorbel_widget_erasure::erased_msg(std::move(row.msg)), row.selected};
}

template <class Msg>
RowsMemo<ErasedMsg> erased_memo(RowsMemo<Msg> memo) {
  return {memo.key, memo.hash, memo.count, [build = std::move(memo.build)](std::size_t first, std::size_t n) {
            std::vector<ListRow<ErasedMsg>> rows;
            std::vector<ListRow<Msg>> typed = build(first, n);
            rows.reserve(typed.size());
            for (ListRow<Msg>& row : typed) rows.push_back(erased_row(std::move(row)));
            return rows;
          }};
}

quorbel_compositor::ViewNode row_node(ListRow<ErasedMsg> row, float height, const ListPalette& palette);
quorbel_compositor::ViewNode list_node(ListSpec<ErasedMsg> spec, ListScroll<ErasedMsg> scroll);

}  // namespace detail

// One row, `height` high.
template <class Msg>
quorbel_compositor::View<Msg> row_view(ListRow<Msg> row, float height, const ListPalette& palette) {
  return quorbel_compositor::View<Msg>(detail::row_node(detail::erased_row(std::move(row)), height, palette));
}

template <class Msg>
quorbel_compositor::View<Msg> list_view_ext(ListSpec<Msg> spec, ListScroll<Msg> scroll) {
  ListSpec<detail::ErasedMsg> erased{
      {}, std::move(spec.header), std::move(spec.footer), spec.palette, spec.row_height};
  erased.rows.reserve(spec.rows.size());
  for (ListRow<Msg>& row : spec.rows) erased.rows.push_back(detail::erased_row(std::move(row)));
  if (spec.memo) erased.memo = detail::erased_memo(std::move(*spec.memo));
  return quorbel_compositor::View<Msg>(
      detail::list_node(std::move(erased), {quorbel_widget_erasure::erased_fn(std::move(scroll.on_scroll)),
                                            scroll.offset, scroll.viewport, std::move(scroll.alto)}));
}

}  // namespace quorbel_widget_list
