// The editor-state operations that rest on the geometry: the row layout, soft
// wrap, the pointer, and scrolling by pixels.

#include <algorithm>

#include "saturate.hpp"
#include "text-editor/state.hpp"

namespace quorbel_widget_text_editor::state {
namespace core = quorbel_widget_text_editor_core;
using geometria::Disposicion;
using geometria::MetricasEditor;
using geometria::Viewport;

namespace {

// Both values are used as divisors, so these floors keep zero, negative or tiny metrics from
// giving infinite or huge rows and columns.
constexpr float MIN_ROW_HEIGHT = 0.1f;
constexpr float MIN_ADVANCE = 0.01f;

// The test is written so that a NaN height fails it and takes the floor too.
float row_height(const MetricasEditor& m) {
  return m.line_height > MIN_ROW_HEIGHT ? m.line_height : MIN_ROW_HEIGHT;
}
float advance(const MetricasEditor& m) {
  return m.char_advance > MIN_ADVANCE ? m.char_advance : MIN_ADVANCE;
}

// A NaN also becomes zero here, since it fails the comparison.
float not_negative(float v) {
  return v > 0.0f ? v : 0.0f;
}

}  // namespace

// Builds a new layout from the wrap map and folds held now; it does not refresh the map, so
// callers that know the width run preparar_ajuste first. The line count is set before con_ajuste,
// which rejects a map built for another count.
Disposicion EditorState::disposicion(const MetricasEditor& metricas) const {
  Disposicion layout;
  layout.lineas = line_count();
  layout.alto_fila = row_height(metricas);
  layout.con_ajuste(mapa_ajuste);
  if (!plegados.empty()) {
    std::vector<geometria::LineRange> hidden;
    const core::plegado::BufferLines lines(buffer);
    for (std::size_t header : plegados) {
      const auto fold = core::plegado::plegable_desde(header, lines);
      if (fold && fold->first < fold->last) hidden.push_back({fold->first + 1, fold->last});
    }
    layout.con_pliegues(std::move(hidden));
  }
  return layout;
}

void EditorState::preparar_ajuste(float width, const MetricasEditor& metricas) {
  if (!ajuste) return;
  desplazamiento_x = 0.0f;  // wrapped text never scrolls sideways
  const auto columns = geometria::ancho_ajuste_cols(width, metricas);
  // With no room for text the previous map and key are kept.
  if (!columns) return;
  // An edit changes the revision, so a map built from older text is not reused.
  const ClaveAjuste key{*columns, revision, line_count()};
  if (clave_ajuste == key) return;
  auto map = geometria::MapaAjuste::construir(*columns, key.lineas, buffer.line_lens(), buffer);
  mapa_ajuste = map ? std::make_shared<const geometria::MapaAjuste>(std::move(*map)) : nullptr;
  // Stored even when no line needs wrapping and the map is null, so the lines are not measured
  // again until the key changes.
  clave_ajuste = key;
}

// Turning wrap on only sets the flag; the map is built by the next preparar_ajuste, which knows
// the width.
void EditorState::set_ajuste(bool on) {
  if (ajuste == on) return;
  ajuste = on;
  if (!on) {
    mapa_ajuste.reset();
    clave_ajuste.reset();
  }
}

bool EditorState::alternar_ajuste() {
  set_ajuste(!ajuste);
  return ajuste;
}

Pos EditorState::pos_en(const Viewport& viewport, float x, float y) const {
  const geometria::Monoespaciada medidor(advance(viewport.metricas));
  return viewport.pos_en(disposicion(viewport.metricas), *this, medidor, x, y);
}

void EditorState::click_en(const Viewport& viewport, float x, float y) {
  click_en_at(viewport, x, y, now());
}

void EditorState::click_en_at(const Viewport& viewport, float x, float y, Instant at) {
  // The wrap must match this viewport's width before the point is turned into a position.
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const Pos p = pos_en(viewport, x, y);
  register_click_at(p.line, p.col, at);
  caret_shown = true;
}

void EditorState::arrastrar_a(const Viewport& viewport, float x, float y) {
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const Pos p = pos_en(viewport, x, y);
  extend_selection_to(p.line, p.col);
  caret_shown = true;
}

// Here x and y are the press point, the same through one drag, while dx and dy are the movement
// since the last call and are summed in drag.
void EditorState::pointer_drag(const MetricasEditor& metricas, float x, float y, float dx, float dy) {
  const float lh = row_height(metricas);
  const float adv = advance(metricas);
  auto line_at = [&](float py) {
    return detail::add_saturating(detail::to_index(not_negative(py - geometria::TEXT_TOP) / lh),
                                  primera_fila);
  };
  auto col_at = [&](float px) {
    // Adding a half picks the nearest gap between characters: 2.4 cells give column 2, 2.5 give
    // column 3.
    return detail::to_index(not_negative(px - geometria::TEXT_LEFT) / adv + 0.5f);
  };

  // A different press point means a new drag, so the anchor is placed again and the sums restart
  // at zero.
  if (!drag || drag->x != x || drag->y != y) {
    cursor.set_caret(buffer, line_at(y), col_at(x));
    if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
    drag = geometria::PointerDrag{x, y, 0.0f, 0.0f};
  }
  drag->dx += dx;
  drag->dy += dy;
  // The press position anchors the selection.
  extend_selection_to(line_at(y + drag->dy), col_at(x + drag->dx));
  caret_shown = true;
}

// The scroll starts from the viewport's own offset, not from the state's, so the caller has to
// fill that in; the result is written back to the state.
void EditorState::desplazar_px(const Viewport& viewport, float dy) {
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const geometria::Desplazamiento d = viewport.desplazar_y(disposicion(viewport.metricas), dy);
  primera_fila = d.fila;
  desplazamiento_y = d.offset_y;
  desplazamiento_x = d.x;
}

void EditorState::asegurar_caret_visible(const Viewport& viewport) {
  preparar_ajuste(viewport.ancho, viewport.metricas);
  const Disposicion layout = disposicion(viewport.metricas);
  const geometria::Desplazamiento d =
      viewport.asegurar_fila_visible(layout, layout.fila_de_pos(cursor.line, cursor.col));
  primera_fila = d.fila;
  desplazamiento_y = d.offset_y;
  desplazamiento_x = d.x;
}

}  // namespace quorbel_widget_text_editor::state
