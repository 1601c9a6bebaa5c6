#pragma once
// Bézier paths, shapes turned into paths, SVG path data and dashing.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/geometry.hpp"

namespace geometry {

struct MoveTo {
  Point p;
  constexpr bool operator==(const MoveTo&) const = default;
};
struct LineTo {
  Point p;
  constexpr bool operator==(const LineTo&) const = default;
};
struct QuadTo {
  Point p1;
  Point p2;
  constexpr bool operator==(const QuadTo&) const = default;
};
struct CurveTo {
  Point p1;
  Point p2;
  Point p3;
  constexpr bool operator==(const CurveTo&) const = default;
};
struct ClosePath {
  constexpr bool operator==(const ClosePath&) const = default;
};

using PathEl = std::variant<MoveTo, LineTo, QuadTo, CurveTo, ClosePath>;

// The tolerance shapes are flattened to when they are turned into path elements.
inline constexpr double DEFAULT_TOLERANCE = 0.1;

// A sequence of path elements. Segments drawn before any move start at the origin
// (the renderer treats a leading segment as following an implicit move to (0, 0)).
class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<PathEl> els) : els_(std::move(els)) {}

  void move_to(Point p) { els_.push_back(MoveTo{p}); }
  void line_to(Point p) { els_.push_back(LineTo{p}); }
  void quad_to(Point p1, Point p2) { els_.push_back(QuadTo{p1, p2}); }
  void curve_to(Point p1, Point p2, Point p3) { els_.push_back(CurveTo{p1, p2, p3}); }
  void close_path() { els_.push_back(ClosePath{}); }
  void push(PathEl el) { els_.push_back(el); }
  void clear() { els_.clear(); }
  void reserve(std::size_t n) { els_.reserve(n); }

  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  std::size_t size() const { return els_.size(); }

  void apply_affine(const Affine& t);
  [[nodiscard]] BezPath transformed(const Affine& t) const;
  // Bounds of the control points (a superset of the exact bounds); empty rect at 0 for no points.
  Rect control_box() const;
  // Exact bounds of the curves.
  Rect bounding_box() const;

  bool operator==(const BezPath&) const = default;

 private:
  std::vector<PathEl> els_;
};

// Anything the scene can fill, stroke or clip to.
using Shape = std::variant<Rect, RoundedRect, Circle, Ellipse, BezPath>;

// Appends `shape` to `out` as path elements; circular arcs become cubic Béziers whose error
// stays within `tolerance`.
void append_path(BezPath& out, const Shape& shape, double tolerance = DEFAULT_TOLERANCE);
BezPath to_path(const Shape& shape, double tolerance = DEFAULT_TOLERANCE);
Rect bounding_box(const Shape& shape);

enum class SvgError : std::uint8_t {
  UnexpectedChar,   // a character that is neither a command nor part of a number
  MissingNumber,    // a command ended before all its numbers were read
  BadFlag,          // an arc flag that is not 0 or 1
  BadNumber,        // a number, or a coordinate summed from relative steps, that is not finite
  NoInitialMove,    // data that does not begin with a move
  TooLarge,         // more data than the parser accepts
  TooManyElements,  // data that would turn into more path elements than the parser makes
};
std::string_view to_string(SvgError e);

// The most bytes of path data `parse_svg` reads; longer input is refused, not truncated.
inline constexpr std::size_t SVG_MAX_BYTES = 1 << 20;
// The most path elements it makes: more than any data of SVG_MAX_BYTES without arcs
// or runs of closes needs, far less than arcs (up to 1000 cubics each) could ask for.
inline constexpr std::size_t SVG_MAX_ELEMENTS = 1 << 19;

// Parses SVG path data (all commands of SVG 1.1, absolute and relative, implicit repeats,
// arcs turned into cubics). Never reads past the input; refuses input over SVG_MAX_BYTES,
// data that would make more than SVG_MAX_ELEMENTS elements, and coordinates that are
// not finite.
std::expected<BezPath, SvgError> parse_svg(std::string_view data);
// SVG path data for a path, absolute commands only.
std::string to_svg(const BezPath& path);

// Splits a path into dashes. `pattern` alternates on and off lengths; an empty pattern,
// one whose total is not positive and finite, or a negative entry yields the path unchanged.
// `max_dashes` bounds the output so a tiny pattern on a long path cannot exhaust memory;
// past it the rest of the path is left undashed.
BezPath dash(const BezPath& path, double offset, const std::vector<double>& pattern,
             double tolerance = DEFAULT_TOLERANCE, std::size_t max_dashes = 100000);

// Calls `line` for every segment of the flattened path (curves subdivided within
// `tolerance`), with `move` at each subpath start; closes emit the closing line.
struct FlattenSink {
  virtual ~FlattenSink() = default;
  virtual void move(Point p) = 0;
  virtual void line(Point p) = 0;
  virtual void close() = 0;
};
void flatten(const BezPath& path, double tolerance, FlattenSink& sink);

}  // namespace geometry
