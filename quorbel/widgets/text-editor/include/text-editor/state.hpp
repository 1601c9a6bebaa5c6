#pragma once
// The whole state of one multi-cursor text editor: a plain value its host owns.
//
// Sections: options and records; construction, text and cursors; editing and
// moving at every cursor; clicks; guard lines; folds; find and replace;
// diagnostics and highlighting; scrolling by lines; keys and input methods;
// geometry (rows, soft wrap, pointer, scrolling by pixels).
//
// Positions count characters and are clamped wherever they are read, so a
// cursor may hold a position past the end of its line after an edit
// elsewhere; nothing here fails. `revision` counts changes of the text and
// keys the highlight cache and the wrap map. The key and input-method entry
// points bump it whenever they report `KeyResult::Changed`; the operations
// that only apply edits (`apply_edit_all` and its kin) leave that to their caller.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "scene/color.hpp"
#include "text-editor-core/buffer.hpp"
#include "text-editor-core/clipboard.hpp"
#include "text-editor-core/cursor.hpp"
#include "text-editor-core/diagnostics.hpp"
#include "text-editor-core/find.hpp"
#include "text-editor-core/highlight.hpp"
#include "text-editor-core/ops.hpp"
#include "text-editor-core/plegado.hpp"
#include "text-editor-core/pos.hpp"
#include "text-editor-core/undo.hpp"
#include "text-editor/geometria.hpp"

namespace quorbel_widget_text_editor::state {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::clipboard::Clipboard;
using quorbel_widget_text_editor_core::cursor::Cursor;
using quorbel_widget_text_editor_core::cursor::Extend;
using quorbel_widget_text_editor_core::diagnostics::Diagnostic;
using quorbel_widget_text_editor_core::find::FindQuery;
using quorbel_widget_text_editor_core::highlight::InputEdit;
using quorbel_widget_text_editor_core::highlight::Language;
using quorbel_widget_text_editor_core::highlight::LineSpans;
using quorbel_widget_text_editor_core::ops::EditDelta;
using quorbel_widget_text_editor_core::plegado::Plegable;
using quorbel_widget_text_editor_core::undo::Coalesce;
using quorbel_widget_text_editor_core::undo::UndoStack;
using Instant = std::chrono::steady_clock::time_point;

// ---- options and records -------------------------------------------------------

struct EditorOptions {
  std::string comment_prefix = "//";  // line-comment marker for Ctrl+/
  std::size_t indent_width = 2;       // spaces in one indentation unit
  std::size_t page_lines = 12;        // lines moved by PageUp and PageDown
  bool use_spaces = true;             // indent with spaces, else one TAB
  bool single_line = false;           // never insert a line break
  bool paste_keeps_breaks = false;    // single line: a pasted break stays, as one LF
  bool auto_pairs = true;             // typing an opener inserts its partner

  bool operator==(const EditorOptions&) const = default;
};

// An input-method composition being typed: shown by the host, never in the buffer.
struct Preedit {
  std::optional<std::pair<std::size_t, std::size_t>> cursor;  // caret or selection inside `text`
  std::string text;

  bool operator==(const Preedit&) const = default;
};

struct HighlightCache {
  std::vector<LineSpans> spans;  // one list per line
  std::uint64_t revision = 0;
  Language language = Language::Text;
};

// What the wrap map was built for.
struct ClaveAjuste {
  std::size_t ancho = 0;  // columns
  std::uint64_t revision = 0;
  std::size_t lineas = 0;

  bool operator==(const ClaveAjuste&) const = default;
};

// The result of a key or input-method event.
enum class KeyResult : std::uint8_t {
  Changed = 0,    // the text changed and `revision` was bumped
  Handled = 1,    // handled without a change of the text
  Unhandled = 2,  // the state is as it was; the host may route the event elsewhere
};

// The edit operations `apply_edit_all` runs at every cursor.
enum class EditOp : std::uint8_t {
  DeleteBackward,
  DeleteForward,
  DeleteWordBackward,
  DeleteWordForward,
  InsertNewlineAutoIndent,
  IndentOrInsertTab,
  Dedent,
  ToggleLineComment,
  DuplicateLine,
  MoveLineUp,
  MoveLineDown,
};

// The cursor moves `apply_move_all` runs at every cursor.
enum class Move : std::uint8_t {
  Left,
  Right,
  Up,
  Down,
  WordLeft,
  WordRight,
  Home,
  End,
  DocStart,
  DocEnd,
  PageUp,
  PageDown,
};

enum class RowEdge : bool { Start, End };

class EditorState {
 public:
  // ---- construction, text and cursors ------------------------------------------

  EditorState() = default;
  static EditorState with_options(EditorOptions options);

  std::string text() const { return buffer.text(); }
  bool is_empty() const { return buffer.is_empty(); }
  std::size_t line_count() const { return buffer.len_lines(); }
  // The line with its break; none past the last line.
  std::optional<std::string> linea_o_nada(std::size_t line) const;
  bool has_selection() const { return cursor.has_selection(); }
  // The primary cursor's selected text; none without a non-empty selection.
  std::optional<std::string> selected_text() const;
  // The primary cursor, then the extra cursors in the order they were added.
  std::vector<Cursor> all_cursors() const;

  // Replaces the whole text (another document): the caret goes to the end; extra
  // cursors, folds, guard lines, line backgrounds, the composition and the undo
  // history go; the parse trees are dropped.
  void set_text(std::string_view text);
  // A plain primary caret at the clamped position, snapped off guard lines.
  void set_caret_at(std::size_t line, std::size_t col);
  // Moves the primary caret there, keeping (or making) the anchor. No guard snapping.
  void extend_selection_to(std::size_t line, std::size_t col);
  void select_all();
  void select_word_at(std::size_t line, std::size_t col);
  void select_paragraph_at(std::size_t line, std::size_t col);
  // A further caret at the clamped position, unless one is already there.
  void add_cursor_at(std::size_t line, std::size_t col);

  // ---- editing and moving at every cursor ----------------------------------------
  //
  // Cursors are edited from the highest caret offset down, each edit one undo
  // step and one recorded input edit; every other cursor is shifted by the
  // edit's effect, so each keeps its place in the text. They end deduplicated.

  // True when at least one cursor produced an edit.
  bool apply_edit_all(EditOp op);
  // Replaces every cursor's selection with `text`.
  void apply_edit_all_co(std::string_view text, Coalesce coalesce);
  void apply_move_all(Move move, Extend extend);
  // Drops every extra cursor whose caret equals the primary's or an earlier one's.
  void dedupe_cursors();
  // Records an edit made outside the multi-cursor path; bumps `revision`.
  void registrar_edicion(const EditDelta& delta);

  // ---- clicks ----------------------------------------------------------------------

  // Counts a click at the clock's current instant.
  void register_click(std::size_t line, std::size_t col);
  // A click within 450 ms of the last, on its line and within one column of it,
  // continues the series: caret, word, paragraph, caret again.
  void register_click_at(std::size_t line, std::size_t col, Instant now);
  // The clock of `register_click` and `click_en`; null is the system clock.
  void set_clock(std::shared_ptr<const env::Clock> clock) { clock_ = std::move(clock); }

  // ---- guard lines (read-only lines) -------------------------------------------

  void set_guard_lines(std::vector<std::size_t> lines);
  bool is_guard_line(std::size_t line) const;
  void snap_off_guards(std::int32_t direction);

  // ---- folds -----------------------------------------------------------------------

  std::vector<Plegable> plegables() const;
  std::optional<Plegable> plegable_en_linea(std::size_t line) const;
  bool hay_plegable_en(std::size_t line) const;
  bool esta_plegado(std::size_t line) const;
  // Collapses the fold starting at the line, or expands it; false when none starts there.
  bool alternar_pliegue(std::size_t line);
  // Collapses the outermost folds.
  void plegar_todo();
  // Expands every fold hiding the line.
  void revelar(std::size_t line);
  void revelar_caret();
  // Moves a primary caret hidden by a fold onto the fold's header line.
  void rescatar_caret();
  // (first hidden line, last hidden line) of every collapsed fold.
  std::vector<std::pair<std::size_t, std::size_t>> tramos_plegados() const;
  // The innermost `max` header lines enclosing the line, outermost first.
  std::vector<std::size_t> lineas_pegajosas(std::size_t line, std::size_t max) const;

  // ---- find and replace ------------------------------------------------------------

  bool reemplazar_siguiente(const FindQuery& query, std::string_view replacement);
  // The number of matches replaced, as one undo step.
  std::size_t reemplazar_todo(const FindQuery& query, std::string_view replacement);

  // ---- diagnostics and highlighting --------------------------------------------

  void set_diagnostics(std::vector<Diagnostic> list) { diagnostics = std::move(list); }
  // One span list per line; none at all for Text. Highlights at most once per
  // revision and language; every span lies within its line.
  std::vector<LineSpans> highlighted_spans(Language language) const;
  // Edits not yet handed to the highlighter.
  const std::vector<InputEdit>& pending_edits() const { return pending_edits_; }
  const std::optional<HighlightCache>& highlight_cache() const { return highlight_cache_; }

  // ---- scrolling by lines ----------------------------------------------------------

  // Scrolls so the primary caret's line is one of the `lines` visible ones.
  void ensure_caret_visible(std::size_t lines);
  void scroll_by(std::int32_t lines);

  // ---- keys and input methods --------------------------------------------------

  KeyResult apply_key_with_clipboard(const quorbel_entrada::KeyEvent& key, Clipboard& clipboard);
  // As above with no clipboard: copy stores nothing, cut removes nothing, paste finds nothing.
  KeyResult apply_key(const quorbel_entrada::KeyEvent& key);
  KeyResult apply_ime_event(const quorbel_entrada::ImeEvent& event);
  // Inserts the two characters at the primary caret, which ends between them.
  void insert_pair(char32_t open, char32_t close);
  // Start or end of the visual row at every cursor; false, doing nothing, without soft wrap.
  bool borde_de_renglon(RowEdge edge, Extend extend);
  // `delta` visual rows up (negative) or down at every cursor; false without soft wrap.
  bool mover_renglones(std::int64_t delta, Extend extend);

  // ---- geometry ----------------------------------------------------------------------

  geometria::Disposicion disposicion(const geometria::MetricasEditor& metricas) const;
  // Rebuilds the wrap map for a text area `width` pixels wide when soft wrap is on
  // and the width in columns, the revision or the line count changed.
  void preparar_ajuste(float width, const geometria::MetricasEditor& metricas);
  void set_ajuste(bool on);
  bool alternar_ajuste();
  Pos pos_en(const geometria::Viewport& viewport, float x, float y) const;
  void click_en(const geometria::Viewport& viewport, float x, float y);
  void click_en_at(const geometria::Viewport& viewport, float x, float y, Instant now);
  // Extends the primary selection to the point.
  void arrastrar_a(const geometria::Viewport& viewport, float x, float y);
  // One step of a drag pressed at (x, y), moved by (dx, dy) since the last step;
  // maps pixels to lines directly, without folds or wrap.
  void pointer_drag(const geometria::MetricasEditor& metricas, float x, float y, float dx, float dy);
  void desplazar_px(const geometria::Viewport& viewport, float dy);
  void asegurar_caret_visible(const geometria::Viewport& viewport);

  // ---- fields ------------------------------------------------------------------------

  Buffer buffer;
  Cursor cursor;
  std::vector<Cursor> extra_cursors;
  std::optional<Preedit> preedit;
  UndoStack undo;
  EditorOptions options;
  std::uint64_t revision = 0;
  bool caret_shown = true;               // the host draws carets only while set; nothing clears it
  std::vector<std::size_t> guard_lines;  // sorted, no repeats
  std::vector<std::optional<scene::Color>> line_backgrounds;  // indexed by line, filled by the host
  std::vector<Diagnostic> diagnostics;
  std::vector<std::size_t> plegados;  // header lines of collapsed folds, sorted
  bool ajuste = false;                // soft wrap
  std::shared_ptr<const geometria::MapaAjuste> mapa_ajuste;
  std::optional<ClaveAjuste> clave_ajuste;
  std::size_t primera_fila = 0;  // first visible line; with folds or wrap, row
  float desplazamiento_y = 0.0f;
  float desplazamiento_x = 0.0f;
  std::optional<Instant> last_click_at;
  Pos last_click_pos;
  std::uint32_t click_count = 0;
  std::optional<geometria::PointerDrag> drag;

 private:
  class Edits;
  friend class Edits;

  KeyResult dispatch_key(const quorbel_entrada::KeyEvent& key, Clipboard& clipboard);
  KeyResult named_key(quorbel_entrada::NamedKeyCode code, const quorbel_entrada::KeyEvent& key);
  KeyResult ctrl_key(const quorbel_entrada::KeyEvent& key, Clipboard& clipboard);
  KeyResult insert_text(const std::optional<std::string>& text);
  KeyResult edit_result(EditOp op);
  KeyResult undo_step(bool redo);
  KeyResult replace_at_primary(std::string_view text);
  Instant now() const;

  // Recorded input edits and the spans of the last highlight; `highlighted_spans`
  // updates them on a state held read-only.
  mutable std::vector<InputEdit> pending_edits_;
  mutable std::optional<HighlightCache> highlight_cache_;
  mutable quorbel_widget_text_editor_core::highlight::SyntaxTrees syntax_trees_;
  std::shared_ptr<const env::Clock> clock_;
};

// The input edit of a delta starting at byte `b`, which lies on line `r` at byte column `c`.
InputEdit compute_input_edit(std::size_t b, std::size_t r, std::size_t c, const EditDelta& delta);

// Moves a cursor on a guard line to the nearest line that is not one, trying
// the direction's side first (below for 0); stays when every line is a guard.
void snap_cursor_off_guard(Cursor& cursor, const Buffer& buffer, const std::vector<std::size_t>& guard_lines,
                           std::int32_t direction);

// The per-cursor work of `borde_de_renglon` and `mover_renglones`.
void borde_de_un_renglon(const geometria::Disposicion& layout, const Buffer& buffer, Cursor& cursor,
                         RowEdge edge, Extend extend);
void mover_un_renglon(const geometria::Disposicion& layout, const Buffer& buffer, Cursor& cursor,
                      std::int64_t delta, Extend extend);

}  // namespace quorbel_widget_text_editor::state
