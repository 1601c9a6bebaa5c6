/*
 * Turns shapes into Bézier paths, measures and transforms those paths, and reduces them to line
 * segments or dashes. append_path writes straight edges directly and sends round parts through
 * append_arc, which picks enough cubics for the tolerance. flatten then walks the elements with a
 * current point and a subpath start, sending move, line and close events to a sink. Dashing is one
 * such sink: it collects the points of a subpath and cuts them when the next move, a close or the
 * final finish call arrives. Curves start at the current point, so walkers update it only after
 * using the curve.
 */
#include "geometry/path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "overloaded/overloaded.hpp"

namespace geometry {
namespace {

// The flag marks whether r holds a point yet. Without it the default Rect would count as a point
// and drag its own corner into the box.
void grow(Rect& r, bool& any, Point p) {
  if (!any) {
    r = {p.x, p.y, p.x, p.y};
    any = true;
    return;
  }
  r.x0 = std::min(r.x0, p.x);
  r.y0 = std::min(r.y0, p.y);
  r.x1 = std::max(r.x1, p.x);
  r.y1 = std::max(r.y1, p.y);
}

// Roots in (0, 1) of the derivative of one coordinate of a cubic or quadratic.
int derivative_roots(double p0, double p1, double p2, double p3, bool cubic, double out[2]) {
  // At most one root is kept for a quadratic and two for a cubic, which is what bounds out. The
  // ends 0 and 1 are left out because bounding_box adds the end points itself.
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0.0 && t < 1.0) out[n++] = t;
  };
  if (!cubic) {
    const double den = p0 - 2 * p1 + p2;
    // With 0, 10, 0 the denominator is -20 and the root is -10 / -20 = 0.5, the top of the curve.
    // A zero denominator means the coordinate changes at a constant rate, so it has no inner
    // extremum.
    if (den != 0.0) keep((p0 - p1) / den);
    return n;
  }
  // B'(t)/3 = a t² + b t + c
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  // With the square term gone the quadratic formula would divide by nearly zero, so the linear
  // equation b t + c = 0 is solved instead.
  if (std::abs(a) < 1e-12) {
    if (b != 0.0) keep(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  // No real root means the coordinate runs one way along the whole curve, so its extremes are at
  // the ends.
  if (disc < 0.0) return 0;
  const double sq = std::sqrt(disc);
  // A zero discriminant keeps the same root twice, which costs one repeated grow and changes
  // nothing in the box.
  keep((-b + sq) / (2 * a));
  keep((-b - sq) / (2 * a));
  return n;
}

// At t = 1 the weight mt is exactly 0, so for finite points the result is exactly p2. flatten
// relies on this to end a curve on its own end point.
Point eval_quad(Point p0, Point p1, Point p2, double t) {
  const double mt = 1 - t;
  return {mt * mt * p0.x + 2 * mt * t * p1.x + t * t * p2.x,
          mt * mt * p0.y + 2 * mt * t * p1.y + t * t * p2.y};
}

Point eval_cubic(Point p0, Point p1, Point p2, Point p3, double t) {
  const double mt = 1 - t;
  const double a = mt * mt * mt, b = 3 * mt * mt * t, c = 3 * mt * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Number of pieces a curve needs so its chords stay within `tol`; bounded so that
// absurd coordinates cannot make flattening run away.
int pieces(double second_diff, double tol) {
  // The negated comparison also catches NaN. A straight, evenly spaced curve has a second
  // difference of zero and needs a single chord.
  if (!(second_diff > 0.0) || !std::isfinite(second_diff)) return 1;
  // A chord over a parameter step h strays from the curve by at most h² / 8 times the largest
  // second derivative. Setting h = 1/n and solving for n gives this root: 80 with a tolerance of
  // 0.1 gives sqrt(80 / 0.8) = 10 pieces.
  const double n = std::ceil(std::sqrt(second_diff / (8.0 * std::max(tol, 1e-6))));
  return static_cast<int>(std::clamp(n, 1.0, 1000.0));
}

// An elliptic arc as cubics, centre c, radii r, x-axis rotation phi, from angle a0 over sweep.
void append_arc(BezPath& out, Point c, Vec2 r, double phi, double a0, double sweep, double tol, bool move) {
  // The larger radius decides the error, since the smaller axis only shrinks it.
  const double rmax = std::max(std::abs(r.x), std::abs(r.y));
  // A quarter-circle cubic is off by about 2.7e-4·r; error grows with the sixth power of the angle.
  double seg = std::numbers::pi / 2;
  if (rmax > 0.0 && std::isfinite(rmax)) {
    // The sixth root undoes the sixth-power growth. For radius 2000 and tolerance 0.1 the ratio is
    // 0.1 / 0.54, about 0.185, so the segment shrinks to about 0.755 of a quarter turn and a full
    // circle takes 6 cubics instead of 4.
    const double ratio = std::max(tol, 1e-9) / (2.7e-4 * rmax);
    if (ratio < 1.0) seg *= std::pow(ratio, 1.0 / 6.0);
  }
  const int n = static_cast<int>(std::clamp(std::ceil(std::abs(sweep) / seg), 1.0, 1000.0));
  const double step = sweep / n;
  // Handle length for a unit circle, about 0.5523 for a quarter turn. It takes the sign of step,
  // so a negative sweep turns the handles round without a separate case.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const double cp = std::cos(phi), sp = std::sin(phi);
  // Maps a point of the unit circle to the ellipse: scale by the radii, rotate by phi, then shift
  // to the centre. Such a map carries cubics to cubics, so the handles can be worked out on the
  // unit circle.
  auto at = [&](double ang, double dx, double dy) {
    const double x = r.x * dx, y = r.y * dy;
    (void)ang;
    return Point{c.x + x * cp - y * sp, c.y + x * sp + y * cp};
  };
  double a = a0;
  Point p0 = at(a, std::cos(a), std::sin(a));
  // Callers that pass false must have left the path at the arc's start point, because the first
  // cubic begins wherever the path stands.
  if (move) out.move_to(p0);
  for (int i = 0; i < n; ++i) {
    const double b = a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // (-sa, ca) is the tangent at angle a. The first handle goes forward along it and the second
    // goes back along the tangent at b, so neighbouring cubics meet without a corner.
    const Point p1 = at(a, ca - k * sa, sa + k * ca);
    const Point p2 = at(b, cb + k * sb, sb - k * cb);
    const Point p3 = at(b, cb, sb);
    out.curve_to(p1, p2, p3);
    a = b;
  }
}

void append_rounded_rect(BezPath& out, const RoundedRect& rr, double tol) {
  Rect r = Rect::from_points(rr.rect.origin(), Point{rr.rect.x1, rr.rect.y1});
  // The radii are clamped before any corner is placed, because the edges below are shortened by
  // them and would cross if two radii exceeded a side.
  const RoundedRectRadii k = RoundedRect{r, rr.radii}.clamped_radii();
  const double pi = std::numbers::pi;
  // Starts just after the top-left corner and goes along the top, right, bottom and left edges.
  // Each line ends where the next arc begins, which is why the arcs are appended without a move.
  out.move_to({r.x0 + k.top_left, r.y0});
  out.line_to({r.x1 - k.top_right, r.y0});
  // For a zero radius the line above already reaches the corner itself, so an arc would only add a
  // cubic with no extent.
  if (k.top_right > 0)
    append_arc(out, {r.x1 - k.top_right, r.y0 + k.top_right}, {k.top_right, k.top_right}, 0, -pi / 2, pi / 2,
               tol, false);
  out.line_to({r.x1, r.y1 - k.bottom_right});
  if (k.bottom_right > 0)
    append_arc(out, {r.x1 - k.bottom_right, r.y1 - k.bottom_right}, {k.bottom_right, k.bottom_right}, 0, 0,
               pi / 2, tol, false);
  out.line_to({r.x0 + k.bottom_left, r.y1});
  if (k.bottom_left > 0)
    append_arc(out, {r.x0 + k.bottom_left, r.y1 - k.bottom_left}, {k.bottom_left, k.bottom_left}, 0, pi / 2,
               pi / 2, tol, false);
  out.line_to({r.x0, r.y0 + k.top_left});
  if (k.top_left > 0)
    append_arc(out, {r.x0 + k.top_left, r.y0 + k.top_left}, {k.top_left, k.top_left}, 0, pi, pi / 2, tol,
               false);
  out.close_path();
}

}  // namespace

// append_arc is local to this file, so this forwarder is what the SVG parser links against.
void append_elliptic_arc(BezPath& out, Point c, Vec2 r, double phi, double a0, double sweep, double tol,
                         bool move) {
  append_arc(out, c, r, phi, a0, sweep, tol, move);
}

// Changing the control points in place is exact, because an affine map of a Bézier curve is the
// curve of the mapped control points.
void BezPath::apply_affine(const Affine& t) {
  for (PathEl& el : els_) {
    std::visit(overloaded::Overloaded{[&](MoveTo& m) { m.p = t * m.p; }, [&](LineTo& l) { l.p = t * l.p; },
                                      [&](QuadTo& q) {
                                        q.p1 = t * q.p1;
                                        q.p2 = t * q.p2;
                                      },
                                      [&](CurveTo& c) {
                                        c.p1 = t * c.p1;
                                        c.p2 = t * c.p2;
                                        c.p3 = t * c.p3;
                                      },
                                      [](ClosePath&) {}},
               el);
  }
}

BezPath BezPath::transformed(const Affine& t) const {
  BezPath p = *this;
  p.apply_affine(t);
  return p;
}

// Takes handles as well as end points. A Bézier curve stays inside the hull of its control points,
// so the box contains the path but may be larger than it. An empty path gives the default Rect.
Rect BezPath::control_box() const {
  Rect r;
  bool any = false;
  for (const PathEl& el : els_) {
    std::visit(overloaded::Overloaded{[&](const MoveTo& m) { grow(r, any, m.p); },
                                      [&](const LineTo& l) { grow(r, any, l.p); },
                                      [&](const QuadTo& q) {
                                        grow(r, any, q.p1);
                                        grow(r, any, q.p2);
                                      },
                                      [&](const CurveTo& c) {
                                        grow(r, any, c.p1);
                                        grow(r, any, c.p2);
                                        grow(r, any, c.p3);
                                      },
                                      [](const ClosePath&) {}},
               el);
  }
  return r;
}

// Adds the end points and the inner extremes of each curve, which makes the box tight where
// control_box is loose. An empty path gives the default Rect, and a lone MoveTo counts as a point.
Rect BezPath::bounding_box() const {
  Rect r;
  bool any = false;
  Point cur{}, start{};
  for (const PathEl& el : els_) {
    std::visit(overloaded::Overloaded{[&](const MoveTo& m) {
                                        cur = start = m.p;
                                        grow(r, any, cur);
                                      },
                                      [&](const LineTo& l) {
                                        // cur is added too, so that a path drawing without a
                                        // MoveTo first still includes its starting point.
                                        grow(r, any, cur);
                                        cur = l.p;
                                        grow(r, any, cur);
                                      },
                                      [&](const QuadTo& q) {
                                        grow(r, any, cur);
                                        // Room for two roots on each axis, the most a cubic can
                                        // give; the second call writes after the n roots of the
                                        // first.
                                        double ts[4];
                                        int n = derivative_roots(cur.x, q.p1.x, q.p2.x, 0, false, ts);
                                        n += derivative_roots(cur.y, q.p1.y, q.p2.y, 0, false, ts + n);
                                        // A root found for one axis is evaluated for both. The
                                        // point lies on the curve, so its other coordinate cannot
                                        // push the box too far.
                                        for (int i = 0; i < n; ++i)
                                          grow(r, any, eval_quad(cur, q.p1, q.p2, ts[i]));
                                        cur = q.p2;
                                        grow(r, any, cur);
                                      },
                                      [&](const CurveTo& c) {
                                        grow(r, any, cur);
                                        double ts[4];
                                        int n = derivative_roots(cur.x, c.p1.x, c.p2.x, c.p3.x, true, ts);
                                        n += derivative_roots(cur.y, c.p1.y, c.p2.y, c.p3.y, true, ts + n);
                                        for (int i = 0; i < n; ++i)
                                          grow(r, any, eval_cubic(cur, c.p1, c.p2, c.p3, ts[i]));
                                        cur = c.p3;
                                        grow(r, any, cur);
                                      },
                                      [&](const ClosePath&) { cur = start; }},
               el);
  }
  return r;
}

void append_path(BezPath& out, const Shape& shape, double tolerance) {
  const double pi = std::numbers::pi;
  std::visit(
      overloaded::Overloaded{[&](const Rect& r) {
                               out.move_to({r.x0, r.y0});
                               out.line_to({r.x1, r.y0});
                               out.line_to({r.x1, r.y1});
                               out.line_to({r.x0, r.y1});
                               out.close_path();
                             },
                             [&](const RoundedRect& rr) { append_rounded_rect(out, rr, tolerance); },
                             [&](const Circle& c) {
                               // A full turn starting at angle 0. The end is computed by
                               // trigonometry and may miss the start by rounding, so the close
                               // below joins them.
                               append_arc(out, c.center, {c.radius, c.radius}, 0, 0, 2 * pi, tolerance, true);
                               out.close_path();
                             },
                             [&](const Ellipse& e) {
                               append_arc(out, e.center, e.radii, e.rotation, 0, 2 * pi, tolerance, true);
                               out.close_path();
                             },
                             [&](const BezPath& p) {
                               // Existing elements are copied as they are, so the tolerance plays
                               // no part for a path.
                               for (const PathEl& el : p.elements()) out.push(el);
                             }},
      shape);
}

BezPath to_path(const Shape& shape, double tolerance) {
  BezPath p;
  append_path(p, shape, tolerance);
  return p;
}

// Rectangles are read off directly, since rounded corners never reach past their rectangle.
// Circles and ellipses fall to the last branch, so their box is that of the cubic approximation at
// the default tolerance.
Rect bounding_box(const Shape& shape) {
  return std::visit(
      overloaded::Overloaded{[](const Rect& r) {
                               return Rect::from_points(r.origin(), {r.x1, r.y1});
                             },
                             [](const RoundedRect& r) {
                               return Rect::from_points(r.rect.origin(), {r.rect.x1, r.rect.y1});
                             },
                             [](const BezPath& p) { return p.bounding_box(); },
                             [&](const auto&) { return to_path(shape).bounding_box(); }},
      shape);
}

void flatten(const BezPath& path, double tolerance, FlattenSink& sink) {
  Point cur{}, start{};
  bool open = false;
  // After a close the path may go on drawing without a MoveTo. The sink still needs a move first,
  // so one is made up at the current point, which the close has set back to the subpath's start.
  auto ensure_open = [&] {
    if (!open) {
      sink.move(cur);
      start = cur;
      open = true;
    }
  };
  for (const PathEl& el : path.elements()) {
    std::visit(overloaded::Overloaded{[&](const MoveTo& m) {
                                        cur = start = m.p;
                                        // An open subpath is not announced as finished here or at
                                        // the end of the path. The sink has to take a new move as
                                        // the end of the one before.
                                        sink.move(cur);
                                        open = true;
                                      },
                                      [&](const LineTo& l) {
                                        ensure_open();
                                        cur = l.p;
                                        sink.line(cur);
                                      },
                                      [&](const QuadTo& q) {
                                        ensure_open();
                                        // This is cur - 2·p1 + p2, half the second derivative of a
                                        // quadratic, hence the factor 2 on the next line.
                                        const Vec2 dd = (cur - q.p1) + (q.p2 - q.p1);
                                        const int n = pieces(2.0 * dd.length(), tolerance);
                                        // Counts from 1 because the sink already has the start
                                        // point.
                                        for (int i = 1; i <= n; ++i)
                                          sink.line(eval_quad(cur, q.p1, q.p2, double(i) / n));
                                        cur = q.p2;
                                      },
                                      [&](const CurveTo& c) {
                                        ensure_open();
                                        // The second derivative of a cubic runs linearly from 6·d1
                                        // to 6·d2, so the longer of the two bounds it over the
                                        // whole curve.
                                        const Vec2 d1 = (cur - c.p1) + (c.p2 - c.p1);
                                        const Vec2 d2 = (c.p1 - c.p2) + (c.p3 - c.p2);
                                        const int n =
                                            pieces(6.0 * std::max(d1.length(), d2.length()), tolerance);
                                        for (int i = 1; i <= n; ++i)
                                          sink.line(eval_cubic(cur, c.p1, c.p2, c.p3, double(i) / n));
                                        cur = c.p3;
                                      },
                                      [&](const ClosePath&) {
                                        // A second close in a row finds nothing open and sends no
                                        // event.
                                        if (open) sink.close();
                                        cur = start;
                                        open = false;
                                      }},
               el);
  }
}

namespace {

// Walks flattened subpaths and cuts them by the dash pattern.
class Dasher final : public FlattenSink {
 public:
  // Needs a non-empty pattern of even length with finite entries, none negative, and a positive
  // sum; dash checks this first. Both out and pattern are held by reference and must outlive the
  // object.
  Dasher(BezPath& out, double offset, const std::vector<double>& pattern, std::size_t max_dashes)
      : out_(out), pattern_(pattern), max_dashes_(max_dashes) {
    double total = 0;
    for (double v : pattern) total += v;
    // fmod keeps the sign of the offset, so a negative one is moved up by a full period.
    offset = std::fmod(offset, total);
    if (offset < 0) offset += total;
    // Find the starting entry of the pattern for this offset.
    start_index_ = 0;
    // For pattern {10, 10} an offset of 15 skips the first entry and leaves 5, so drawing starts
    // in the gap with 5 to go. The >= also steps over zero entries, so start_remaining_ ends above
    // zero.
    while (offset >= pattern_[start_index_]) {
      offset -= pattern_[start_index_];
      start_index_ = (start_index_ + 1) % pattern_.size();
    }
    start_remaining_ = pattern_[start_index_] - offset;
  }

  void move(Point p) override {
    // flatten gives no end signal for an open subpath, so the pending one is cut before its points
    // are discarded.
    finish_subpath(false);
    poly_.clear();
    poly_.push_back(p);
  }
  void line(Point p) override { poly_.push_back(p); }
  void close() override {
    // Repeating the first point makes the closing edge an ordinary segment, so it is dashed like
    // the others.
    if (!poly_.empty()) poly_.push_back(poly_.front());
    finish_subpath(true);
    poly_.clear();
  }
  void finish() { finish_subpath(false); }

 private:
  void finish_subpath(bool /*closed*/) {
    if (poly_.size() < 2) return;
    // Each subpath starts the pattern afresh from the offset, while dashes_ keeps counting across
    // subpaths.
    std::size_t idx = start_index_;
    double remaining = start_remaining_;
    bool on = (idx % 2) == 0;
    // True while the last point written to out_ is a, so that a dash bending round a vertex stays
    // one piece instead of restarting.
    bool pen_down = false;
    for (std::size_t i = 1; i < poly_.size(); ++i) {
      Point a = poly_[i - 1];
      const Point b = poly_[i];
      double seg = a.distance(b);
      // A segment of unusable length ends the subpath here; what was already written stays.
      if (!std::isfinite(seg)) return;
      if (dashes_ >= max_dashes_) {
        // Past the bound the rest is drawn solid.
        if (!pen_down) out_.move_to(a);
        for (std::size_t j = i; j < poly_.size(); ++j) out_.line_to(poly_[j]);
        poly_.clear();
        return;
      }
      // seg stays above remaining, which is never negative, so the division below cannot be by
      // zero. A boundary falling exactly on b is left for the next segment, which then starts with
      // remaining at 0.
      while (seg > remaining) {
        const Point m = a.lerp(b, remaining / seg);
        if (on) {
          if (!pen_down) out_.move_to(a);
          out_.line_to(m);
          pen_down = false;
          ++dashes_;
        }
        seg -= remaining;
        a = m;
        // Even entries draw and odd ones skip. This holds across the wrap only because the pattern
        // has even length.
        idx = (idx + 1) % pattern_.size();
        remaining = pattern_[idx];
        on = (idx % 2) == 0;
        if (dashes_ >= max_dashes_) break;
      }
      // The bound was reached inside this segment, so its rest is drawn in one stroke and pen_down
      // lets the following segments continue it.
      if (dashes_ >= max_dashes_ && seg > remaining) {
        if (!pen_down) out_.move_to(a);
        out_.line_to(b);
        pen_down = true;
        continue;
      }
      // Whatever is left of the entry carries over the vertex, so the pattern follows the length
      // of the path and not its segments.
      remaining -= seg;
      if (on) {
        if (!pen_down) {
          out_.move_to(a);
          pen_down = true;
        }
        out_.line_to(b);
      }
    }
    poly_.clear();
  }

  BezPath& out_;
  const std::vector<double>& pattern_;
  std::size_t max_dashes_;
  std::size_t start_index_ = 0;
  double start_remaining_ = 0;
  std::size_t dashes_ = 0;
  std::vector<Point> poly_;
};

}  // namespace

BezPath dash(const BezPath& path, double offset, const std::vector<double>& pattern, double tolerance,
             std::size_t max_dashes) {
  // A negative, NaN or infinite entry, a sum that is zero or overflows, or a non-finite offset
  // returns the path undashed, curves included. Otherwise the result holds only moves and lines.
  double total = 0;
  for (double v : pattern) {
    if (!(v >= 0.0) || !std::isfinite(v)) return path;
    total += v;
  }
  if (pattern.empty() || !(total > 0.0) || !std::isfinite(total) || !std::isfinite(offset)) return path;
  // An odd pattern repeats twice so that on and off alternate (as SVG does).
  std::vector<double> pat = pattern;
  // {10} becomes {10, 10}, with a period of 20. The copy is taken from pattern, since a vector
  // must not insert a range of its own elements.
  if (pat.size() % 2 == 1) pat.insert(pat.end(), pattern.begin(), pattern.end());
  BezPath out;
  Dasher d(out, offset, pat, max_dashes);
  flatten(path, tolerance, d);
  // Without this call an open last subpath would stay in the collector and be lost.
  d.finish();
  return out;
}

}  // namespace geometry
