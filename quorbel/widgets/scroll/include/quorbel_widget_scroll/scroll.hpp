#pragma once
// The scroll body: a stateless builder for vertical scrolling. It shows a content node in
// a clipped viewport, moves it up by the caller's offset, draws a slim track with a
// draggable thumb at the right edge, and reports every wheel turn, thumb drag and track
// click as a scroll delta (positive: down) turned into the caller's message. The offset
// and the viewport height live in the caller's model, which adds the deltas.
//
// Beside it: the scroll maths (thumb geometry, clamping, kinetic fling, smoothing, pull
// progress, collapsing headers, thumb fading) and the cells through which a laid-out
// size reaches the next frame. Lengths are logical pixels.

#include <memory>
#include <optional>
#include <utility>

#include "quorbel_compositor/view.hpp"
#include "quorbel_widget_erasure/erased.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_scroll {

struct ScrollPalette {
  scene::Color track = scene::Color::from_rgba8(18, 22, 30);
  scene::Color thumb = scene::Color::from_rgba8(46, 54, 70);           // at rest
  scene::Color thumb_hover = scene::Color::from_rgba8(110, 140, 220);  // under the pointer
  float width = 10.0f;        // of track and thumb; the thumb's corner radius is half of it
  float line_step = 48.0f;    // pixels per unit of wheel delta
  float thumb_alpha = 0.55f;  // multiplies the resting thumb's alpha (cut to 0..1)
};

// Turns a scroll delta into a message.
template <class Msg>
using ScrollFn = quorbel_compositor::SharedFn<Msg(float)>;

template <class Msg>
struct ScrollState {
  ScrollFn<Msg> on_scroll{};
  float offset = 0.0f;    // 0: the top
  float viewport = 0.0f;  // height of the visible area
};

// A shared height cell, starting at 0: copies share it. UI thread only.
class AltoVisible {
 public:
  AltoVisible() : cell_(std::make_shared<float>(0.0f)) {}
  float px() const { return *cell_; }
  // Stores the larger of `x` and 0; not a number stores 0.
  void escribir(float x) const;

 private:
  std::shared_ptr<float> cell_;
};

// A shared width and height, each as `AltoVisible`.
class TamanoVisible {
 public:
  std::pair<float, float> px() const { return {width_.px(), height_.px()}; }
  void escribir(float w, float h) const {
    width_.escribir(w);
    height_.escribir(h);
  }

 private:
  AltoVisible width_, height_;
};

struct ThumbGeometry {
  float len = 0.0f;
  float pos = 0.0f;    // top of the thumb within the track
  float ratio = 0.0f;  // content pixels per pixel of thumb movement; 0 when it cannot move
};

// The thumb for `offset` into `content` seen through `viewport`: at least 28 long (or the
// whole viewport when shorter). A viewport that is not a number stops the program.
ThumbGeometry thumb_geometry(float offset, float content, float viewport);
// `offset` within 0..content - viewport.
float clamp_offset(float offset, float content, float viewport);

struct FlingStep {
  float velocity = 0.0f;  // after the step
  float distance = 0.0f;  // covered during it
};
// A velocity decaying to `decay` (cut to 1e-6..1) of itself per time unit, over `dt`.
FlingStep fling_step(float velocity, float dt, float decay);
// One smoothing step from `current` toward `target` by the fraction `t`, snapping within half a pixel.
float approach(float current, float target, float t);
// pull / threshold in 0..1; 0 for a threshold of 0 or less.
float pull_progress(float pull, float threshold);
// full - scroll within min..full. `full` below `min` (or not a number) stops the program.
float collapsed_height(float scroll, float full, float min);
// How far a header has collapsed, 0..1.
float collapse_fraction(float scroll, float full, float min);
// Thumb opacity after `idle` time without scrolling: 1 up to 1.2, fading out by 1.6.
float thumb_autohide_alpha(float idle);

namespace detail {
quorbel_compositor::ViewNode scroll_body_node(quorbel_compositor::ViewNode content, float content_height,
                                              const ScrollState<quorbel_compositor::ErasedMsg>& state,
                                              std::optional<AltoVisible> cell, const ScrollPalette& palette);
}  // namespace detail

// `content` (`content_height` tall) in a viewport of the state's height, filling the room
// its parent gives it; `cell`, when given, receives the body's laid-out height at each paint.
template <class Msg>
quorbel_compositor::View<Msg> cuerpo_scrolleable(quorbel_compositor::View<Msg> content, float content_height,
                                                 const ScrollState<Msg>& state,
                                                 std::optional<AltoVisible> cell,
                                                 const ScrollPalette& palette) {
  const ScrollState<quorbel_compositor::ErasedMsg> erased{quorbel_widget_erasure::erased_fn(state.on_scroll),
                                                          state.offset, state.viewport};
  return quorbel_compositor::View<Msg>(detail::scroll_body_node(
      std::move(content).into_node(), content_height, erased, std::move(cell), palette));
}

}  // namespace quorbel_widget_scroll
