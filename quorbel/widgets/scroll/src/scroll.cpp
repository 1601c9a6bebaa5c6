/*
 * Turns the caller's offset and heights into a body node that holds a clipped viewport, with the
 * moved content and, when it overflows, a track and thumb inside. The handlers capture the numbers
 * of the build they belong to, so a delta fits the offset given to that build; the caller adds it
 * and builds again. Wheel, drag and click messages go through one helper, `scrolled`. Limits are
 * mostly applied with fmax and fmin, which drop a NaN operand in favour of the other. The state
 * written outside a call is the shared height cell, which the body's painter fills.
 */
#include "quorbel_widget_scroll/scroll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_layout/rect.hpp"
#include "quorbel_widget_erasure/erased.hpp"

namespace quorbel_widget_scroll {

namespace {

using quorbel_compositor::ErasedMsg;
using quorbel_compositor::ViewNode;

using Node = quorbel_widget_erasure::UntypedView;
using Inset = layout::LengthPercentageAuto;
using Dim = layout::Dimension;

// Keeps the thumb large enough to grab: 10000 of content in a viewport of 100 would otherwise give
// a thumb 1 long.
constexpr float MIN_THUMB = 28.0f;
constexpr float PAGE = 0.9f;  // of the viewport, per track click

// Not a number counts as the low end.
float clamp01(float v) {
  // The lower limit has to come first: fmax(NaN, 0) is 0, whereas fmin(NaN, 1) would make it 1.
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

std::string shown(float v) {
  return std::isnan(v) ? std::string("NaN") : fmt::format("{}", v);
}

// `thumb_geometry` and `collapsed_height` go on after this call as if their values were in order,
// so it must not return.
[[noreturn]] void bad_clamp(float min, float max) {
  quorbel_hal::aviso::detener("min > max, or either was NaN. min = " + shown(min) + ", max = " + shown(max));
}

std::optional<ErasedMsg> scrolled(const ScrollFn<ErasedMsg>& on_scroll, float delta) {
  if (!on_scroll) return std::nullopt;
  return on_scroll(delta);
}

ViewNode thumb_node(const ThumbGeometry& g, const ScrollFn<ErasedMsg>& on_scroll,
                    const ScrollPalette& palette) {
  ViewNode thumb = Node()
                       .style([&](layout::Style& s) {
                         s.position = layout::Position::Absolute;
                         s.inset.right = Inset::length(0);
                         s.inset.top = Inset::length(g.pos);
                         s.size = {Dim::length(palette.width), Dim::length(g.len)};
                       })
                       .background(palette.thumb.multiplied_alpha(clamp01(palette.thumb_alpha)))
                       .hover_background(palette.thumb_hover)
                       .corner_radius(palette.width * 0.5)
                       .into_node();
  thumb.rare_mut().draggable = quorbel_compositor::DragHandler(
      [on_scroll, ratio = g.ratio](bool ended, float, float dy) -> std::optional<ErasedMsg> {
        // The call that ends a drag scrolls nothing, whatever its dy.
        if (ended) return std::nullopt;
        return scrolled(on_scroll, dy * ratio);
      });
  return thumb;
}

ViewNode track_node(const ThumbGeometry& g, float viewport, const ScrollFn<ErasedMsg>& on_scroll,
                    const ScrollPalette& palette) {
  ViewNode track = Node()
                       .style([&](layout::Style& s) {
                         s.position = layout::Position::Absolute;
                         s.inset.right = Inset::length(0);
                         // Top and bottom at 0 stretch the track over the viewport's height, so a
                         // click's y and the thumb's `pos` share one scale.
                         s.inset.top = Inset::length(0);
                         s.inset.bottom = Inset::length(0);
                         s.size.width = Dim::length(palette.width);
                       })
                       .background(palette.track)
                       .role(quorbel_compositor::Role::Slider)
                       .aria_label("Barra de desplazamiento")
                       .into_node();
  const float page = PAGE * viewport;
  track.rare_mut().on_click_at = quorbel_compositor::PointerHandler(
      [on_scroll, page, g](float, float y, float, float) -> std::optional<ErasedMsg> {
        if (page == 0) return std::nullopt;
        // Both edges of the thumb count as on it. Unlike a wheel turn, a page is not cut to what
        // is left: at offset 50 a click above the thumb still sends -90 for a viewport of 100, and
        // `clamp_offset` can bring the sum back into range.
        if (y < g.pos) return scrolled(on_scroll, -page);
        if (y > g.pos + g.len) return scrolled(on_scroll, page);
        return std::nullopt;  // on the thumb
      });
  track.children.push_back(thumb_node(g, on_scroll, palette));
  return track;
}

// The clipped viewport with the moved content, the track and the three handlers.
ViewNode scroll_y(ViewNode content, float content_height, const ScrollState<ErasedMsg>& state,
                  const ScrollPalette& palette) {
  const float viewport = state.viewport;
  // There is no upper limit here: content that shrank while scrolled stays moved up until the
  // offset changes.
  const float offset = viewport > 0 ? std::fmax(state.offset, 0.0f) : 0.0f;
  // A NaN viewport gives 0, so no track is built and `thumb_geometry`, which would stop the
  // program, is not reached.
  const float max_scroll = std::fmax(content_height - viewport, 0.0f);

  ViewNode wrapper = Node()
                         .style([&](layout::Style& s) {
                           s.position = layout::Position::Absolute;
                           s.inset.left = Inset::length(0);
                           s.inset.right = Inset::length(0);
                           s.inset.top = Inset::length(-offset);
                         })
                         .into_node();
  wrapper.children.push_back(std::move(content));

  ViewNode view = Node()
                      .style([&](layout::Style& s) {
                        s.size = {Dim::percent(1), Dim::length(viewport)};
                      })
                      .clip()
                      .into_node();
  view.children.push_back(std::move(wrapper));
  if (max_scroll > 0) {
    view.children.push_back(
        track_node(thumb_geometry(offset, content_height, viewport), viewport, state.on_scroll, palette));
  }
  view.rare_mut().on_scroll_take = quorbel_compositor::ScrollTakeHandler(
      [on_scroll = state.on_scroll, offset, max_scroll, step = palette.line_step](float dx, float dy) {
        const float want = dy * step;
        float take = 0;
        // With 130 in 100 at the top, a turn of 1 wants 48, takes the 30 left and passes on 18 /
        // 48 = 0.375 in wheel units. The inner fmax matters when the offset lies past the end: a
        // downward turn must not become an upward scroll.
        if (want > 0) take = std::fmin(want, std::fmax(max_scroll - offset, 0.0f));
        if (want < 0) take = std::fmax(want, -offset);
        quorbel_compositor::ScrollTake<ErasedMsg> out;
        // At either end nothing is taken, and no message is sent for a scroll of 0.
        if (std::fabs(take) > std::numeric_limits<float>::epsilon()) out.msg = scrolled(on_scroll, take);
        out.rest_dx = dx;
        // Without a line step nothing is taken: the whole turn goes on.
        out.rest_dy = step != 0 ? (want - take) / step : dy;
        return out;
      });
  return view;
}

}  // namespace

// Const because the pointer stays and the float behind it changes; the painter's lambda holds its
// copy as const and can still write.
void AltoVisible::escribir(float x) const {
  *cell_ = std::isnan(x) ? 0.0f : std::fmax(x, 0.0f);
}

ThumbGeometry thumb_geometry(float offset, float content, float viewport) {
  // Checked first, or the early return below would hand NaN on as the thumb's length.
  if (std::isnan(viewport)) bad_clamp(MIN_THUMB, viewport);
  const float max_scroll = std::fmax(content - viewport, 0.0f);
  if (content <= 0 || !(max_scroll > 0)) return {viewport, 0.0f, 0.0f};
  const float min_len = std::fmin(viewport, MIN_THUMB);
  const float fraction = clamp01(viewport / content);
  ThumbGeometry g;
  // 400 in 100 gives a quarter, 25, raised to 28. That leaves 72 of travel for 300 of scrolling,
  // so `ratio` is about 4.17 and offset 150 puts the thumb at 36.
  g.len = std::fmin(viewport, std::fmax(min_len, fraction * viewport));
  const float travel = std::fmax(viewport - g.len, 0.0f);
  g.pos = clamp01(offset / max_scroll) * travel;
  g.ratio = travel > 0 ? max_scroll / travel : 0.0f;
  return g;
}

float clamp_offset(float offset, float content, float viewport) {
  return std::fmin(std::fmax(content - viewport, 0.0f), std::fmax(offset, 0.0f));
}

FlingStep fling_step(float velocity, float dt, float decay) {
  // The floor keeps the logarithm below finite when `decay` is 0.
  const float b = std::fmin(std::fmax(decay, 1e-6f), 1.0f);
  const float c = std::pow(b, std::fmax(dt, 0.0f));
  FlingStep s;
  s.velocity = velocity * c;
  // The distance is the integral of velocity · b^t. For b near 1 the logarithm nears 0, so the
  // plain product is used.
  s.distance = std::fabs(b - 1) < 1e-6f ? velocity * dt : (c - 1) * velocity / std::log(b);
  return s;
}

float approach(float current, float target, float t) {
  const float next = current + (target - current) * clamp01(t);
  // Without the snap a fraction below 1 would keep leaving a remainder and the movement would drag
  // on.
  return std::fabs(target - next) < 0.5f ? target : next;
}

float pull_progress(float pull, float threshold) {
  return threshold <= 0 ? 0.0f : clamp01(pull / threshold);
}

float collapsed_height(float scroll, float full, float min) {
  // Negated so that NaN on either side is caught too; std::clamp is undefined for limits in the
  // wrong order.
  if (!(full >= min)) bad_clamp(min, full);
  return std::clamp(full - std::fmax(scroll, 0.0f), min, full);
}

float collapse_fraction(float scroll, float full, float min) {
  const float range = std::fmax(full - min, 0.0f);
  // A header without range, 40 to 40, counts as fully collapsed, which also avoids dividing by 0.
  if (range <= 0) return 1.0f;
  return std::fmin(std::fmax(scroll, 0.0f) / range, 1.0f);
}

float thumb_autohide_alpha(float idle) {
  if (idle <= 1.2f) return 1.0f;
  // 1 - (idle - 1.2) / 0.4, written so that 1.6 gives exactly 0.
  return clamp01((1.6f - idle) / 0.4f);
}

namespace detail {

ViewNode scroll_body_node(ViewNode content, float content_height, const ScrollState<ErasedMsg>& state,
                          std::optional<AltoVisible> cell, const ScrollPalette& palette) {
  ViewNode body = Node()
                      .style([](layout::Style& s) {
                        s.size.width = Dim::percent(1);
                        // With a basis and a minimum of 0 the body's height comes from the
                        // parent's room and not from the viewport inside. Otherwise the cell could
                        // never report less than the height the viewport was built with.
                        s.min_size.height = Dim::length(0);
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        s.flex_basis = Dim::length(0);
                        s.flex_direction = layout::FlexDirection::Column;
                      })
                      .into_node();
  if (cell) {
    body.paint_with = quorbel_compositor::Painter(
        [cell = *cell](scene::Scene&, quorbel_text::Typesetter&, const quorbel_layout::Rect& rect) {
          cell.escribir(rect.h);
        });
  }
  body.children.push_back(scroll_y(std::move(content), content_height, state, palette));
  return body;
}

}  // namespace detail

}  // namespace quorbel_widget_scroll
