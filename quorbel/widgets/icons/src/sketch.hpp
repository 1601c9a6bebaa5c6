#pragma once
// A small pen over a path, so a drawing reads like its figures: `polyline`, `polygon`
// and `rect` each add one figure with its own move-to.

#include <initializer_list>
#include <utility>

#include "geometry/path.hpp"

namespace quorbel_icons::detail {

class Sketch {
 public:
  Sketch() = default;
  // Starts from the figures of another drawing.
  explicit Sketch(geometry::BezPath start) : path_(std::move(start)) {}

  Sketch& move(double x, double y) {
    path_.move_to({x, y});
    return *this;
  }
  Sketch& line(double x, double y) {
    path_.line_to({x, y});
    return *this;
  }
  Sketch& quad(double cx, double cy, double x, double y) {
    path_.quad_to({cx, cy}, {x, y});
    return *this;
  }
  Sketch& cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    path_.curve_to({c1x, c1y}, {c2x, c2y}, {x, y});
    return *this;
  }
  Sketch& close() {
    path_.close_path();
    return *this;
  }
  // One straight stroke.
  Sketch& segment(double x0, double y0, double x1, double y1) { return move(x0, y0).line(x1, y1); }
  // An open figure through the points.
  Sketch& polyline(std::initializer_list<geometry::Point> points) {
    bool first = true;
    for (geometry::Point p : points) {
      first ? path_.move_to(p) : path_.line_to(p);
      first = false;
    }
    return *this;
  }
  // A closed figure through the points.
  Sketch& polygon(std::initializer_list<geometry::Point> points) { return polyline(points).close(); }
  // The closed rectangle from (x0, y0) to (x1, y1), clockwise on screen from (x0, y0).
  Sketch& rect(double x0, double y0, double x1, double y1) {
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  }
  // The elements of another path, in order, each figure keeping its own move-to.
  Sketch& append(const geometry::BezPath& other) {
    for (const geometry::PathEl& el : other.elements()) path_.push(el);
    return *this;
  }

  // Hands the finished path over; the sketch is empty afterwards.
  geometry::BezPath done() { return std::exchange(path_, {}); }

 private:
  geometry::BezPath path_;
};

}  // namespace quorbel_icons::detail
