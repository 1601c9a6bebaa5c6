/*
 * Reads SVG path data into a BezPath and writes a BezPath back as text. parse_svg drives a Lexer
 * with one forward cursor, keeps the current point, subpath start and last control point, and
 * turns relative, shorthand and arc commands into absolute elements. Arcs are converted to centre
 * form and passed to the arc code of path.cpp, so they arrive as cubics. The first error ends
 * parsing and is returned instead of a partial path. Limits on input bytes and on elements bound
 * the work, and results of arithmetic are checked for overflow as well as the numbers read.
 */
#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "geometry/path.hpp"

namespace geometry {

// Must match the definition in path.cpp parameter for parameter. A different list would declare
// another overload, which fails at link time and not here.
void append_elliptic_arc(BezPath& out, Point c, Vec2 r, double phi, double a0, double sweep, double tol,
                         bool move);

std::string_view to_string(SvgError e) {
  switch (e) {
    case SvgError::UnexpectedChar: return "carácter inesperado en los datos de trazado";
    case SvgError::MissingNumber: return "falta un número en los datos de trazado";
    case SvgError::BadFlag: return "indicador de arco que no es 0 ni 1";
    case SvgError::BadNumber: return "número fuera de rango en los datos de trazado";
    case SvgError::NoInitialMove: return "los datos de trazado no empiezan con un movimiento";
    case SvgError::TooLarge: return "datos de trazado demasiado largos";
    case SvgError::TooManyElements: return "los datos de trazado dan demasiados elementos";
  }
  // Reached only for a value outside the enumerators. With no default in the switch, compilers can
  // warn when a new error has no text.
  return "error de trazado";
}

namespace {

// Keeps a view, not a copy, so the text must outlive it. number and flag skip blanks before and
// one separator after what they read, which leaves the cursor at the next argument or command.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\f'))
      ++i_;
  }
  // Accepts at most one comma. In "1,,2" the second comma stays and the next number call reports
  // UnexpectedChar.
  void skip_sep() {
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ',') {
      ++i_;
      skip_ws();
    }
  }
  // Moves the cursor past blanks, so a peek straight after it sees a meaningful character.
  bool at_end() {
    skip_ws();
    return i_ >= s_.size();
  }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  // Does not check for the end, so a character must be known to be there. parse_svg takes one only
  // after peek has shown a command letter, which the '\0' at the end is not.
  char take() { return s_[i_++]; }
  // Looks at the first character only; "-" alone passes here and is rejected by number.
  bool number_ahead() {
    skip_ws();
    const char c = peek();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }

  std::expected<double, SvgError> number() {
    skip_ws();
    // The extent is scanned by hand because numbers may touch: in "-.5.5" the scan stops at the
    // second point and yields -.5, then .5.
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    bool digits = false;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_, digits = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_, digits = true;
    }
    if (!digits) {
      // The cursor goes back to the start so that the character there decides the error: the end
      // or a command letter means a number is missing, anything else is out of place.
      i_ = start;
      return std::unexpected(i_ >= s_.size() || is_command(peek()) ? SvgError::MissingNumber
                                                                    : SvgError::UnexpectedChar);
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      // The exponent is tried with a second index and accepted only if a digit follows, so an "e"
      // with none stays unread.
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') {
        while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
        i_ = j;
      }
    }
    std::string_view text = s_.substr(start, i_ - start);
    // from_chars does not accept a leading plus sign, though path data may have one.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
      // Underflow (a negative exponent) is harmless and reads as zero; overflow is not.
      const auto e = text.find_first_of("eE");
      if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') {
        return std::unexpected(SvgError::BadNumber);
      }
      v = 0.0;
    } else if (res.ec != std::errc{} || !std::isfinite(v)) {
      return std::unexpected(SvgError::BadNumber);
    }
    skip_sep();
    return v;
  }

  // Reads exactly one character, since flags may be packed against what follows. "1020" after the
  // rotation is flag 1, flag 0 and the number 20, which number would have taken as a single value.
  std::expected<bool, SvgError> flag() {
    skip_ws();
    if (i_ >= s_.size()) return std::unexpected(SvgError::MissingNumber);
    const char c = s_[i_];
    if (c != '0' && c != '1') return std::unexpected(SvgError::BadFlag);
    ++i_;
    skip_sep();
    return c == '1';
  }

  // Must agree with the switch in parse_svg: a letter added here without a case there ends as
  // UnexpectedChar.
  static bool is_command(char c) {
    switch (c) {
      case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
      case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
        return true;
      default:
        return false;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const PathEl& el) {
  if (const auto* m = std::get_if<MoveTo>(&el)) return finite(m->p);
  if (const auto* l = std::get_if<LineTo>(&el)) return finite(l->p);
  if (const auto* q = std::get_if<QuadTo>(&el)) return finite(q->p1) && finite(q->p2);
  if (const auto* c = std::get_if<CurveTo>(&el)) return finite(c->p1) && finite(c->p2) && finite(c->p3);
  // A ClosePath has no coordinates that could be out of range.
  return true;
}

// SVG's endpoint arc, as in the SVG 1.1 implementation notes (F.6.5).
void svg_arc(BezPath& out, Point p0, double rx, double ry, double x_rot_deg, bool large, bool sweep, Point p1) {
  // Coinciding ends draw nothing, and the centre would not be determined by them anyway.
  if (p0 == p1) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0.0 || ry == 0.0) {
    out.line_to(p1);
    return;
  }
  const double phi = x_rot_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (p0.x - p1.x) / 2, dy = (p0.y - p1.y) / 2;
  // Half the vector between the end points, turned into the ellipse's own axes, so that the rest
  // can ignore the rotation until the centre is turned back.
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the ellipse cannot span both points, so both radii grow by the same factor. From (0,0)
  // to (20,0) with radius 1, lambda is 100 and the radii become 10.
  if (lambda > 1.0) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After such scaling num should be zero but rounding can leave it slightly negative, and the
  // square root would then be NaN.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses pass through both points, one centre on each side of the chord. Comparing the
  // flags picks the one where the requested direction gives the requested arc size.
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
  const Point c{cp * cxp - sp * cyp + (p0.x + p1.x) / 2, sp * cxp + cp * cyp + (p0.y + p1.y) / 2};
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double th1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
  double dth = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
  // atan2 gives an angle within half a turn either way. A full turn is added or taken off when its
  // sign disagrees with the sweep flag.
  if (!sweep && dth > 0) dth -= 2 * std::numbers::pi;
  if (sweep && dth < 0) dth += 2 * std::numbers::pi;
  // Squaring huge radii can overflow, and a straight line then stands in for the arc.
  if (!std::isfinite(th1) || !std::isfinite(dth) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
    out.line_to(p1);
    return;
  }
  // Built in a separate path so that the last cubic can be adjusted before it is copied to out.
  BezPath arc;
  append_elliptic_arc(arc, c, {rx, ry}, phi, th1, dth, DEFAULT_TOLERANCE, false);
  std::vector<PathEl> els = arc.elements();
  // Land exactly on the given end point.
  if (!els.empty()) {
    if (auto* last = std::get_if<CurveTo>(&els.back())) last->p3 = p1;
  }
  for (const PathEl& el : els) out.push(el);
}

}  // namespace

std::expected<BezPath, SvgError> parse_svg(std::string_view data) {
  if (data.size() > SVG_MAX_BYTES) return std::unexpected(SvgError::TooLarge);
  Lexer lx(data);
  BezPath path;
  Point cur{}, start{};
  // Meaningful only when last_cmd is a curve of the matching family, which the S and T cases check
  // before using it.
  Point last_ctrl{};
  char last_cmd = 0;
  char cmd = 0;
  bool first = true;
  while (!lx.at_end()) {
    // Checked between commands, so one arc can overshoot by up to 1000 elements before it is
    // noticed. The check after the loop covers the last command.
    if (path.size() > SVG_MAX_ELEMENTS) return std::unexpected(SvgError::TooManyElements);
    const char c = lx.peek();
    // cmd keeps its value between rounds, so arguments without a letter repeat the previous
    // command. Z takes no arguments, which makes a number after it an error.
    if (Lexer::is_command(c)) {
      cmd = lx.take();
      lx.skip_ws();
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z' || !lx.number_ahead()) {
      return std::unexpected(first ? SvgError::NoInitialMove : SvgError::UnexpectedChar);
    }
    if (first && cmd != 'M' && cmd != 'm') return std::unexpected(SvgError::NoInitialMove);
    first = false;
    const bool rel = cmd >= 'a' && cmd <= 'z';
    // Taken once for each command, so all points of a relative curve are measured from its start
    // and not from one another.
    const Vec2 base = rel ? cur.to_vec2() : Vec2{};
    auto num = [&]() { return lx.number(); };
    auto pt = [&]() -> std::expected<Point, SvgError> {
      auto x = num();
      if (!x) return std::unexpected(x.error());
      auto y = num();
      if (!y) return std::unexpected(y.error());
      const Point p = Point{*x, *y} + base;
      // Two finite values can still add up to infinity, as with 1e308 stepped by 1e308.
      if (!finite(p)) return std::unexpected(SvgError::BadNumber);
      return p;
    };
    // A coordinate reached by steps, checked like one that was read.
    auto reached = [](Point p) -> std::expected<Point, SvgError> {
      if (!finite(p)) return std::unexpected(SvgError::BadNumber);
      return p;
    };
// Leaves parse_svg on an error; otherwise var is still the expected object and is read with *. It
// expands to several statements, so it needs a braced block around it.
#define SVG_TRY(var, expr)                     \
  auto var = (expr);                           \
  if (!var) return std::unexpected(var.error());
    switch (cmd) {
      case 'M': case 'm': {
        SVG_TRY(p, pt());
        path.move_to(*p);
        cur = start = *p;
        // Further pairs after a move are line-tos.
        cmd = rel ? 'l' : 'L';
        // continue skips the update at the foot of the loop, so last_cmd is set here.
        last_cmd = 'M';
        continue;
      }
      case 'L': case 'l': {
        SVG_TRY(p, pt());
        path.line_to(*p);
        cur = *p;
        break;
      }
      case 'H': case 'h': {
        SVG_TRY(x, num());
        SVG_TRY(p, reached({*x + base.x, cur.y}));
        cur = *p;
        path.line_to(cur);
        break;
      }
      case 'V': case 'v': {
        SVG_TRY(y, num());
        SVG_TRY(p, reached({cur.x, *y + base.y}));
        cur = *p;
        path.line_to(cur);
        break;
      }
      case 'C': case 'c': {
        SVG_TRY(p1, pt());
        SVG_TRY(p2, pt());
        SVG_TRY(p3, pt());
        path.curve_to(*p1, *p2, *p3);
        last_ctrl = *p2;
        cur = *p3;
        break;
      }
      case 'S': case 's': {
        // Mirrors the last control point through the current one: after "C1 1 2 2 3 3" it is (3,3)
        // + (1,1) = (4,4). Following any other command the first handle is the current point
        // itself.
        SVG_TRY(p1, reached((last_cmd == 'C' || last_cmd == 'S') ? cur + (cur - last_ctrl) : cur));
        SVG_TRY(p2, pt());
        SVG_TRY(p3, pt());
        path.curve_to(*p1, *p2, *p3);
        last_ctrl = *p2;
        cur = *p3;
        break;
      }
      case 'Q': case 'q': {
        SVG_TRY(p1, pt());
        SVG_TRY(p2, pt());
        path.quad_to(*p1, *p2);
        last_ctrl = *p1;
        cur = *p2;
        break;
      }
      case 'T': case 't': {
        SVG_TRY(p1, reached((last_cmd == 'Q' || last_cmd == 'T') ? cur + (cur - last_ctrl) : cur));
        SVG_TRY(p2, pt());
        path.quad_to(*p1, *p2);
        // The mirrored point is stored although it was never in the text, so a chain of T commands
        // keeps reflecting from one to the next.
        last_ctrl = *p1;
        cur = *p2;
        break;
      }
      case 'A': case 'a': {
        SVG_TRY(rx, num());
        SVG_TRY(ry, num());
        SVG_TRY(rot, num());
        SVG_TRY(large, lx.flag());
        SVG_TRY(sweep, lx.flag());
        SVG_TRY(p, pt());
        // The end point is already checked, but a handle may still overflow, so the elements added
        // by the arc are examined from this index on.
        const std::size_t before = path.size();
        svg_arc(path, cur, *rx, *ry, *rot, *large, *sweep, *p);
        for (std::size_t k = before; k < path.size(); ++k) {
          if (!finite(path.elements()[k])) return std::unexpected(SvgError::BadNumber);
        }
        cur = *p;
        break;
      }
      case 'Z': case 'z': {
        path.close_path();
        // Relative commands after a close count from the subpath's start. No MoveTo is added;
        // flatten opens the new subpath itself.
        cur = start;
        break;
      }
      default:
        return std::unexpected(SvgError::UnexpectedChar);
    }
#undef SVG_TRY
    // Clearing bit 0x20 turns an ASCII letter to upper case, so the S and T checks need not ask
    // about both forms.
    last_cmd = static_cast<char>(cmd & ~0x20);
  }
  if (path.size() > SVG_MAX_ELEMENTS) return std::unexpected(SvgError::TooManyElements);
  return path;
}

// Writes absolute commands only. fmt's {} prints the shortest digits that read back to the same
// double, so parsing the text restores equal coordinates.
std::string to_svg(const BezPath& path) {
  std::string out;
  for (const PathEl& el : path.elements()) {
    if (!out.empty()) out += ' ';
    if (auto* m = std::get_if<MoveTo>(&el)) {
      out += fmt::format("M{},{}", m->p.x, m->p.y);
    } else if (auto* l = std::get_if<LineTo>(&el)) {
      out += fmt::format("L{},{}", l->p.x, l->p.y);
    } else if (auto* q = std::get_if<QuadTo>(&el)) {
      out += fmt::format("Q{},{} {},{}", q->p1.x, q->p1.y, q->p2.x, q->p2.y);
    } else if (auto* c = std::get_if<CurveTo>(&el)) {
      out += fmt::format("C{},{} {},{} {},{}", c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->p3.x, c->p3.y);
    } else {
      out += 'Z';
    }
  }
  return out;
}

}  // namespace geometry
