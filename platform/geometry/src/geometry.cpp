/*
 * Holds the geometry that needs more than a one-line formula: fitting corner radii, rotations,
 * inverting a transform and bounding a transformed rectangle.
 */
#include "geometry/geometry.hpp"

#include <algorithm>

namespace geometry {

RoundedRectRadii RoundedRect::clamped_radii() const {
  // Negative, infinite and NaN radii count as square corners.
  auto nn = [](double r) { return std::isfinite(r) && r > 0.0 ? r : 0.0; };
  RoundedRectRadii r{nn(radii.top_left), nn(radii.top_right), nn(radii.bottom_right), nn(radii.bottom_left)};
  const double w = std::abs(rect.width());
  const double h = std::abs(rect.height());
  // The CSS rule: one common factor so that every side holds its two corners.
  double f = 1.0;
  auto fit = [&](double side, double r1, double r2) {
    const double sum = r1 + r2;
    // On a side of 100, radii of 80 and 120 give 100 / 200 = 0.5, so they become 40 and 60 if no
    // other side needs a smaller factor.
    if (sum > side && sum > 0.0) f = std::min(f, side / sum);
  };
  fit(w, r.top_left, r.top_right);
  fit(w, r.bottom_left, r.bottom_right);
  fit(h, r.top_left, r.bottom_left);
  fit(h, r.top_right, r.bottom_right);
  if (f < 1.0) {
    r.top_left *= f;
    r.top_right *= f;
    r.bottom_right *= f;
    r.bottom_left *= f;
  }
  return r;
}

Affine Affine::rotate(double radians) {
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

Affine Affine::rotate_about(double radians, Point center) {
  // Read from the right: the center moves to the origin, the rotation happens there, then it moves
  // back.
  return translate(center.to_vec2()) * rotate(radians) * translate(-center.to_vec2());
}

std::optional<Affine> Affine::inverse() const {
  const double det = determinant();
  if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
  const double inv = 1.0 / det;
  Affine r{d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
  // A tiny determinant passes the first test, yet 1 / det can still overflow to infinity.
  for (double v : r.coeffs()) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return r;
}

Rect Affine::transform_rect_bbox(const Rect& r) const {
  // An affine image of a rectangle is a parallelogram, so its extremes lie at the four corners.
  const Point p[4] = {*this * Point{r.x0, r.y0}, *this * Point{r.x1, r.y0}, *this * Point{r.x0, r.y1},
                      *this * Point{r.x1, r.y1}};
  Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const Point& q : p) {
    out.x0 = std::min(out.x0, q.x);
    out.y0 = std::min(out.y0, q.y);
    out.x1 = std::max(out.x1, q.x);
    out.y1 = std::max(out.y1, q.y);
  }
  return out;
}

}  // namespace geometry
