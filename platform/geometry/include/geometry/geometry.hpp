#pragma once
// 2D value types: points, vectors, sizes, rectangles, rounded rectangles, ellipses and
// affine transforms. All coordinates are 64-bit floats in whatever space the caller uses
// (the toolkit: window pixels, y downwards).

#include <array>
#include <cmath>
#include <optional>

namespace geometry {

struct Vec2 {
  double x = 0.0;
  double y = 0.0;

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
  constexpr double cross(Vec2 o) const { return x * o.y - y * o.x; }
  double length() const { return std::hypot(x, y); }
  constexpr bool operator==(const Vec2&) const = default;
};

struct Point {
  double x = 0.0;
  double y = 0.0;

  constexpr Point operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
  constexpr Point operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
  constexpr Vec2 operator-(Point o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 to_vec2() const { return {x, y}; }
  // The point at parameter t on the segment from this to `o`.
  constexpr Point lerp(Point o, double t) const { return {x + (o.x - x) * t, y + (o.y - y) * t}; }
  double distance(Point o) const { return (o - *this).length(); }
  constexpr bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;
  constexpr bool operator==(const Size&) const = default;
};

// Axis-aligned rectangle by its edges; x0 <= x1 and y0 <= y1 when normalised.
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  static constexpr Rect from_origin_size(Point origin, Size size) {
    return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  }
  static constexpr Rect from_points(Point a, Point b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
  }
  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  constexpr Point origin() const { return {x0, y0}; }
  constexpr Size size() const { return {width(), height()}; }
  constexpr Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  constexpr bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  // Grows every edge outwards by `d` (shrinks for negative d).
  [[nodiscard]] constexpr Rect inflated(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
  [[nodiscard]] constexpr Rect translated(Vec2 v) const { return {x0 + v.x, y0 + v.y, x1 + v.x, y1 + v.y}; }
  [[nodiscard]] constexpr Rect united(const Rect& o) const {
    return {x0 < o.x0 ? x0 : o.x0, y0 < o.y0 ? y0 : o.y0, x1 > o.x1 ? x1 : o.x1, y1 > o.y1 ? y1 : o.y1};
  }
  [[nodiscard]] constexpr Rect intersected(const Rect& o) const {
    Rect r{x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1, y1 < o.y1 ? y1 : o.y1};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
  }
  constexpr bool operator==(const Rect&) const = default;
};

// Per-corner radii, clockwise from the top-left corner.
struct RoundedRectRadii {
  double top_left = 0.0;
  double top_right = 0.0;
  double bottom_right = 0.0;
  double bottom_left = 0.0;

  static constexpr RoundedRectRadii uniform(double r) { return {r, r, r, r}; }
  constexpr bool operator==(const RoundedRectRadii&) const = default;
};

// A rectangle with rounded corners. The radii are kept as given; when drawn they are scaled
// down together so that no two adjacent corners overlap (`clamped_radii`).
struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;

  static constexpr RoundedRect from_rect(Rect r, double radius) { return {r, RoundedRectRadii::uniform(radius)}; }
  static constexpr RoundedRect from_rect(Rect r, RoundedRectRadii radii) { return {r, radii}; }
  // Radii made non-negative and scaled so adjacent corners fit along each side.
  RoundedRectRadii clamped_radii() const;
  constexpr bool operator==(const RoundedRect&) const = default;
};

struct Circle {
  Point center;
  double radius = 0.0;
  constexpr bool operator==(const Circle&) const = default;
};

// An ellipse with its radii along its own axes, rotated by `rotation` radians.
struct Ellipse {
  Point center;
  Vec2 radii;
  double rotation = 0.0;

  static constexpr Ellipse from_rect(Rect r) {
    return {r.center(), {(r.x1 - r.x0) * 0.5, (r.y1 - r.y0) * 0.5}, 0.0};
  }
  constexpr bool operator==(const Ellipse&) const = default;
};

// (x, y) -> (a·x + c·y + e, b·x + d·y + f). The product `current * t` applies t first.
struct Affine {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double e = 0.0;
  double f = 0.0;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(Vec2 v) { return {1, 0, 0, 1, v.x, v.y}; }
  static constexpr Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static constexpr Affine scale_non_uniform(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Rotation by `radians`, counter-clockwise in a y-up space (clockwise on screen).
  static Affine rotate(double radians);
  static Affine rotate_about(double radians, Point center);
  static constexpr Affine skew(double kx, double ky) { return {1, ky, kx, 1, 0, 0}; }

  constexpr std::array<double, 6> coeffs() const { return {a, b, c, d, e, f}; }
  constexpr double determinant() const { return a * d - b * c; }
  // The inverse, or nullopt when the transform is singular or not finite.
  std::optional<Affine> inverse() const;
  constexpr Vec2 translation() const { return {e, f}; }

  constexpr Affine operator*(const Affine& t) const {
    return {a * t.a + c * t.b,       b * t.a + d * t.b,       a * t.c + c * t.d,
            b * t.c + d * t.d,       a * t.e + c * t.f + e,   b * t.e + d * t.f + f};
  }
  constexpr Point operator*(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // Applies only the linear part (no translation).
  constexpr Vec2 apply_linear(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  // Translation applied after this transform.
  [[nodiscard]] constexpr Affine then_translate(Vec2 v) const { return {a, b, c, d, e + v.x, f + v.y}; }
  [[nodiscard]] constexpr Affine pre_translate(Vec2 v) const { return *this * translate(v); }
  // The axis-aligned bounds of `r` after this transform.
  Rect transform_rect_bbox(const Rect& r) const;
  constexpr bool operator==(const Affine&) const = default;
};

}  // namespace geometry
