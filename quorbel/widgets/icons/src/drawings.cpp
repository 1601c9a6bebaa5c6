// The drawings, in the order of the icon set.
//
//   circles and arcs ........ path_circle, the arc of "power" and "refresh"
//   files and editing ....... file to home (0 to 15)
//   signs ................... search to more (16 to 22)
//   media ................... play to film (23 to 40)
//   documents and layout .... archive to columns (41 to 49)
//   things .................. globe to puzzle (50 to 69)
//   image tools ............. copy to upscale (70 to 116)
//
// Fixed coordinates have at most two decimals; points on circles and arcs are computed.

#include "quorbel_icons/drawings.hpp"

#include <cmath>
#include <numbers>

#include "sketch.hpp"

namespace quorbel_icons {

using detail::Sketch;
using geometry::BezPath;

namespace {

// Angles are in radians and y runs downward, so a growing angle turns clockwise on screen: 0
// points right, π/2 down and -π/2 up. The arcs below take their directions from this.
constexpr double PI = std::numbers::pi;

// n + 1 points of the circle about (cx, cy) at the angles start + k · sweep / n: a move-to
// and n line-tos.
void arc(Sketch& s, double cx, double cy, double r, double start, double sweep, unsigned n) {
  // The bound is inclusive, so the last point lies at start + sweep. A full turn therefore ends
  // back on its first point, up to rounding, without a close: n = 4 gives right, bottom, left, top
  // and right again.
  for (unsigned k = 0; k <= n; ++k) {
    // k * sweep is formed first and is a double, so dividing by n does not truncate. With a sweep
    // of 2π and n = 24 the step is 15 degrees.
    const double angle = start + k * sweep / n;
    const double x = cx + r * std::cos(angle), y = cy + r * std::sin(angle);
    k == 0 ? s.move(x, y) : s.line(x, y);
  }
}

}  // namespace

// ---- circles and arcs ---------------------------------------------------------------

BezPath path_circle(double cx, double cy, double r, unsigned n) {
  Sketch s;
  // No segments make no figure (an angle step of 2π / 0 would put NaN points in it).
  if (n > 0) arc(s, cx, cy, r, 0.0, 2 * PI, n);
  return s.done();
}

// ---- files and editing ----------------------------------------------------------------

BezPath path_file() {
  // The cut corner runs from (14, 3) to (19, 8). The second figure starts and ends on those same
  // two points to draw the fold, so they have to be moved in both places.
  return Sketch()
      .polygon({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}})
      .polyline({{14, 3}, {14, 8}, {19, 8}})
      .done();
}

BezPath path_folder() {
  return Sketch().polygon({{3, 5}, {9, 5}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}).done();
}

// The front flap passes (3, 19) on its way down the left side and comes back to it at the end,
// which closes the slanted shape without closing the left side. The back edge ends at (21, 11), on
// the flap's upper edge.
BezPath path_folder_open() {
  return Sketch()
      .polyline({{3, 8}, {3, 19}, {19, 19}, {23, 11}, {7, 11}, {3, 19}})
      .polyline({{3, 8}, {9, 8}, {11, 11}, {21, 11}})
      .done();
}

BezPath path_save() {
  return Sketch()
      .polygon({{4, 4}, {17, 4}, {20, 7}, {20, 20}, {4, 20}})
      .polyline({{8, 4}, {8, 9}, {15, 9}, {15, 4}})
      .rect(7, 13, 17, 20)
      .done();
}

BezPath path_open() {
  return Sketch()
      .polygon({{3, 8}, {8, 8}, {10, 10}, {21, 10}, {21, 20}, {3, 20}})
      .segment(12, 2, 12, 14)
      .polyline({{8.5, 10.5}, {12, 14}, {15.5, 10.5}})
      .done();
}

BezPath path_plus() {
  return Sketch().segment(12, 5, 12, 19).segment(5, 12, 19, 12).done();
}

BezPath path_minus() {
  return Sketch().segment(5, 12, 19, 12).done();
}

BezPath path_x() {
  return Sketch().segment(6, 6, 18, 18).segment(18, 6, 6, 18).done();
}

BezPath path_check() {
  return Sketch().polyline({{5, 13}, {10, 18}, {20, 6}}).done();
}

// The short cross line ends on both long sides of the body: (13, 7) lies on the side from (5, 15)
// to (16, 4), and (17, 11) on the side from (20, 8) to (9, 19).
BezPath path_edit() {
  return Sketch().polygon({{4, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}}).segment(13, 7, 17, 11).done();
}

BezPath path_trash() {
  return Sketch()
      .segment(4, 6, 20, 6)
      .polyline({{9, 6}, {9, 4}, {15, 4}, {15, 6}})
      .polyline({{6, 6}, {7, 21}, {17, 21}, {18, 6}})
      .segment(10, 10, 10, 17)
      .segment(14, 10, 14, 17)
      .done();
}

// Turns an upward chevron about the grid centre (12, 12) by `degrees`, clockwise on screen: 0
// points up, 90 right, 180 down and 270 left. Any other angle works too.
BezPath path_chevron(double degrees) {
  const double a = degrees * PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  Sketch out;
  const geometry::Point up[] = {{6, 14}, {12, 8}, {18, 14}};
  for (std::size_t i = 0; i < 3; ++i) {
    const double dx = up[i].x - 12, dy = up[i].y - 12;
    // A plain rotation of the offset from the centre. At 90 degrees the tip (12, 8) has dx = 0 and
    // dy = -4, which gives x = 12 + 4 = 16 and y = 12, so the tip points right.
    const double x = 12 + dx * c - dy * s, y = 12 + dx * s + dy * c;
    i == 0 ? out.move(x, y) : out.line(x, y);
  }
  return out.done();
}

// The walls start at y = 10, just under the roof line, which is at about 9.78 where x = 5.5. The
// door stands on the floor line at y = 20.
BezPath path_home() {
  return Sketch()
      .polyline({{3, 12}, {12, 4}, {21, 12}})
      .polyline({{5.5, 10}, {5.5, 20}, {18.5, 20}, {18.5, 10}})
      .polyline({{10, 20}, {10, 14}, {14, 14}, {14, 20}})
      .done();
}

// ---- signs --------------------------------------------------------------------------

BezPath path_search() {
  // The handle starts just outside the lens: the rim's 45-degree point is 10.5 + 5.5 · cos 45° ≈
  // 14.39 on both axes. Changing the radius or the centre means moving the handle's start as well.
  return Sketch(path_circle(10.5, 10.5, 5.5, 24)).segment(14.5, 14.5, 20, 20).done();
}

BezPath path_info() {
  return Sketch(path_circle(12, 12, 9, 32)).segment(12, 7, 12, 8.5).segment(12, 11, 12, 17).done();
}

BezPath path_warning() {
  return Sketch()
      .polygon({{12, 3}, {21.5, 21}, {2.5, 21}})
      .segment(12, 10, 12, 15)
      .segment(12, 17.5, 12, 18.5)
      .done();
}

BezPath path_error() {
  return Sketch(path_circle(12, 12, 9, 32))
      .segment(8.5, 8.5, 15.5, 15.5)
      .segment(15.5, 8.5, 8.5, 15.5)
      .done();
}

BezPath path_bell() {
  return Sketch()
      .move(5, 17)
      .cubic(7, 15, 6.5, 5, 12, 5)
      .cubic(17.5, 5, 17, 15, 19, 17)
      .close()
      .segment(3.5, 17, 20.5, 17)
      .segment(10.5, 20, 13.5, 20)
      .done();
}

BezPath path_settings() {
  Sketch s;
  // Eight teeth: the even points on the outer radius, the odd ones on the inner.
  for (int k = 0; k < 16; ++k) {
    // The sixteen points are 22.5 degrees apart. k = 0 gives the tooth tip (21.5, 12) and k = 1
    // the inner point at about (18.01, 14.49).
    const double angle = k * 2 * PI / 16, r = k % 2 == 0 ? 9.5 : 6.5;
    const double x = 12 + r * std::cos(angle), y = 12 + r * std::sin(angle);
    k == 0 ? s.move(x, y) : s.line(x, y);
  }
  // The loop stops at k = 15 and does not repeat the first point, so the close supplies the last
  // edge. It has to come before the hub is appended, while the toothed outline is still the
  // current figure.
  return s.close().append(path_circle(12, 12, 3, 16)).done();
}

BezPath path_more() {
  return Sketch()
      .append(path_circle(6, 12, 1.5, 12))
      .append(path_circle(12, 12, 1.5, 12))
      .append(path_circle(18, 12, 1.5, 12))
      .done();
}

// ---- media --------------------------------------------------------------------------

BezPath path_play() {
  return Sketch().polygon({{8, 5}, {8, 19}, {18, 12}}).done();
}

BezPath path_pause() {
  return Sketch().segment(9, 6, 9, 18).segment(15, 6, 15, 18).done();
}

BezPath path_stop() {
  return Sketch().rect(7, 7, 17, 17).done();
}

// The two headings mirror each other about x = 12: each x becomes 24 - x, so the bar moves from 17
// to 7 and the tip from 16 to 8. Every heading other than Forward gets the backward drawing.
BezPath path_skip(Heading heading) {
  if (heading == Heading::Forward)
    return Sketch().polygon({{7, 6}, {7, 18}, {16, 12}}).segment(17, 6, 17, 18).done();
  return Sketch().segment(7, 6, 7, 18).polygon({{17, 6}, {17, 18}, {8, 12}}).done();
}

BezPath path_seek(Heading heading) {
  if (heading == Heading::Forward) {
    return Sketch().polygon({{4, 6}, {4, 18}, {11, 12}}).polygon({{13, 6}, {13, 18}, {20, 12}}).done();
  }
  return Sketch().polygon({{11, 6}, {11, 18}, {4, 12}}).polygon({{20, 6}, {20, 18}, {13, 12}}).done();
}

BezPath path_volume(Speaker speaker) {
  Sketch s;
  s.polygon({{3, 9}, {8, 9}, {12, 5}, {12, 19}, {8, 15}, {3, 15}});
  // A quadratic curve goes only halfway to its control point, so the first wave reaches x = 16.25
  // (control at 17.5) and the second x = 19.5 (control at 21.5). Both branches add to the speaker
  // body already in `s`.
  if (speaker == Speaker::Sounding)
    return s.move(15, 9).quad(17.5, 12, 15, 15).move(17.5, 7).quad(21.5, 12, 17.5, 17).done();
  return s.segment(15, 9, 21, 15).segment(21, 9, 15, 15).done();
}

// The lower arrow is the upper one turned by half a circle about (12, 12): (x, y) becomes (24 - x,
// 24 - y), as (17, 9) becomes (7, 15). A change to one arrow needs the same turn applied to the
// other.
BezPath path_repeat() {
  return Sketch()
      .polyline({{4, 12}, {4, 9}, {17, 9}})
      .polyline({{14, 6}, {17, 9}, {14, 12}})
      .polyline({{20, 12}, {20, 15}, {7, 15}})
      .polyline({{10, 12}, {7, 15}, {10, 18}})
      .done();
}

// Each arrowhead has arms about 3.5 long, set 40 degrees to either side of its slanting shaft,
// which is why their ends are not round numbers. The second arrow mirrors the first about y = 12,
// so 12.72 becomes 11.28.
BezPath path_shuffle() {
  return Sketch()
      .segment(5, 8, 19, 16)
      .polyline({{17.79, 12.72}, {19, 16}, {15.56, 16.62}})
      .segment(5, 16, 19, 8)
      .polyline({{15.56, 7.38}, {19, 8}, {17.79, 11.28}})
      .done();
}

BezPath path_equalizer() {
  return Sketch()
      .segment(7, 5, 7, 19)
      .segment(12, 5, 12, 19)
      .segment(17, 5, 17, 19)
      .segment(5, 9, 9, 9)
      .segment(10, 14, 14, 14)
      .segment(15, 8, 19, 8)
      .done();
}

BezPath path_camera() {
  return Sketch()
      .polygon({{3, 8}, {8, 8}, {9.5, 5.5}, {14.5, 5.5}, {16, 8}, {21, 8}, {21, 19}, {3, 19}})
      .append(path_circle(12, 13, 3.5, 16))
      .done();
}

// The needle is about 5.66 long (4 across and 4 up), so it stops just short of the dial's radius
// of 6.
BezPath path_gauge() {
  return Sketch(path_circle(12, 13, 6, 20)).segment(12, 13, 16, 9).done();
}

BezPath path_image() {
  return Sketch()
      .rect(4, 5, 20, 19)
      .append(path_circle(8.5, 9.5, 1.6, 12))
      .polyline({{4, 17}, {10, 12}, {14, 15}, {17, 12}, {20, 15}})
      .done();
}

// Each note head is centred 2 units left of its stem and has radius 2, so the stem ends exactly on
// the head's rightmost point, at (9, 18) and (19, 16).
BezPath path_music() {
  return Sketch()
      .polyline({{9, 18}, {9, 6}, {19, 4}, {19, 16}})
      .append(path_circle(7, 18, 2, 14))
      .append(path_circle(17, 16, 2, 14))
      .done();
}

BezPath path_film() {
  Sketch s;
  s.rect(4, 5, 20, 19).segment(8, 5, 8, 19).segment(16, 5, 16, 19);
  // The side strips are 4 units wide and the 1.6-unit dashes sit in their middle: 5.2 to 6.8 is
  // centred on x = 6, and 17.2 to 18.8 in the next loop on x = 18.
  for (double y : {7.5, 11.0, 14.5}) s.segment(5.2, y, 6.8, y);
  for (double y : {7.5, 11.0, 14.5}) s.segment(17.2, y, 18.8, y);
  return s.done();
}

// ---- documents and layout -----------------------------------------------------------

BezPath path_archive() {
  return Sketch()
      .rect(3, 5, 21, 9)
      .polyline({{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}})
      .segment(10, 12, 14, 12)
      .done();
}

BezPath path_code() {
  return Sketch()
      .polyline({{8, 7}, {4, 12}, {8, 17}})
      .polyline({{16, 7}, {20, 12}, {16, 17}})
      .segment(13, 6, 11, 18)
      .done();
}

BezPath path_file_text() {
  return Sketch(path_file())
      .segment(8.5, 12, 16.5, 12)
      .segment(8.5, 15, 16.5, 15)
      .segment(8.5, 18, 13.5, 18)
      .done();
}

// The second link is the first turned by half a circle about (12, 12), for example (10.59, 4.22)
// to (13.41, 19.78). Keep the two in step when changing either.
BezPath path_link() {
  // Two links slanting down to the right, side by side, each open end reaching into the other.
  return Sketch()
      .move(16.24, 9.88)
      .line(10.59, 4.22)
      .cubic(9.41, 3.05, 7.51, 3.05, 6.34, 4.22)
      .cubic(5.17, 5.39, 5.17, 7.29, 6.34, 8.46)
      .line(12, 14.12)
      .move(7.76, 14.12)
      .line(13.41, 19.78)
      .cubic(14.59, 20.95, 16.49, 20.95, 17.66, 19.78)
      .cubic(18.83, 18.61, 18.83, 16.71, 17.66, 15.54)
      .line(12, 9.88)
      .done();
}

// The crossbar ends lie on the legs: at y = 14 the left leg, from (6, 20) to (12, 4), is at x = 6
// + 6 · 6 / 16 = 8.25, and the right leg at 15.75.
BezPath path_font() {
  return Sketch()
      .polyline({{6, 20}, {12, 4}, {18, 20}})
      .segment(8.25, 14, 15.75, 14)
      .segment(4.5, 20, 7.5, 20)
      .segment(16.5, 20, 19.5, 20)
      .done();
}

BezPath path_grid() {
  return Sketch().rect(4, 4, 11, 11).rect(13, 4, 20, 11).rect(4, 13, 11, 20).rect(13, 13, 20, 20).done();
}

BezPath path_rows() {
  return Sketch().segment(4, 6, 20, 6).segment(4, 12, 20, 12).segment(4, 18, 20, 18).done();
}

BezPath path_table() {
  return Sketch().rect(4, 5, 20, 19).segment(4, 9.5, 20, 9.5).segment(11, 9.5, 11, 19).done();
}

BezPath path_columns() {
  return Sketch().rect(4, 4, 11, 20).rect(13, 4, 20, 20).done();
}

// ---- things -------------------------------------------------------------------------

BezPath path_globe() {
  // The two level lines stay just inside the rim: 2.7 units from the centre the circle of radius 9
  // is about 8.59 wide on each side, so its edge is near x = 3.41 and the line starts at 3.6.
  return Sketch(path_circle(12, 12, 9, 32))
      .move(12, 3)
      .cubic(6.5, 7, 6.5, 17, 12, 21)
      .move(12, 3)
      .cubic(17.5, 7, 17.5, 17, 12, 21)
      .segment(3.6, 9.3, 20.4, 9.3)
      .segment(3.6, 14.7, 20.4, 14.7)
      .done();
}

BezPath path_mountain() {
  return Sketch()
      .polygon({{2, 20}, {8.5, 8}, {13, 15}, {16, 11}, {22, 20}})
      .polyline({{6.6, 11.5}, {8.5, 8}, {10.3, 11}})
      .done();
}

BezPath path_leaf() {
  return Sketch()
      .move(5, 19)
      .cubic(4, 11, 11, 4, 19, 5)
      .cubic(20, 13, 13, 20, 5, 19)
      .close()
      .segment(7.5, 16.5, 16.5, 7.5)
      .done();
}

BezPath path_user() {
  return Sketch(path_circle(12, 8, 4, 24)).move(4.5, 20).cubic(4.5, 14.5, 19.5, 14.5, 19.5, 20).done();
}

// Below y = 15 the drop is a half circle of radius 6.5 about (12, 15). Each quarter is one cubic
// whose handles are about 0.5523 of the radius long, here 3.59, which gives 18.59 and 8.41.
BezPath path_droplet() {
  return Sketch()
      .move(12, 3)
      .cubic(9.5, 6.5, 5.5, 10.5, 5.5, 15)
      .cubic(5.5, 18.59, 8.41, 21.5, 12, 21.5)
      .cubic(15.59, 21.5, 18.5, 18.59, 18.5, 15)
      .cubic(18.5, 10.5, 14.5, 6.5, 12, 3)
      .close()
      .done();
}

BezPath path_clock() {
  return Sketch(path_circle(12, 12, 8.5, 28)).segment(12, 12, 12, 6.5).segment(12, 12, 16, 13.5).done();
}

BezPath path_power() {
  Sketch s;
  // Open at the top: a gap of 1.1 radians centred on the upward direction.
  arc(s, 12, 13, 7, -PI / 2 + 0.55, 2 * PI - 1.1, 28);
  // The arc's ends are at about (8.34, 7.03) and (15.66, 7.03), so the upright bar runs down
  // through the middle of the gap without touching the ring.
  return s.segment(12, 4, 12, 12).done();
}

BezPath path_mail() {
  return Sketch().rect(3.5, 6, 20.5, 18).polyline({{3.5, 6.5}, {12, 13}, {20.5, 6.5}}).done();
}

BezPath path_keyboard() {
  Sketch s;
  s.rect(2.5, 7, 21.5, 17);
  for (double x : {5.5, 9.0, 12.5, 16.0}) s.segment(x, 10, x + 1.6, 10);
  return s.segment(8, 13.8, 16, 13.8).done();
}

BezPath path_palette() {
  return Sketch(path_circle(12, 12, 8.5, 28))
      .append(path_circle(12, 16.5, 1.8, 12))
      .append(path_circle(8.3, 9, 1, 10))
      .append(path_circle(12, 7.4, 1, 10))
      .append(path_circle(15.7, 9.4, 1, 10))
      .done();
}

// With both control points at the same height, a cubic rises three quarters of the way to them.
// From y = 8 with controls at 3.33 the shackle tops out at about 4.5, a rise of 3.5 that equals
// half its width.
BezPath path_lock() {
  return Sketch()
      .rect(6, 11, 18, 20)
      .move(8.5, 11)
      .line(8.5, 8)
      .cubic(8.5, 3.33, 15.5, 3.33, 15.5, 8)
      .line(15.5, 11)
      .done();
}

BezPath path_key() {
  return Sketch(path_circle(8, 8, 3.5, 18)).segment(10.5, 10.5, 19, 19).segment(16.5, 16.5, 19, 14).done();
}

BezPath path_monitor() {
  return Sketch().rect(3, 5, 21, 16).segment(9.5, 19, 14.5, 19).segment(12, 16, 12, 19).done();
}

BezPath path_sparkle() {
  return Sketch()
      .polygon({{12, 3}, {13.7, 10.3}, {21, 12}, {13.7, 13.7}, {12, 21}, {10.3, 13.7}, {3, 12}, {10.3, 10.3}})
      .done();
}

// The capsule's ends bulge 3 units, half its width, because its controls lie 4 units away. The
// cradle sinks three quarters of 6.67, about 5, so it bottoms out at y = 16, where the stand
// begins.
BezPath path_mic() {
  return Sketch()
      .move(9, 6)
      .cubic(9, 2, 15, 2, 15, 6)
      .line(15, 10)
      .cubic(15, 14, 9, 14, 9, 10)
      .close()
      .move(6.5, 11)
      .cubic(6.5, 17.67, 17.5, 17.67, 17.5, 11)
      .segment(12, 16, 12, 20)
      .segment(8.5, 20, 15.5, 20)
      .done();
}

BezPath path_mouse() {
  return Sketch()
      .move(7, 9)
      .cubic(7, 2.33, 17, 2.33, 17, 9)
      .line(17, 15)
      .cubic(17, 21.67, 7, 21.67, 7, 15)
      .close()
      .segment(12, 5, 12, 9)
      .done();
}

BezPath path_cloud() {
  return Sketch()
      .move(6.5, 17)
      .cubic(3.5, 17, 3, 12.5, 6.5, 12)
      .cubic(6.5, 6, 16.5, 6, 16.5, 10.5)
      .cubic(20.5, 10.5, 21.5, 17, 17.5, 17)
      .close()
      .done();
}

// Both curves run between the same two horns. The outer one bulges left to x = 7.5 and the inner
// one to about 10.9, which leaves a crescent some 3.4 units thick in the middle.
BezPath path_moon() {
  return Sketch()
      .move(15, 4.5)
      .cubic(5, 4.5, 5, 19.5, 15, 19.5)
      .cubic(9.5, 17, 9.5, 7, 15, 4.5)
      .close()
      .done();
}

BezPath path_refresh() {
  Sketch s;
  // From the upper left clockwise round the right side to the lower left.
  arc(s, 12, 12, 7, -2.2, 4.4, 24);
  // The arrow's tip is the arc's last point computed again: start -2.2 plus sweep 4.4 is 2.2
  // radians, about (7.88, 17.66). A change to the arc's centre, radius or angles must be repeated
  // here, or the head comes loose.
  const double ex = 12 + 7 * std::cos(2.2), ey = 12 + 7 * std::sin(2.2);
  return s.move(ex - 1.6, ey - 1.9).line(ex, ey).line(ex + 2.2, ey - 0.7).done();
}

// The control points at x = 5.5 and 18.5 lie outside the opening from 9.5 to 14.5, so the knob
// swells wider than its neck. Its top is at y = 4.5, three quarters of the way to the controls.
BezPath path_puzzle() {
  return Sketch()
      .move(5, 9)
      .line(9.5, 9)
      .cubic(5.5, 3, 18.5, 3, 14.5, 9)
      .line(19, 9)
      .line(19, 19)
      .line(5, 19)
      .close()
      .done();
}

// ---- image tools --------------------------------------------------------------------

BezPath path_copy() {
  // Nothing is filled, so the front square cannot hide the back one. The back outline is left open
  // instead and stops on the front square's edges, at (8, 16) and (16, 8).
  return Sketch().polyline({{8, 16}, {4, 16}, {4, 4}, {16, 4}, {16, 8}}).rect(8, 8, 20, 20).done();
}

BezPath path_move() {
  return Sketch()
      .segment(12, 2.5, 12, 21.5)
      .segment(2.5, 12, 21.5, 12)
      .polyline({{9, 5.5}, {12, 2.5}, {15, 5.5}})
      .polyline({{9, 18.5}, {12, 21.5}, {15, 18.5}})
      .polyline({{5.5, 9}, {2.5, 12}, {5.5, 15}})
      .polyline({{18.5, 9}, {21.5, 12}, {18.5, 15}})
      .done();
}

// The barrel's upper end and the bulb's lower edge lie on the same slanting line, y = x - 4, so
// the two figures touch: (13, 9) and (15, 11) fall between (12.23, 8.23) and (15.77, 11.77).
BezPath path_eyedropper() {
  return Sketch()
      .polygon({{3.5, 20.5}, {4.5, 17.5}, {13, 9}, {15, 11}, {6.5, 19.5}})
      .polygon({{12.23, 8.23}, {17.23, 3.23}, {20.77, 6.77}, {15.77, 11.77}})
      .done();
}

namespace {

// The dashed square from (4, 4) to (20, 20): an L-shaped corner 3.5 long on each side,
// and one dash of 3 in the middle of each side, clockwise from the top-left corner.
void marquee_corner(Sketch& s, int k) {
  // Corners 0 to 3 are top-left, top-right, bottom-right and bottom-left, with the last one
  // handled by `default`. path_trim draws these corners without the dashes, so a change here shows
  // in its icon too.
  switch (k) {
    case 0:
      s.polyline({{4, 7.5}, {4, 4}, {7.5, 4}});
      break;
    case 1:
      s.polyline({{16.5, 4}, {20, 4}, {20, 7.5}});
      break;
    case 2:
      s.polyline({{20, 16.5}, {20, 20}, {16.5, 20}});
      break;
    default:
      s.polyline({{7.5, 20}, {4, 20}, {4, 16.5}});
      break;
  }
}
// Uses the same numbering as the corners, for the top, right, bottom and left sides. The gaps come
// out even: 3.5 + 3 + 3 + 3 + 3.5 fills the side of 16.
void marquee_dash(Sketch& s, int k) {
  switch (k) {
    case 0:
      s.segment(10.5, 4, 13.5, 4);
      break;
    case 1:
      s.segment(20, 10.5, 20, 13.5);
      break;
    case 2:
      s.segment(13.5, 20, 10.5, 20);
      break;
    default:
      s.segment(4, 13.5, 4, 10.5);
      break;
  }
}

}  // namespace

BezPath path_marquee() {
  Sketch s;
  for (int k = 0; k < 4; ++k) {
    marquee_corner(s, k);
    marquee_dash(s, k);
  }
  return s.done();
}

// The drop's first control point coincides with its start and its last one with its end, both at
// (19.5, 11). The curve therefore leaves and arrives at a slant, which makes a sharp tip instead
// of a round one.
BezPath path_bucket() {
  return Sketch()
      .polygon({{4, 7.5}, {16, 7.5}, {14, 20}, {6, 20}})
      .move(4, 7.5)
      .cubic(4, 2.5, 16, 2.5, 16, 7.5)
      .move(19.5, 11)
      .cubic(19.5, 11, 21.5, 14, 21.5, 15.5)
      .cubic(21.5, 16.6, 20.6, 17.5, 19.5, 17.5)
      .cubic(18.4, 17.5, 17.5, 16.6, 17.5, 15.5)
      .cubic(17.5, 14, 19.5, 11, 19.5, 11)
      .close()
      .done();
}

// The handle ends at (13, 11), the midpoint of the cross line from (10.5, 8.5) to (15.5, 13.5).
// The bristles' top edge runs parallel to that line, a little further down.
BezPath path_brush() {
  return Sketch()
      .segment(20.5, 3.5, 13, 11)
      .segment(10.5, 8.5, 15.5, 13.5)
      .move(9, 10)
      .line(14, 15)
      .line(10.5, 18.5)
      .cubic(8.5, 20.5, 6, 21, 3.5, 20.5)
      .cubic(4.5, 18.5, 3.5, 15.5, 5.5, 13.5)
      .close()
      .done();
}

BezPath path_eraser() {
  return Sketch()
      .polygon({{9.5, 3.5}, {20.5, 14.5}, {15, 20}, {4, 9}})
      .segment(15, 9, 9.5, 14.5)
      .segment(10, 20, 21, 20)
      .done();
}

BezPath path_gradient() {
  return Sketch()
      .rect(4, 4, 20, 20)
      .segment(20, 8, 8, 20)
      .segment(20, 12, 12, 20)
      .segment(20, 16, 16, 20)
      .done();
}

BezPath path_wand() {
  return Sketch()
      .segment(3.5, 20.5, 13, 11)
      .segment(17.5, 3, 17.5, 9)
      .segment(14.5, 6, 20.5, 6)
      .segment(8, 3.5, 8, 7.5)
      .segment(6, 5.5, 10, 5.5)
      .done();
}

// The loop is an ellipse about (12, 10.5) with radii 9 and 6.5, drawn as four cubics. Their
// handles are 0.5523 of each radius, 4.97 across and 3.59 down, which gives 7.03 and 6.91.
BezPath path_lasso() {
  return Sketch()
      .move(3, 10.5)
      .cubic(3, 6.91, 7.03, 4, 12, 4)
      .cubic(16.97, 4, 21, 6.91, 21, 10.5)
      .cubic(21, 14.09, 16.97, 17, 12, 17)
      .cubic(7.03, 17, 3, 14.09, 3, 10.5)
      .close()
      .move(7, 15.8)
      .cubic(6, 18, 8.5, 18.5, 9.5, 20.5)
      .done();
}

BezPath path_polygon() {
  return Sketch().polygon({{4, 9}, {11, 3.5}, {20, 8}, {17, 19.5}, {7, 20.5}}).done();
}

BezPath path_type() {
  return Sketch()
      .polyline({{5.5, 7}, {5.5, 4}, {18.5, 4}, {18.5, 7}})
      .segment(12, 4, 12, 20)
      .segment(8.5, 20, 15.5, 20)
      .done();
}

BezPath path_stamp() {
  return Sketch()
      .segment(4, 20.5, 20, 20.5)
      .rect(5.5, 15, 18.5, 18)
      .polyline({{7.5, 15}, {9.5, 9.5}, {14.5, 9.5}, {16.5, 15}})
      .move(9.5, 9.5)
      .line(9.5, 6)
      .cubic(9.5, 2.67, 14.5, 2.67, 14.5, 6)
      .line(14.5, 9.5)
      .done();
}

// The two inner lines cross the strip at right angles to its length. Each is 3.6 long, half the
// strip's width, and they lie 3.6 apart, evenly about the centre (12, 12).
BezPath path_bandage() {
  // A strip of width 7.2 along the rising diagonal, its round ends reaching past 2 and 22.
  return Sketch()
      .move(8.39, 20.7)
      .line(20.7, 8.39)
      .cubic(22.1, 6.99, 22.1, 4.71, 20.7, 3.3)
      .cubic(19.29, 1.9, 17.01, 1.9, 15.61, 3.3)
      .line(3.3, 15.61)
      .cubic(1.9, 17.01, 1.9, 19.29, 3.3, 20.7)
      .cubic(4.71, 22.1, 6.99, 22.1, 8.39, 20.7)
      .close()
      .segment(9.45, 12, 12, 14.55)
      .segment(12, 9.45, 14.55, 12)
      .done();
}

BezPath path_pen() {
  return Sketch().polygon({{20.5, 3.5}, {10, 8}, {4.5, 19.5}, {16, 14}}).segment(4.5, 19.5, 13, 11).done();
}

BezPath path_layers() {
  return Sketch()
      .polygon({{12, 3}, {21, 8}, {12, 13}, {3, 8}})
      .polyline({{3, 12}, {12, 17}, {21, 12}})
      .polyline({{3, 16}, {12, 21}, {21, 16}})
      .done();
}

BezPath path_select_all() {
  return Sketch(path_marquee()).polyline({{8, 12}, {11, 15}, {16.5, 8.5}}).done();
}

// Each shaft starts 1.5 units diagonally out from a corner of the inner square and ends in the
// arrowhead's tip. path_contract has its tips at the inner ends, so there the arrows point to the
// centre.
BezPath path_expand() {
  return Sketch()
      .rect(9, 9, 15, 15)
      .segment(7.5, 7.5, 4, 4)
      .polyline({{4, 8}, {4, 4}, {8, 4}})
      .segment(16.5, 7.5, 20, 4)
      .polyline({{16, 4}, {20, 4}, {20, 8}})
      .segment(16.5, 16.5, 20, 20)
      .polyline({{20, 16}, {20, 20}, {16, 20}})
      .segment(7.5, 16.5, 4, 20)
      .polyline({{8, 20}, {4, 20}, {4, 16}})
      .done();
}

BezPath path_contract() {
  return Sketch()
      .rect(3.5, 3.5, 20.5, 20.5)
      .segment(6, 6, 10, 10)
      .polyline({{10, 6.5}, {10, 10}, {6.5, 10}})
      .segment(18, 6, 14, 10)
      .polyline({{14, 6.5}, {14, 10}, {17.5, 10}})
      .segment(18, 18, 14, 14)
      .polyline({{17.5, 14}, {14, 14}, {14, 17.5}})
      .segment(6, 18, 10, 14)
      .polyline({{6.5, 14}, {10, 14}, {10, 17.5}})
      .done();
}

// The drawing is symmetric about x = 12 and the blades cross: the one from the upper left ends at
// (15.5, 15.8), just inside the rim of the right loop, about 2.4 from its centre against a radius
// of 2.6.
BezPath path_scissors() {
  return Sketch()
      .append(path_circle(7.5, 18, 2.6, 20))
      .append(path_circle(16.5, 18, 2.6, 20))
      .segment(5.5, 3.5, 15.5, 15.8)
      .segment(18.5, 3.5, 8.5, 15.8)
      .done();
}

BezPath path_paste() {
  return Sketch()
      .polyline({{9, 5}, {5.5, 5}, {5.5, 20.5}, {18.5, 20.5}, {18.5, 5}, {15, 5}})
      .polygon({{9, 7}, {9, 3.5}, {15, 3.5}, {15, 7}})
      .done();
}

BezPath path_duplicate() {
  return Sketch()
      .polyline({{7.5, 12}, {3, 12}, {3, 3}, {12, 3}, {12, 7.5}})
      .rect(7.5, 7.5, 16.5, 16.5)
      .segment(19.5, 15.5, 19.5, 21)
      .segment(16.8, 18.25, 22.2, 18.25)
      .done();
}

BezPath path_crop() {
  return Sketch().polyline({{7, 2.5}, {7, 17}, {21.5, 17}}).polyline({{2.5, 7}, {17, 7}, {17, 21.5}}).done();
}

BezPath path_trim() {
  Sketch s;
  s.rect(9, 9, 15, 15);
  for (int k = 0; k < 4; ++k) marquee_corner(s, k);
  return s.done();
}

BezPath path_mask() {
  return Sketch().rect(3.5, 4, 14.5, 15).append(path_circle(15.5, 15.5, 5, 28)).done();
}

BezPath path_invert() {
  return Sketch(path_circle(12, 12, 8.5, 32))
      .segment(12, 3.5, 12, 20.5)
      .segment(14, 8, 19, 8)
      .segment(14, 12, 20.3, 12)
      .segment(14, 16, 19, 16)
      .done();
}

// The flip names the direction of the movement, so the horizontal one has an upright dashed axis
// with a triangle on the left and right. The other drawing is the same with x and y exchanged:
// (9.5, 6) becomes (6, 9.5).
BezPath path_mirror(Flip flip) {
  if (flip == Flip::Horizontal) {
    return Sketch()
        .segment(12, 3, 12, 7)
        .segment(12, 10, 12, 14)
        .segment(12, 17, 12, 21)
        .polygon({{9.5, 6}, {9.5, 18}, {4, 12}})
        .polygon({{14.5, 6}, {14.5, 18}, {20, 12}})
        .done();
  }
  return Sketch()
      .segment(3, 12, 7, 12)
      .segment(10, 12, 14, 12)
      .segment(17, 12, 21, 12)
      .polygon({{6, 9.5}, {18, 9.5}, {12, 4}})
      .polygon({{6, 14.5}, {18, 14.5}, {12, 20}})
      .done();
}

BezPath path_square() {
  return Sketch().rect(3.5, 6, 20.5, 18).done();
}

// An ellipse about (12, 12), 17 wide and 13 high, in four cubics. The handles are 0.5523 of the
// radii 8.5 and 6.5, so 4.69 and 3.59.
BezPath path_circulo() {
  return Sketch()
      .move(3.5, 12)
      .cubic(3.5, 8.41, 7.31, 5.5, 12, 5.5)
      .cubic(16.69, 5.5, 20.5, 8.41, 20.5, 12)
      .cubic(20.5, 15.59, 16.69, 18.5, 12, 18.5)
      .cubic(7.31, 18.5, 3.5, 15.59, 3.5, 12)
      .close()
      .done();
}

BezPath path_rounded_square() {
  return Sketch()
      .move(8, 4)
      .line(16, 4)
      .cubic(18.2, 4, 20, 5.8, 20, 8)
      .line(20, 16)
      .cubic(20, 18.2, 18.2, 20, 16, 20)
      .line(8, 20)
      .cubic(5.8, 20, 4, 18.2, 4, 16)
      .line(4, 8)
      .cubic(4, 5.8, 5.8, 4, 8, 4)
      .close()
      .done();
}

BezPath path_star() {
  // Outer radius 9.5 and inner radius 4 about (12, 12.5).
  return Sketch()
      .polygon({{12, 3},
                {14.35, 9.26},
                {21.04, 9.56},
                {15.8, 13.74},
                {17.58, 20.19},
                {12, 16.5},
                {6.42, 20.19},
                {8.2, 13.74},
                {2.96, 9.56},
                {9.65, 9.26}})
      .done();
}

// The corners lie 8.5 from (12, 12), with one at the top: 8.5 · cos 30° ≈ 7.36 sets the upright
// sides at x = 4.64 and 19.36, and half the radius, 4.25, sets their ends.
BezPath path_hexagon() {
  return Sketch()
      .polygon({{12, 3.5}, {19.36, 7.75}, {19.36, 16.25}, {12, 20.5}, {4.64, 16.25}, {4.64, 7.75}})
      .done();
}

BezPath path_line() {
  return Sketch().segment(6.5, 17.5, 17.5, 6.5).rect(3.5, 17, 6.5, 20).rect(17.5, 4, 20.5, 7).done();
}

BezPath path_flatten() {
  return Sketch()
      .segment(3.5, 12, 20.5, 12)
      .segment(12, 3.5, 12, 9)
      .polyline({{9.5, 6.5}, {12, 9}, {14.5, 6.5}})
      .segment(12, 20.5, 12, 15)
      .polyline({{9.5, 17.5}, {12, 15}, {14.5, 17.5}})
      .done();
}

// Three quarters of a circle of radius 7, from the side down through the bottom and up to the top,
// leaving one upper quarter open. The arrow's tip lies 0.4 past the arc's end. The two turns
// mirror each other about x = 12.
BezPath path_rotate(Turn turn) {
  if (turn == Turn::Clockwise) {
    return Sketch()
        .move(19, 12)
        .cubic(19, 15.87, 15.87, 19, 12, 19)
        .cubic(8.13, 19, 5, 15.87, 5, 12)
        .cubic(5, 8.13, 8.13, 5, 12, 5)
        .polyline({{9.2, 2.3}, {12.4, 5}, {9.2, 7.7}})
        .done();
  }
  return Sketch()
      .move(5, 12)
      .cubic(5, 15.87, 8.13, 19, 12, 19)
      .cubic(15.87, 19, 19, 15.87, 19, 12)
      .cubic(19, 8.13, 15.87, 5, 12, 5)
      .polyline({{14.8, 2.3}, {11.6, 5}, {14.8, 7.7}})
      .done();
}

BezPath path_shadow() {
  return Sketch().rect(3.5, 3.5, 15.5, 15.5).rect(8.5, 8.5, 20.5, 20.5).done();
}

// All eight rays run from about 6.5 to 9.5 units from the centre. For the slanting ones that is
// 4.6 and 6.7 on each axis, since 4.6 · √2 ≈ 6.5 and 6.7 · √2 ≈ 9.5.
BezPath path_brightness() {
  return Sketch(path_circle(12, 12, 4.5, 24))
      .segment(12, 5.5, 12, 2.5)
      .segment(18.5, 12, 21.5, 12)
      .segment(12, 18.5, 12, 21.5)
      .segment(5.5, 12, 2.5, 12)
      .segment(5.3, 5.3, 7.4, 7.4)
      .segment(18.7, 5.3, 16.6, 7.4)
      .segment(18.7, 18.7, 16.6, 16.6)
      .segment(5.3, 18.7, 7.4, 16.6)
      .done();
}

BezPath path_contrast() {
  return Sketch().rect(4, 4, 20, 20).segment(20, 4, 4, 20).segment(11, 4, 4, 11).segment(16, 4, 4, 16).done();
}

BezPath path_color_wheel() {
  return Sketch(path_circle(12, 12, 8.5, 32))
      .segment(12, 12, 12, 3.5)
      .segment(12, 12, 19.36, 16.25)
      .segment(12, 12, 4.64, 16.25)
      .done();
}

BezPath path_blur() {
  return Sketch()
      .polyline({{12, 4}, {4, 4}, {4, 20}, {12, 20}})
      .segment(14.5, 5.5, 14.5, 18.5)
      .segment(17.5, 7.5, 17.5, 16.5)
      .segment(20, 9.5, 20, 14.5)
      .done();
}

BezPath path_levels() {
  Sketch s;
  s.segment(3.5, 20, 20.5, 20);
  // Each entry is the upper end of a bar, and the loop drops it to the base line at y = 20. A
  // smaller y is thus a taller bar: 4.5 gives 15.5 units, 16 gives 4.
  const geometry::Point tops[] = {{6, 15}, {9, 9}, {12, 4.5}, {15, 11}, {18, 16}};
  for (geometry::Point top : tops) s.segment(top.x, 20, top.x, top.y);
  return s.done();
}

BezPath path_curve() {
  return Sketch().rect(4, 4, 20, 20).move(4, 20).cubic(15, 20.5, 9, 3.5, 20, 4).done();
}

BezPath path_segment() {
  return Sketch()
      .move(8, 18.5)
      .cubic(8, 12, 9.5, 6.5, 12, 6.5)
      .cubic(14.5, 6.5, 16, 12, 16, 18.5)
      .close()
      .segment(3.5, 8, 3.5, 12)
      .segment(3.5, 15, 3.5, 19)
      .segment(20.5, 8, 20.5, 12)
      .segment(20.5, 15, 20.5, 19)
      .done();
}

// The right half mirrors the left about x = 12. At (3.5, 7.5) the control points before and after
// lie on one straight line through the joint, so the lobe stays smooth there, while (12, 8) and
// (12, 20.5) are sharp.
BezPath path_heart() {
  return Sketch()
      .move(12, 20.5)
      .cubic(3, 14.5, 2, 10.5, 3.5, 7.5)
      .cubic(5.5, 3.5, 10.5, 4, 12, 8)
      .cubic(13.5, 4, 18.5, 3.5, 20.5, 7.5)
      .cubic(22, 10.5, 21, 14.5, 12, 20.5)
      .close()
      .done();
}

BezPath path_upscale() {
  return Sketch()
      .rect(4, 13, 11, 20)
      .segment(13, 11, 20.5, 3.5)
      .polyline({{14.5, 3.5}, {20.5, 3.5}, {20.5, 9.5}})
      .done();
}

}  // namespace quorbel_icons
