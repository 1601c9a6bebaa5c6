#pragma once
// The state of one single-line text field (and of the text area, area.hpp): an
// editor state with single-line options, plus the cells its view shares with
// it, the pointer mapping, horizontal scrolling and masking.
//
// The shared cells (box width, vertical scroll, metrics, activity) are
// reference-counted: copies of a state and the painter of its view see the same
// cells. Everything runs on the UI thread; no cell is touched by another.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "env/env.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "text-editor-core/clipboard.hpp"
#include "text-editor/state.hpp"
#include "text-input/measure.hpp"

namespace quorbel_widget_text_input {

using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor_core::clipboard::Clipboard;
using Instant = std::chrono::steady_clock::time_point;

// The events a text-field view produces. Positions are in the coordinates of the
// field's box, except a right click's, which is in screen coordinates.
namespace input_event {
struct Key {
  quorbel_entrada::KeyEvent key;
  bool operator==(const Key&) const = default;
};
struct Ime {
  quorbel_entrada::ImeEvent event;
  bool operator==(const Ime&) const = default;
};
struct Click {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Click&) const = default;
};
// One drag step: (x, y) is where the drag started, (dx, dy) the movement since the previous step.
struct Drag {
  float x = 0.0f;
  float y = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
  bool operator==(const Drag&) const = default;
};
struct Release {
  bool operator==(const Release&) const = default;
};
struct RightClick {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const RightClick&) const = default;
};
}  // namespace input_event

using TextInputEvent = std::variant<input_event::Key, input_event::Ime, input_event::Click, input_event::Drag,
                                    input_event::Release, input_event::RightClick>;

// A position of the text area: a line of the text split at LF only, and a column.
struct AreaPos {
  std::size_t line = 0;
  std::size_t col = 0;
  bool operator==(const AreaPos&) const = default;
};

class TextInputState {
 public:
  // An empty single-line field.
  TextInputState();
  // An empty field shown as bullets; it never puts its text on a clipboard and keeps no undo history.
  static TextInputState masked();
  // An empty multi-line field for the text area.
  static TextInputState multiline();
  // An empty single-line field that keeps the line breaks of a paste (shown as spaces).
  static TextInputState keeping_pasted_breaks();

  // ---- text ------------------------------------------------------------------------

  std::string text() const { return editor.text(); }
  // Replaces the whole text: caret at the end, no selection, undo history cleared.
  void set_text(std::string_view text) { editor.set_text(text); }
  void clear() { set_text({}); }
  bool is_empty() const { return editor.is_empty(); }
  void select_all() { editor.select_all(); }
  // Appends through `set_text` (caret at the end, undo history cleared).
  void push_str(std::string_view s);
  // Removes the last character through `set_text`; none, changing nothing, on an empty text.
  std::optional<char32_t> pop();
  // Replaces the selection (or inserts at the caret) with `s`, unfiltered, as one undoable edit.
  void insertar(std::string_view s);
  // Deletes a non-empty selection as one undoable edit; false, changing nothing, without one.
  bool borrar_seleccion();
  // The text as shown: one "•" per character when masked; a single-line field
  // shows each line break it holds as a space.
  std::string display_text() const;
  bool is_masked() const { return masked_; }

  // ---- events ----------------------------------------------------------------------

  // True when the event was consumed (text, caret or selection may have changed).
  bool handle(const TextInputEvent& event, Clipboard& clipboard);
  bool handle_at(const TextInputEvent& event, Clipboard& clipboard, Instant now);
  // Key handling without a clipboard.
  bool apply_key(const quorbel_entrada::KeyEvent& key);
  bool apply_key_with_clipboard(const quorbel_entrada::KeyEvent& key, Clipboard& clipboard);
  bool apply_ime(const quorbel_entrada::ImeEvent& event);
  // The clock of `handle`, also given to the editor state; null is the system clock.
  void set_clock(std::shared_ptr<const env::Clock> clock);

  // ---- pointer (x in the coordinates of the field's box) --------------------------

  // The character index under x, with the current scroll added.
  std::size_t col_at_x(float x) const;
  void pointer_click_at(float x, Instant now);
  void pointer_click(float x);
  // Extends the selection to the column under x.
  void pointer_drag(float x);
  // The horizontal scroll in pixels that keeps the caret in view, from the painted box width.
  float scroll_x(std::string_view display) const;

  // ---- metrics and activity --------------------------------------------------------

  Metricas metricas() const;
  // Stores the metrics unless they equal the stored ones.
  void set_metricas(const Metricas& m);
  void aplicar_metricas(const Metricas& m) { set_metricas(m); }
  // The time of the last activity, in the caller's monotonic milliseconds.
  std::uint64_t actividad_ms() const { return *actividad_; }
  void marcar_actividad(std::uint64_t ms) { *actividad_ = ms; }

  // ---- text area (area.cpp) --------------------------------------------------------
  //
  // Lines are the text split at LF only; every other break stays inside its line.

  bool handle_area(const TextInputEvent& event, Clipboard& clipboard);
  bool handle_area_at(const TextInputEvent& event, Clipboard& clipboard, Instant now);
  // The text position under a point of the box.
  AreaPos line_col_at(float x, float y) const;
  void set_caret_2d(float x, float y);
  void extend_sel_2d(float x, float y);
  void place_caret_2d(float x, float y);
  void place_caret_2d_at(float x, float y, Instant now);
  // One visual row up (dir -1) or down (+1), keeping the remembered x. Always true.
  bool move_vertical_visual(int dir, bool extend);
  // To the start or the end of the caret's visual row. Always true.
  bool move_horizontal_visual(bool to_end, bool extend);
  std::size_t vrow_del_caret() const;
  bool en_primer_renglon_visual() const;
  bool en_ultimo_renglon_visual() const;
  std::size_t renglones_visuales() const;
  // The rows `text` would take with this state's box width and metrics.
  std::size_t renglones_visuales_de(std::string_view text) const;
  // The width of "0" with the stored metrics.
  float ancho_caracter() const;
  // (characters of the only row when there is one row, else characters per row; characters per row).
  std::pair<std::size_t, std::size_t> avance_en_renglon() const;
  // Records the box width; anything not above 0 records 0.
  void fijar_ancho_caja(float w);

  // ---- fields ----------------------------------------------------------------------

  EditorState editor;
  std::optional<float> goal_x;  // the text area's remembered x for vertical moves
  // The width of the field's box as last painted; 0 until the first paint.
  std::shared_ptr<float> ancho_caja = std::make_shared<float>(0.0f);
  std::shared_ptr<float> scroll_y = std::make_shared<float>(0.0f);  // the text area's vertical scroll
  float drag_x = 0.0f;  // where the current drag has reached, in box coordinates
  float drag_y = 0.0f;  // the text area's drag keeps both coordinates
  bool dragging = false;

 private:
  class MetricasCell;

  explicit TextInputState(bool single_line);

  Instant now() const;
  // The text area's width for wrapping: the box less the side paddings; 0 while unknown.
  float area_width() const;
  AreaPos caret_area() const;
  // Moves the caret to an area position, extending the selection or dropping it.
  void move_caret_to(AreaPos p, bool extend);

  std::shared_ptr<MetricasCell> metricas_;
  std::shared_ptr<std::uint64_t> actividad_ = std::make_shared<std::uint64_t>(0);
  std::shared_ptr<const env::Clock> clock_;
  bool masked_ = false;
};

// 1 when the field is focused or holds text, 0 when it rests empty: where a floating placeholder sits.
float float_target(bool focused, const TextInputState& state);

}  // namespace quorbel_widget_text_input
