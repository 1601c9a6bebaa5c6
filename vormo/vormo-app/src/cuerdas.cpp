/*
 * Lays out the cords as vertical columns of knots, heaviest first, and finds what lies under a
 * point. The weights and dates come from the store, the position from a cord's rank and the canvas
 * scroll. `pick` runs the same layout again instead of keeping the drawn one, so it must get the
 * height used for drawing or its knots will not match those on screen.
 */
#include "vormo_app/cuerdas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "unicode/unicode.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/visible_text.hpp"
#include "vormo_gravity/gravity.hpp"

namespace vormo_app::cuerdas {
namespace {

using modelo::Model;

// What is needed to rank a cord before its notes are fetched. `masa` decides the order and later
// the line's thickness; `last_activity` decides its opacity.
struct Entry {
  std::uint64_t id = 0;
  std::size_t n = 0;
  std::uint64_t last_activity = 0;
  float masa = 0.0f;
};

// Every cord with its weight and last activity, as the store keeps them: no
// walk over every note.
std::vector<Entry> entries_of(const Model& model) {
  std::vector<Entry> entries;
  entries.reserve(model.store.cuerdas().size());
  for (const auto& [id, cuerda] : model.store.cuerdas()) {
    const std::size_t n = model.store.nudos_count(id);
    // A cord without notes has no newest note, so its own creation time counts as its last
    // activity.
    entries.push_back(Entry{id, n, model.store.newest_nudo_created(id).value_or(cuerda.creada),
                            vormo_gravity::masa_cuerda(n)});
  }
  // Heavier first; equal masses (or ones that do not compare) keep id order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.masa > b.masa) return true;
    if (a.masa < b.masa) return false;
    return a.id < b.id;
  });
  return entries;
}

// Spreads n knots over n - 1 gaps, then clamps the gap. Fewer than two knots return early, which
// avoids a division by zero. With many knots the minimum wins and the column runs past the bottom
// margin.
float knot_spacing(std::size_t n, float height) {
  if (n < 2) return MAX_KNOT_SPACING;
  const float spacing = (height - FIRST_KNOT_Y - BOTTOM_MARGIN) / static_cast<float>(n - 1);
  return std::min(std::max(spacing, MIN_KNOT_SPACING), MAX_KNOT_SPACING);
}

[[noreturn]] void listed_cord_missing() {
  std::fprintf(stderr, "vormo-app: recién listada\n");
  std::abort();
}

CuerdaVis column_of(const Model& model, const Entry& entry, std::size_t k, float height, std::uint64_t now) {
  const auto* cuerda = model.store.cuerda(entry.id);
  // The entry was taken from this same store during this layout, so a missing cord means the store
  // contradicts itself, and the program stops.
  if (!cuerda) listed_cord_missing();
  auto notes = model.store.nudos_de(entry.id);
  if (cuerda->tejido) {
    // The woven note hangs at the bottom.
    std::stable_partition(notes.begin(), notes.end(),
                          [&](const vormo_core::note::Note* note) { return note->id != *cuerda->tejido; });
  }
  CuerdaVis vis;
  const float spacing = knot_spacing(notes.size(), height);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto* note = notes[i];
    vis.nudos.push_back(NudoVis{visible_text(short_label(note->title)), note->id,
                                FIRST_KNOT_Y + static_cast<float>(i) * spacing, cuerda->tejido == note->id,
                                note->dibujado(), static_cast<std::uint8_t>(note->estado)});
  }
  vis.nombre = cuerda->nombre;
  vis.id = entry.id;
  // Columns move left as the scroll grows; k is the rank by weight, so a cord changes place when
  // its rank does.
  vis.x = FIRST_COLUMN_X + COLUMN_PITCH * static_cast<float>(k) - model.canvas_scroll;
  vis.grosor = 1.4f + 1.5f * entry.masa;
  vis.alfa = alfa_at(entry.last_activity, now);
  vis.actividad = entry.last_activity;
  // The hue depends on the id and not on the rank, so a cord keeps its colour when the order
  // changes.
  vis.color = rotate_hue(model.theme.palette[15], std::fmod(static_cast<float>(entry.id) * HUE_STEP, 1.0f));
  return vis;
}

}  // namespace

std::vector<CuerdaVis> layout_cuerdas(const Model& model, float height, std::uint64_t now) {
  std::vector<CuerdaVis> columns;
  const auto entries = entries_of(model);
  columns.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) columns.push_back(column_of(model, entries[k], k, height, now));
  return columns;
}

float alfa_at(std::uint64_t actividad, std::uint64_t now) {
  // Freshness 0 gives 0.45 and freshness 1 gives 1.0, so an old cord fades but remains visible.
  return 0.45f + 0.55f * vormo_gravity::frescura(actividad, now, FRESHNESS_HALF_LIFE);
}

// Knots of every column are tried before any header, so a knot wins where both overlap. Among
// several hits the first in layout order wins, which favours the heavier cord. Comparing squared
// distances avoids a square root.
std::optional<CanvasHit> pick(const Model& model, float x, float y, float height, const env::Clock& clock) {
  const auto columns = layout_cuerdas(model, height, estado::now_secs(clock));
  constexpr float HIT = KNOT_HIT_RADIUS * KNOT_HIT_RADIUS;
  for (const auto& column : columns) {
    for (const auto& knot : column.nudos) {
      const float dx = x - column.x;
      const float dy = y - knot.y;
      if (dx * dx + dy * dy <= HIT) return canvas_hit::Nudo{knot.id, column.id};
    }
  }
  if (!(y > HEADER_TOP && y < HEADER_BOTTOM)) return std::nullopt;
  for (const auto& column : columns) {
    if (std::abs(x - column.x) < HEADER_HALF_WIDTH) return canvas_hit::Cuerda{column.id};
  }
  return std::nullopt;
}

// Cuts after LABEL_CHARS decoded characters, not bytes, so a multi-byte character is not split.
// The ellipsis comes on top of that limit and appears just when text was left out.
std::string short_label(std::string_view text) {
  const std::string_view source = unicode::trim_white_space(text).empty() ? "(sin título)" : text;
  std::size_t end = 0;
  std::size_t chars = 0;
  while (end < source.size() && chars < LABEL_CHARS) {
    (void)unicode::decode_next(source, end);
    ++chars;
  }
  std::string label(source.substr(0, end));
  if (end < source.size()) label += "…";
  return label;
}

// Converts to hue, saturation and value, turns the hue and converts back. Red (1, 0, 0) turned by
// a third has h = 0, so t = 1/3, hh = 2, c = 1 and q = 0; sector 2 sets green to 1, giving (0, 1,
// 0).
scene::Color rotate_hue(scene::Color color, float turn) {
  const float max = std::max({color.r, color.g, color.b});
  const float min = std::min({color.r, color.g, color.b});
  const float d = max - min;
  const float s = max > 0.0f ? d / max : 0.0f;
  const float v = max;
  float h = 0.0f;
  // A grey has no hue, and dividing by its near-zero spread would give nonsense; h stays 0.
  if (std::abs(d) >= 1e-6f) {
    if (max == color.r) {
      h = std::fmod((color.g - color.b) / d, 6.0f);
    } else if (max == color.g) {
      h = (color.b - color.r) / d + 2.0f;
    } else {
      h = (color.r - color.g) / d + 4.0f;
    }
  }
  float t = std::fmod(turn + h / 6.0f, 1.0f);
  // `fmod` keeps the sign of its input, so a negative hue such as -0.1 becomes 0.9.
  if (t < 0.0f) t += 1.0f;
  const float hh = 6.0f * t;
  const float c = s * v;
  const float q = c * (1.0f - std::abs(std::fmod(hh, 2.0f) - 1.0f));
  const float m = v - c;
  // H is in [0, 6]; 6 itself (a rounding of t up to 1) counts as sector 5.
  const int sector = std::isnan(hh) ? 0 : static_cast<int>(std::min(hh, 5.0f));
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  switch (sector) {
    case 0:
      r = c, g = q;
      break;
    case 1:
      r = q, g = c;
      break;
    case 2:
      g = c, b = q;
      break;
    case 3:
      g = q, b = c;
      break;
    case 4:
      r = q, b = c;
      break;
    default:
      r = c, b = q;
      break;
  }
  return {r + m, g + m, b + m, color.a};
}

}  // namespace vormo_app::cuerdas
