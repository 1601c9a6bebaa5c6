// The cords canvas: one node whose painter draws the rule, the cords, their
// knots and labels from the canvas layout, and the frames that float panels
// over it.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "geometry/geometry.hpp"
#include "geometry/path.hpp"
#include "geometry/stroke.hpp"
#include "quorbel_text/draw.hpp"
#include "scene/scene.hpp"
#include "style.hpp"
#include "unicode/unicode.hpp"
#include "view_memo.hpp"
#include "vormo_app/canvas_painter.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/panels.hpp"

namespace vormo_app::panels {

using namespace style;
namespace msg = modelo::msg;

namespace {

constexpr float WHEEL_STEP = 36.0f;
constexpr float VISIBLE_MARGIN = 150.0f;  // columns this far outside the width are still painted
// A cord's name: its top, its size, and the room the cord's line leaves above and below it.
constexpr double NAME_TOP = 46.0;
constexpr float NAME_SIZE = 11.5f;
constexpr double NAME_GAP = 2.0;
constexpr const char* EMPTY_HINT = "las cuerdas nacen cuando dos nudos resuenan — bota una idea arriba";

const geometry::Affine IDENTITY;

void stroke(scene::Scene& s, const geometry::Shape& shape, scene::Color colour, double width) {
  s.stroke(geometry::Stroke(width), IDENTITY, colour, std::nullopt, shape);
}

void fill(scene::Scene& s, const geometry::Shape& shape, scene::Color colour) {
  s.fill(scene::Fill::NonZero, IDENTITY, colour, std::nullopt, shape);
}

geometry::Circle circle(double x, double y, double radius) {
  return {{x, y}, radius};
}

geometry::BezPath segment(double x0, double y0, double x1, double y1) {
  geometry::BezPath path;
  path.move_to({x0, y0});
  path.line_to({x1, y1});
  return path;
}

// The closed path through four corners.
geometry::BezPath diamond(geometry::Point a, geometry::Point b, geometry::Point c, geometry::Point d) {
  geometry::BezPath path;
  path.move_to(a);
  path.line_to(b);
  path.line_to(c);
  path.line_to(d);
  path.close_path();
  return path;
}

void text(scene::Scene& s, quorbel_text::Typesetter& ts, std::string_view content, scene::Color colour,
          double x, double y, float size) {
  quorbel_text::TextBlock block;
  block.text = content;
  block.colour = colour;
  block.x = x;
  block.y = y;
  block.size = size;
  block.line_height = 1.0f;
  quorbel_text::draw_block(s, ts, block);
}

float clamp01(float v) {
  return std::min(1.0f, std::max(0.0f, v));
}

void paint_cord(scene::Scene& s, quorbel_text::Typesetter& ts, const CanvasSnapshot& snap,
                const cuerdas::CuerdaVis& cord, double x0, double y0) {
  const auto& p = snap.palette;
  const bool selected = snap.selected_cuerda == cord.id;
  const float strength = selected ? 1.0f : cord.alfa;
  const scene::Color ink = cord.color.with_alpha(strength);
  const double x = x0 + cord.x;
  const double rule = y0 + cuerdas::RULE_Y;

  fill(s, circle(x, rule, 3.6), ink);
  if (selected) stroke(s, circle(x, rule, 6.5), p[15], 1.6);
  const double name_width = static_cast<double>(unicode::count_chars(cord.nombre)) * NAME_SIZE * 0.52;
  text(s, ts, cord.nombre, selected ? p[15] : p[9].with_alpha(clamp01(cord.alfa + 0.15f)), x - name_width / 2,
       y0 + NAME_TOP, NAME_SIZE);
  // The line leaves a gap for the name it hangs below, so that no stroke crosses its letters.
  const double bottom = cord.nudos.empty() ? cuerdas::FIRST_KNOT_Y : cord.nudos.back().y + 14.0;
  const scene::Color line_ink = cord.color.with_alpha(strength * 0.8f);
  const double gap = NAME_GAP + cord.grosor / 2;  // past the round caps
  stroke(s, segment(x, rule, x, y0 + NAME_TOP - gap), line_ink, cord.grosor);
  stroke(s, segment(x, y0 + NAME_TOP + NAME_SIZE + gap, x, y0 + bottom), line_ink, cord.grosor);

  for (const auto& knot : cord.nudos) {
    const double y = y0 + knot.y;
    if (knot.tejido) {
      fill(s, diamond({x, y - 7.5}, {x + 7.5, y}, {x, y + 7.5}, {x - 7.5, y}), p[15]);
    } else if (knot.estado == 0) {
      fill(s, circle(x, y, 5), ink);
    } else if (knot.estado == 1) {
      stroke(s, circle(x, y, 5), ink, 1.8);
    } else {
      fill(s, circle(x, y, 5), cord.color.with_alpha(strength * 0.35f));
    }
    if (knot.dibujado)
      stroke(s, diamond({x - 10, y - 3.2}, {x - 6.8, y}, {x - 10, y + 3.2}, {x - 13.2, y}), ink, 1.2);
    const bool knot_selected = snap.selected == knot.id;
    if (knot_selected) stroke(s, circle(x, y, 9), p[15], 1.8);
    if (knot_selected || selected) {
      text(s, ts, knot.etiqueta, p[9].with_alpha(clamp01(strength + 0.2f)), x + 10, y - 6, 10.0f);
    }
  }
}

// The cords and their knots as assistive technology sees them: each cord by its
// header band (activating it clicks there), its knots inside by their hit circles.
std::vector<quorbel_compositor::semantics::AccessiblePart> canvas_parts(const CanvasSnapshot& snap) {
  using quorbel_compositor::Role;
  using quorbel_compositor::semantics::AccessiblePart;
  std::vector<AccessiblePart> cords;
  cords.reserve(snap.cords.size());
  for (const auto& cord : snap.cords) {
    AccessiblePart part{Role::List, cord.nombre, cord.x - cuerdas::HEADER_HALF_WIDTH, cuerdas::HEADER_TOP,
                        2 * cuerdas::HEADER_HALF_WIDTH, cuerdas::HEADER_BOTTOM - cuerdas::HEADER_TOP, {}};
    part.parts.reserve(cord.nudos.size());
    for (const auto& knot : cord.nudos) {
      part.parts.push_back({Role::ListItem, knot.etiqueta, cord.x - cuerdas::KNOT_HIT_RADIUS,
                            knot.y - cuerdas::KNOT_HIT_RADIUS, 2 * cuerdas::KNOT_HIT_RADIUS,
                            2 * cuerdas::KNOT_HIT_RADIUS, {}});
    }
    cords.push_back(std::move(part));
  }
  return cords;
}

}  // namespace

namespace {

// Whether the resonance panel is shown over the canvas.
bool resonance_shown(const Model& model) {
  return model.resonancia && model.store.get(model.resonancia->nota);
}

}  // namespace

CanvasSnapshot CanvasSnapshot::of(const Model& model, std::uint64_t now) {
  return {model.selected,
          model.selected_cuerda,
          cuerdas::layout_cuerdas(model, model.canvas_size.height, now),
          model.theme.palette,
          model.store.cuerdas().empty(),
          resonance_shown(model)};
}

void paint_canvas(scene::Scene& s, quorbel_text::Typesetter& ts, const CanvasSnapshot& snap,
                  const quorbel_layout::Rect& rect) {
  const double x0 = rect.x;
  const double y0 = rect.y;
  const float w = rect.w;
  const float h = rect.h;
  if (!(w > 0) || !(h > 0)) return;
  const auto& p = snap.palette;
  stroke(s, segment(x0, y0 + cuerdas::RULE_Y, x0 + w, y0 + cuerdas::RULE_Y), p[10].with_alpha(0.45f), 3);
  if (snap.no_cords) {
    if (snap.hint_covered) return;
    text(s, ts, EMPTY_HINT, p[10].with_alpha(0.8f), x0 + w * 0.5 - 240, y0 + h * 0.42, 13.0f);
    return;
  }
  for (const auto& cord : snap.cords) {
    if (cord.x < -VISIBLE_MARGIN || cord.x > w + VISIBLE_MARGIN) continue;
    paint_cord(s, ts, snap, cord, x0, y0);
  }
}

namespace {

// A cord's shade drifts by a 255th of its range in about seven hours at the
// most. A kept canvas is shaded again once some cord's shade has drifted by this
// much, an eighth of a pixel's level at most; until then no frame redoes the
// columns, repaints the canvas or rasters it again just because a second passed.
constexpr float SHADE_DRIFT = 1.0f / 2048;

bool shades_hold(const CanvasSnapshot& snapshot, std::uint64_t now) {
  return std::all_of(snapshot.cords.begin(), snapshot.cords.end(), [now](const cuerdas::CuerdaVis& cord) {
    return std::abs(cuerdas::alfa_at(cord.actividad, now) - cord.alfa) < SHADE_DRIFT;
  });
}

// The snapshot's columns, each with its shade at `now`.
std::shared_ptr<const CanvasSnapshot> shaded(const CanvasSnapshot& snapshot, std::uint64_t now) {
  auto out = std::make_shared<CanvasSnapshot>(snapshot);
  for (auto& cord : out->cords) cord.alfa = cuerdas::alfa_at(cord.actividad, now);
  return out;
}

// The painter's snapshot and the canvas's accessible parts: the last frame's
// while the store, the selection, the palette and the canvas's height and
// scroll are the same, shaded again at `now` when a cord has faded since.
const KeptCanvas& kept_canvas(const Model& model, ViewMemo& memo, std::uint64_t now) {
  if (memo.canvas) {
    KeptCanvas& kept = *memo.canvas;
    if (kept.revision == model.store.revision() && kept.height == model.canvas_size.height &&
        kept.scroll == model.canvas_scroll && kept.selected == model.selected &&
        kept.selected_cuerda == model.selected_cuerda && kept.palette == model.theme.palette &&
        kept.hint_covered == resonance_shown(model)) {
      if (!shades_hold(*kept.snapshot, now)) {
        kept.snapshot = shaded(*kept.snapshot, now);
        ++memo.builds.shades;
      }
      return kept;
    }
  }
  auto snapshot = std::make_shared<const CanvasSnapshot>(CanvasSnapshot::of(model, now));
  auto parts = canvas_parts(*snapshot);
  KeptCanvas& made = memo.canvas.emplace(KeptCanvas{model.store.revision(), model.canvas_size.height,
                                                    model.canvas_scroll, model.selected, model.selected_cuerda,
                                                    model.theme.palette, snapshot->hint_covered,
                                                    std::move(snapshot), std::move(parts)});
  ++memo.builds.canvas;
  return made;
}

}  // namespace

View cuerdas_panel(const Model& model, ViewTables& tables, std::vector<View> overlays, const env::Clock& clock) {
  const KeptCanvas& kept = kept_canvas(model, tables.memo(), estado::now_secs(clock));
  auto snapshot = kept.snapshot;
  View canvas =
      View()
          .style([](layout::Style& s) {
            s.size = {pct(1), pct(1)};
          })
          .background(colour(model, 2))
          .paint_with([snapshot](scene::Scene& s, quorbel_text::Typesetter& ts,
                                 const quorbel_layout::Rect& rect) { paint_canvas(s, ts, *snapshot, rect); })
          .on_scroll([](float, float dy) { return Msg{msg::CanvasScroll{dy * WHEEL_STEP}}; })
          .draggable([](bool ended, float dx, float) -> std::optional<Msg> {
            if (ended) return std::nullopt;
            return msg::CanvasScroll{-dx};
          })
          .on_click_at([](float x, float y, float w, float h) {
            return Msg{msg::CanvasClick{x, y, w, h}};
          })
          .accessible_parts(kept.parts)
          .children(std::move(overlays));
  return View()
      .style([](layout::Style& s) {
        grows(s);
        s.size.height = pct(1);
        pad(s, CANVAS_PAD, CANVAS_PAD, CANVAS_PAD, CANVAS_PAD);
      })
      .background(colour(model, 1))
      .children(std::move(canvas));
}

namespace {

// A column `width` wide floating 8 from the top, the bottom and one side of the canvas.
View side_frame(bool right, float width, View content) {
  return View()
      .style([&](layout::Style& s) {
        absolute(s);
        (right ? s.inset.right : s.inset.left) = Inset::length(SIDE_MARGIN);
        s.inset.top = Inset::length(SIDE_MARGIN);
        s.inset.bottom = Inset::length(SIDE_MARGIN);
        s.size.width = px(width);
        column(s);
      })
      .children(std::move(content));
}

}  // namespace

View overlay_left(View content, float width) {
  return side_frame(false, width, std::move(content));
}

View overlay_right(const Model& model, View content, float width) {
  const Palette& palette = model.theme.palette;
  View bar = View()
                 .style([](layout::Style& s) {
                   s.size = {pct(1), px(28)};
                   s.flex_shrink = 0;
                   pad(s, 6, 6, 2, 2);
                   centre_items(s);
                   s.justify_content = layout::JustifyContent::FlexEnd;
                 })
                 .background(palette[2])
                 .children(button(model, key(TabButton::CloseEditor), "× cerrar", palette[5], palette[10],
                                  msg::CommitAndClose{}));
  View frame = View()
                   .style([](layout::Style& s) {
                     s.size = {pct(1), pct(1)};
                     column(s);
                   })
                   .background(palette[1])
                   .children(std::move(bar), std::move(content));
  return side_frame(true, width, std::move(frame));
}

}  // namespace vormo_app::panels
