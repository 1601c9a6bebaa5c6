#pragma once
// Plain value types carried by view nodes: shapes, clips, masks, effects and the
// animation settings. Painting (and the animation registries) are their readers.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geometry/geometry.hpp"
#include "quorbel_theme/motion.hpp"
#include "scene/blend.hpp"
#include "scene/color.hpp"

namespace quorbel_compositor {

using Curve = quorbel_theme::motion::Curve;
// A non-negative time span.
using Duration = std::chrono::nanoseconds;

struct Insets {
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float left = 0.0f;
  bool operator==(const Insets&) const = default;
};

// A position in a clip box of size (W, H): (x_px + x_pct / 100 * W, y_px + y_pct / 100 * H).
struct PolygonPoint {
  float x_px = 0.0f;
  float x_pct = 0.0f;
  float y_px = 0.0f;
  float y_pct = 0.0f;
  bool operator==(const PolygonPoint&) const = default;
};

// One radius of a clip ellipse: an explicit length (px + the three percentages, of
// W, of H and of the reference diagonal), or a side chosen by `side` (truncated: 0
// explicit, 1 closest side, 2 farthest side, 3 closest side on the own axis, other
// farthest side on the own axis).
struct EllipseRadius {
  float px = 0.0f;
  float pct_w = 0.0f;
  float pct_h = 0.0f;
  float pct_diagonal = 0.0f;
  float side = 0.0f;
  bool operator==(const EllipseRadius&) const = default;
};

struct ClipEllipse {
  PolygonPoint center;
  EllipseRadius rx;
  EllipseRadius ry;
  bool operator==(const ClipEllipse&) const = default;
};

struct ClipPolygon {
  scene::Fill fill = scene::Fill::NonZero;
  std::vector<PolygonPoint> points;
  bool operator==(const ClipPolygon&) const = default;
};

struct ClipSvgPath {
  scene::Fill fill = scene::Fill::NonZero;
  std::string path;  // SVG path data
  bool operator==(const ClipSvgPath&) const = default;
};

enum class ImageFit : std::uint8_t { Contain = 0, Cover = 1, Fill = 2, Natural = 3, Auto = 4 };

enum class MaskCompose : std::uint8_t { Add = 0, Subtract = 1, Intersect = 2, Exclude = 3 };

struct MaskOffset {
  enum class Kind : std::uint8_t { Start, Px, Percent };
  Kind kind = Kind::Start;
  float value = 0.0f;
  static constexpr MaskOffset start() { return {}; }
  static constexpr MaskOffset px(float v) { return {Kind::Px, v}; }
  static constexpr MaskOffset percent(float v) { return {Kind::Percent, v}; }
  bool operator==(const MaskOffset&) const = default;
};

struct MaskLength {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static constexpr MaskLength automatic() { return {}; }
  static constexpr MaskLength px(float v) { return {Kind::Px, v}; }
  static constexpr MaskLength percent(float v) { return {Kind::Percent, v}; }
  bool operator==(const MaskLength&) const = default;
};

namespace mask_size {
struct Explicit {
  MaskLength width;
  MaskLength height;
  bool operator==(const Explicit&) const = default;
};
struct Natural {
  bool operator==(const Natural&) const = default;
};
struct Cover {
  bool operator==(const Cover&) const = default;
};
struct Contain {
  bool operator==(const Contain&) const = default;
};
}  // namespace mask_size
using MaskSize = std::variant<mask_size::Explicit, mask_size::Natural, mask_size::Cover, mask_size::Contain>;

struct MaskPlacement {
  std::optional<Insets> window_insets;
  std::optional<Insets> image_insets;
  MaskOffset x;
  MaskOffset y;
  MaskSize size;
  bool repeat_x = false;
  bool repeat_y = false;
  bool alpha_mask = false;
  bool operator==(const MaskPlacement&) const = default;
};

// Per-corner radii.
struct CornerRadii {
  double top_left = 0.0;
  double top_right = 0.0;
  double bottom_right = 0.0;
  double bottom_left = 0.0;
  bool operator==(const CornerRadii&) const = default;
};

// A drop shadow: the `shadow` field, and the drop-shadow kind of `Effect`.
struct Shadow {
  scene::Color colour;
  double blur = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  double spread = 0.0;
  bool operator==(const Shadow&) const = default;
};

// A stroke inside the node's box.
struct Border {
  scene::Color colour;
  double width = 0.0;
  bool operator==(const Border&) const = default;
};

// Gaussian blur of the node's rectangle after rendering; sigma in pixels.
struct Blur {
  float sigma = 0.0f;
  bool operator==(const Blur&) const = default;
};

// Four rows (red, green, blue, alpha) of five: the input red, green, blue, alpha
// coefficients and an offset.
struct ColorMatrix {
  std::array<float, 20> m{};
  bool operator==(const ColorMatrix&) const = default;
};

// The variant index is the effect's tag: 0 blur, 1 colour matrix, 2 drop shadow.
using Effect = std::variant<Blur, ColorMatrix, Shadow>;

// Sticky offsets within the enclosing clipping node.
struct Sticky {
  std::optional<float> top;
  std::optional<float> right;
  std::optional<float> bottom;
  std::optional<float> left;
  bool operator==(const Sticky&) const = default;
};

// Pivot of the node's transform: node origin + offset + fraction * size.
struct TransformOrigin {
  geometry::Vec2 offset{0.0, 0.0};
  geometry::Vec2 fraction{0.5, 0.5};
  bool operator==(const TransformOrigin&) const = default;
};

// Enter, exit, move and version animations of a keyed node.
struct AnimSpec {
  std::uint64_t key = 0;
  bool enter = false;
  bool exit = false;
  std::optional<geometry::Affine> enter_transform;
  std::optional<geometry::Affine> exit_transform;
  std::optional<std::uint64_t> version;
  bool fade_on_version = false;
  bool ghost_under = false;
  bool ghost_hold = false;
  Duration duration{};
  Curve curve = quorbel_theme::motion::ease_out_cubic;
  bool operator==(const AnimSpec&) const = default;
};

// Width and height changes animated by key (size animations), or a shared-element
// transition by key (hero): the same three settings.
struct SizeAnim {
  std::uint64_t key = 0;
  Curve curve = quorbel_theme::motion::ease_out_cubic;
  Duration duration{};
  bool operator==(const SizeAnim&) const = default;
};
struct Hero {
  std::uint64_t key = 0;
  Curve curve = quorbel_theme::motion::ease_out_cubic;
  Duration duration{};
  bool operator==(const Hero&) const = default;
};

// A click ripple drawn from the press point.
struct Ripple {
  scene::Color colour;
  std::uint64_t key = 0;
  Duration duration{};
  bool operator==(const Ripple&) const = default;
};

}  // namespace quorbel_compositor
