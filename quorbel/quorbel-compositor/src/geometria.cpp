// The node's rounded rectangle.

#include "quorbel_compositor/render/geometria.hpp"

#include <cmath>

namespace quorbel_compositor::render::geometria {
namespace {

// With a NaN the first operand is kept, so a broken box stays where it was given.
double lesser(double a, double b) {
  return b < a ? b : a;
}
double greater(double a, double b) {
  return b > a ? b : a;
}

}  // namespace

geometry::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                 const std::optional<CornerRadii>& radii, double inset) {
  const double ax = x0 + inset, bx = x1 - inset;
  const double ay = y0 + inset, by = y1 - inset;
  const geometry::Rect r{lesser(ax, bx), lesser(ay, by), greater(ax, bx), greater(ay, by)};
  // fmax/fmin ignore a NaN operand: a NaN radius becomes 0, a NaN limit no limit.
  const double limit = std::fmin(r.width(), r.height()) * 0.5;
  auto radius_at = [&](double corner) { return std::fmin(std::fmax(0.0, corner - inset), limit); };
  geometry::RoundedRectRadii out;
  if (radii) {
    out = {radius_at(radii->top_left), radius_at(radii->top_right), radius_at(radii->bottom_right),
           radius_at(radii->bottom_left)};
  } else {
    out = geometry::RoundedRectRadii::uniform(radius_at(radius));
  }
  return {r, out};
}

}  // namespace quorbel_compositor::render::geometria
