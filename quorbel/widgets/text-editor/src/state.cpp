// The editor state: construction, cursors, edits at every cursor, clicks,
// guard lines, folds, find and replace, highlighting and line scrolling.
// Keys are in keys.cpp, geometry in state_geometria.cpp.

#include "text-editor/state.hpp"

#include <algorithm>
#include <cstdlib>

#include "edits.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor::state {
namespace core = quorbel_widget_text_editor_core;
namespace highlight = core::highlight;

namespace {

constexpr auto CLICK_SERIES = std::chrono::milliseconds(450);
constexpr std::size_t STICKY_REACH = 2000;
constexpr std::size_t MAX_PENDING_EDITS = 4096;

std::size_t last_line(const Buffer& buf) {
  return buf.len_lines() - 1;
}

// (line feeds, bytes after the last one) of a text.
std::pair<std::size_t, std::size_t> line_feeds(std::string_view t) {
  const std::size_t n = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
  const std::size_t last = t.rfind('\n');
  return {n, last == std::string_view::npos ? t.size() : t.size() - last - 1};
}

// A line feed starts the column again, so c counts just for a text without one: from row 3, column
// 5, "abc" ends at (3, 8) and "ab\ncd" at (4, 2).
highlight::Point end_point(std::size_t r, std::size_t c, std::string_view t) {
  const auto [feeds, tail] = line_feeds(t);
  return feeds > 0 ? highlight::Point{r + feeds, tail} : highlight::Point{r, c + t.size()};
}

std::optional<EditDelta> run_op(EditOp op, const EditorOptions& o, Buffer& b, Cursor& c) {
  namespace ops = core::ops;
  const auto with = o.use_spaces ? ops::IndentWith::Spaces : ops::IndentWith::Tabs;
  switch (op) {
    case EditOp::DeleteBackward:
      return ops::delete_backward(b, c);
    case EditOp::DeleteForward:
      return ops::delete_forward(b, c);
    case EditOp::DeleteWordBackward:
      return ops::delete_word_backward(b, c);
    case EditOp::DeleteWordForward:
      return ops::delete_word_forward(b, c);
    case EditOp::InsertNewlineAutoIndent:
      return ops::insert_newline_auto_indent(b, c);
    case EditOp::IndentOrInsertTab:
      return ops::indent_or_insert_tab(b, c, with, o.indent_width);
    case EditOp::Dedent:
      return ops::dedent(b, c, with, o.indent_width);
    case EditOp::ToggleLineComment:
      return ops::toggle_line_comment(b, c, o.comment_prefix);
    case EditOp::DuplicateLine:
      return ops::duplicate_line(b, c);
    case EditOp::MoveLineUp:
      return ops::move_line_up(b, c);
    case EditOp::MoveLineDown:
      return ops::move_line_down(b, c);
  }
  return std::nullopt;
}

void run_move(Move move, std::size_t page, const Buffer& b, Cursor& c, Extend e) {
  switch (move) {
    case Move::Left:
      return c.move_left(b, e);
    case Move::Right:
      return c.move_right(b, e);
    case Move::Up:
      return c.move_up(b, e);
    case Move::Down:
      return c.move_down(b, e);
    case Move::WordLeft:
      return c.move_word_left(b, e);
    case Move::WordRight:
      return c.move_word_right(b, e);
    case Move::Home:
      return c.move_home(b, e);
    case Move::End:
      return c.move_end(b, e);
    case Move::DocStart:
      return c.move_doc_start(b, e);
    case Move::DocEnd:
      return c.move_doc_end(b, e);
    case Move::PageUp:
      return c.move_page_up(b, page, e);
    case Move::PageDown:
      return c.move_page_down(b, page, e);
  }
}

// Every span within its line, and exactly one list per line, whatever the engine gave.
void bound_spans(std::vector<LineSpans>& spans, const std::vector<std::size_t>& line_lens) {
  // Surplus lists are cut and missing ones added empty; the loop gives an empty list one Plain
  // span over its line.
  spans.resize(line_lens.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::size_t len = line_lens[i];
    LineSpans& line = spans[i];
    for (highlight::Span& s : line) {
      // end is clamped first and start then against it, so start <= end <= len holds: on a line of
      // length 5, a span from 7 to 9 becomes 5 to 5.
      s.end = std::min(s.end, len);
      s.start = std::min(s.start, s.end);
    }
    if (line.empty()) line.push_back({0, len, highlight::SpanKind::Plain});
  }
}

}  // namespace

// ---- cursors shifted by an edit ----------------------------------------------

EditorState::Edits::Marks EditorState::Edits::marks_of(const Buffer& buf, const Cursor& c) {
  // Offsets must be taken before the edit, since afterwards the same line and column can name
  // another place. shift_others turns them back into positions.
  Marks m{c.offset(buf), std::nullopt};
  if (c.anchor) m.anchor = buf.pos_to_offset(*c.anchor);
  return m;
}

// before[j] must belong to nth(s, j). The edited cursor is skipped, as the edit has placed it
// already. Lengths are counted in characters, like the offsets, not in bytes.
void EditorState::Edits::shift_others(EditorState& s, const std::vector<Marks>& before, std::size_t edited,
                                      const EditDelta& d) {
  const std::size_t removed = unicode::count_chars(d.removed);
  const std::size_t inserted = unicode::count_chars(d.inserted);
  // Offsets after the removed text move with the change of length; those
  // inside it stay within the inserted text; one at the edit stays before it.
  auto shifted = [&](std::size_t p) {
    // With at 10, 3 removed and 5 inserted, 10 and 12 stay, 13 becomes 15 and 20 becomes 22. With
    // 5 removed and 1 inserted, 13 falls inside the removed text and becomes 11.
    if (p <= d.at) return p;
    if (p >= d.at + removed) return p - removed + inserted;
    return d.at + std::min(p - d.at, inserted);
  };
  for (std::size_t j = 0; j < before.size(); ++j) {
    if (j == edited) continue;
    Cursor& c = nth(s, j);
    const Marks& m = before[j];
    // The text before the edit is unchanged, and so is every position in it.
    // One at the edit is placed again: its line may have changed under it.
    if (m.caret >= d.at) {
      const Pos p = s.buffer.offset_to_pos(shifted(m.caret));
      c.line = p.line;
      c.col = p.col;
      c.goal_col = p.col;
    }
    if (m.anchor && *m.anchor >= d.at) c.anchor = s.buffer.offset_to_pos(shifted(*m.anchor));
  }
}

// Call it once the buffer has changed, with at as a character offset. The edit is noted in bytes
// instead: b from the start of the text, c from the start of row r.
void EditorState::Edits::record(EditorState& s, std::size_t at, std::string_view removed,
                                std::string_view inserted) {
  // The text before `at` is the same before and after the edit.
  const std::size_t b = s.buffer.char_to_byte(at);
  const std::size_t r = s.buffer.char_to_line(at);
  const std::size_t c = b - s.buffer.line_to_byte(r);
  // A host that never highlights (plain text) would let the list grow without
  // end; past the bound the trees go instead, and the next highlight parses afresh.
  if (s.pending_edits_.size() >= MAX_PENDING_EDITS) drop_trees(s);
  s.pending_edits_.push_back(input_edit_of(b, r, c, removed, inserted));
}

// Pending edits describe changes to the trees held here, so both go together; a leftover edit
// would otherwise be applied to a tree parsed after it.
void EditorState::Edits::drop_trees(EditorState& s) {
  s.pending_edits_.clear();
  highlight::invalidate_tree_cache(s.syntax_trees_, Language::Rust);
  highlight::invalidate_tree_cache(s.syntax_trees_, Language::Python);
}

// Positions count bytes. With b 20, r 3, c 5, removed "abc" and inserted "x\ny", both ends are
// byte 23, but the old end point is (3, 8) and the new one (4, 1).
InputEdit input_edit_of(std::size_t b, std::size_t r, std::size_t c, std::string_view removed,
                        std::string_view inserted) {
  InputEdit e;
  e.start_byte = b;
  e.old_end_byte = b + removed.size();
  e.new_end_byte = b + inserted.size();
  e.start_point = {r, c};
  e.old_end_point = end_point(r, c, removed);
  e.new_end_point = end_point(r, c, inserted);
  return e;
}

InputEdit compute_input_edit(std::size_t b, std::size_t r, std::size_t c, const EditDelta& delta) {
  return input_edit_of(b, r, c, delta.removed, delta.inserted);
}

// ---- construction, text and cursors ------------------------------------------

EditorState EditorState::with_options(EditorOptions options) {
  EditorState s;
  s.options = std::move(options);
  return s;
}

std::optional<std::string> EditorState::linea_o_nada(std::size_t line) const {
  if (line >= line_count()) return std::nullopt;
  return buffer.line(line);
}

// Reads the primary cursor alone. A selection of no width gives nothing, so Ctrl+C and Ctrl+X
// leave the clipboard as it was.
std::optional<std::string> EditorState::selected_text() const {
  if (!cursor.has_selection()) return std::nullopt;
  const auto [s, e] = cursor.selection_range(buffer);
  if (s == e) return std::nullopt;
  return buffer.slice(s, e);
}

std::vector<Cursor> EditorState::all_cursors() const {
  std::vector<Cursor> all;
  all.reserve(1 + extra_cursors.size());
  all.push_back(cursor);
  all.insert(all.end(), extra_cursors.begin(), extra_cursors.end());
  return all;
}

// The buffer changes first, because the caret is then placed at the end of the new text. The undo
// history goes too, as its deltas hold offsets into the old one. The options stay.
void EditorState::set_text(std::string_view text) {
  buffer.set_text(text);
  guard_lines.clear();
  line_backgrounds.clear();
  // Another document: nothing placed in the old one carries over.
  extra_cursors.clear();
  plegados.clear();
  preedit.reset();
  drag.reset();
  const std::size_t last = last_line(buffer);
  cursor = Cursor{};
  cursor.set_caret(buffer, last, buffer.line_len_chars(last));
  undo.clear();
  // The new revision retires the cached spans. No edit is recorded for the exchange of the whole
  // text, so the trees must go as well.
  ++revision;
  Edits::drop_trees(*this);
}

void EditorState::set_caret_at(std::size_t line, std::size_t col) {
  cursor.set_caret(buffer, line, col);
  if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
}

void EditorState::extend_selection_to(std::size_t line, std::size_t col) {
  const std::size_t l = std::min(line, last_line(buffer));
  const std::size_t c = std::min(col, buffer.line_len_chars(l));
  // Set before the caret moves, and just on the first call, so later calls stretch one selection
  // from the same start.
  if (!cursor.anchor) cursor.anchor = cursor.pos();
  cursor.line = l;
  cursor.col = c;
  cursor.goal_col = c;
}

void EditorState::select_all() {
  extra_cursors.clear();
  const std::size_t last = last_line(buffer);
  cursor.anchor = Pos{0, 0};
  cursor.line = last;
  cursor.col = buffer.line_len_chars(last);
  cursor.goal_col = cursor.col;
}

void EditorState::select_word_at(std::size_t line, std::size_t col) {
  cursor.select_word(buffer, line, col);
}

void EditorState::select_paragraph_at(std::size_t line, std::size_t col) {
  cursor.select_paragraph(buffer, line, col);
}

void EditorState::add_cursor_at(std::size_t line, std::size_t col) {
  // Clamped before it is compared, so column 80 on a line of 5 characters counts as column 5 and a
  // cursor already there is not doubled.
  const std::size_t l = std::min(line, last_line(buffer));
  const Pos p{l, std::min(col, buffer.line_len_chars(l))};
  if (cursor.pos() == p) return;
  for (const Cursor& c : extra_cursors) {
    if (c.pos() == p) return;
  }
  Cursor c;
  c.line = p.line;
  c.col = p.col;
  c.goal_col = p.col;
  extra_cursors.push_back(c);
}

// ---- editing and moving at every cursor ----------------------------------------

bool EditorState::apply_edit_all(EditOp op) {
  return Edits::at_every_cursor(
      *this, [&](Buffer& b, Cursor& c) { return run_op(op, options, b, c); }, Coalesce::No);
}

void EditorState::apply_edit_all_co(std::string_view text, Coalesce coalesce) {
  Edits::at_every_cursor(
      *this,
      [&](Buffer& b, Cursor& c) {
        return std::optional<EditDelta>(core::ops::replace_selection(b, c, text));
      },
      coalesce);
}

void EditorState::apply_move_all(Move move, Extend extend) {
  run_move(move, options.page_lines, buffer, cursor, extend);
  for (Cursor& c : extra_cursors) run_move(move, options.page_lines, buffer, c, extend);
  dedupe_cursors();
}

// Moves can bring carets together, as when two on one line both go to its end. The primary
// position is seen first, so an extra cursor on it goes; among extra cursors the earliest stays.
// Carets are compared, not anchors.
void EditorState::dedupe_cursors() {
  std::vector<Pos> seen;
  seen.reserve(1 + extra_cursors.size());
  seen.push_back(cursor.pos());
  std::erase_if(extra_cursors, [&](const Cursor& c) {
    if (std::find(seen.begin(), seen.end(), c.pos()) != seen.end()) return true;
    seen.push_back(c.pos());
    return false;
  });
}

// For replacements, which do not come through the key path: one call records the edit, adds the
// undo step and raises the revision. The delta must already be in the buffer, as record reads
// positions from it.
void EditorState::registrar_edicion(const EditDelta& delta) {
  Edits::record(*this, delta);
  undo.push(delta);
  ++revision;
}

// ---- clicks ----------------------------------------------------------------------

Instant EditorState::now() const {
  return (clock_ ? *clock_ : env::system_clock()).steady();
}

void EditorState::register_click(std::size_t line, std::size_t col) {
  register_click_at(line, col, now());
}

// Clicks count 1, 2, 3 and back to 1, since 3 % 3 + 1 is 1. A click continues the series if it
// comes at most 450 ms after the previous one, on the same line and at most one column away.
void EditorState::register_click_at(std::size_t line, std::size_t col, Instant at) {
  bool continues = false;
  if (last_click_at) {
    // An instant earlier than the last click counts as no time passed. The column distance takes
    // the smaller from the larger, as unsigned values would wrap.
    const auto since = at > *last_click_at ? at - *last_click_at : Instant::duration::zero();
    const std::size_t dc = col > last_click_pos.col ? col - last_click_pos.col : last_click_pos.col - col;
    continues = since <= CLICK_SERIES && line == last_click_pos.line && dc <= 1;
  }
  click_count = continues ? click_count % 3 + 1 : 1;
  last_click_at = at;
  last_click_pos = {line, col};
  drag.reset();
  caret_shown = true;
  switch (click_count) {
    case 2:
      cursor.select_word(buffer, line, col);
      break;
    case 3:
      cursor.select_paragraph(buffer, line, col);
      break;
    default:
      cursor.set_caret(buffer, line, col);
      // Word and paragraph selections are not snapped, because the snap would drop their anchor.
      if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
  }
}

// ---- guard lines -----------------------------------------------------------------

void EditorState::set_guard_lines(std::vector<std::size_t> lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  guard_lines = std::move(lines);
}

bool EditorState::is_guard_line(std::size_t line) const {
  return std::binary_search(guard_lines.begin(), guard_lines.end(), line);
}

void EditorState::snap_off_guards(std::int32_t direction) {
  if (guard_lines.empty()) return;
  snap_cursor_off_guard(cursor, buffer, guard_lines, direction);
  for (Cursor& c : extra_cursors) snap_cursor_off_guard(c, buffer, guard_lines, direction);
}

// guards must be sorted. The search follows direction first, then turns round: with 6 lines and
// guards 3 and 4, a caret on 3 goes to 5 for 1 or 0, and to 2 for -1. With guards 4 and 5, a caret
// on 4 finds nothing below and goes up to 3. If every line is guarded, the cursor stays as it is.
void snap_cursor_off_guard(Cursor& cursor, const Buffer& buffer, const std::vector<std::size_t>& guards,
                           std::int32_t direction) {
  const std::size_t n = buffer.len_lines();
  if (guards.empty() || n == 0) return;
  auto guarded = [&](std::size_t l) { return std::binary_search(guards.begin(), guards.end(), l); };
  const std::size_t line = std::min(cursor.line, n - 1);
  if (!guarded(line)) return;
  auto walk = [&](bool down) -> std::optional<std::size_t> {
    if (down) {
      for (std::size_t l = line + 1; l < n; ++l) {
        if (!guarded(l)) return l;
      }
    } else {
      // The test comes before the decrement, so the walk starts at line - 1, includes 0 and ends
      // without wrapping.
      for (std::size_t l = line; l-- > 0;) {
        if (!guarded(l)) return l;
      }
    }
    return std::nullopt;
  };
  const bool down = direction >= 0;
  auto target = walk(down);
  if (!target) target = walk(!down);
  if (!target) return;
  cursor.line = *target;
  // goal_col itself is left alone, so landing on a short line does not lose the wanted column.
  cursor.col = std::min(cursor.goal_col, buffer.line_len_chars(*target));
  cursor.anchor.reset();
}

// ---- folds -----------------------------------------------------------------------

std::vector<Plegable> EditorState::plegables() const {
  std::vector<std::string> lines;
  lines.reserve(line_count());
  for (std::size_t i = 0; i < line_count(); ++i) lines.push_back(buffer.line(i));
  return core::plegado::plegables(lines);
}

std::optional<Plegable> EditorState::plegable_en_linea(std::size_t line) const {
  return core::plegado::plegable_desde(line, core::plegado::BufferLines(buffer));
}

bool EditorState::hay_plegable_en(std::size_t line) const {
  return core::plegado::hay_plegable_en(line, core::plegado::BufferLines(buffer));
}

bool EditorState::esta_plegado(std::size_t line) const {
  return std::binary_search(plegados.begin(), plegados.end(), line);
}

// Returns whether the folds changed. lower_bound finds the entry or the place where a new one
// keeps plegados sorted, which esta_plegado needs for its binary search. Opening a fold hides
// nothing, so just closing one has to rescue the caret.
bool EditorState::alternar_pliegue(std::size_t line) {
  const auto it = std::lower_bound(plegados.begin(), plegados.end(), line);
  if (it != plegados.end() && *it == line) {
    plegados.erase(it);
    return true;
  }
  if (!plegable_en_linea(line)) return false;
  plegados.insert(it, line);
  rescatar_caret();
  return true;
}

// Keeps the outer folds: of 2 to 10, 4 to 6 and 12 to 15 it keeps 2 and 12. This needs the folds
// in order of their first line, which also leaves plegados sorted.
void EditorState::plegar_todo() {
  std::vector<std::size_t> kept;
  std::optional<std::size_t> last_kept_end;
  for (const Plegable& f : plegables()) {
    if (last_kept_end && f.first <= *last_kept_end) continue;  // inside a fold already kept
    kept.push_back(f.first);
    last_kept_end = f.last;
  }
  plegados = std::move(kept);
  rescatar_caret();
}

// The ranges are inclusive and leave the header visible: a fold from 2 to 10 gives 3 to 10. Each
// fold is worked out again from the current text, so a header that no longer starts one gives
// nothing.
std::vector<std::pair<std::size_t, std::size_t>> EditorState::tramos_plegados() const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t header : plegados) {
    const auto f = plegable_en_linea(header);
    if (f && f->first < f->last) out.emplace_back(f->first + 1, f->last);
  }
  return out;
}

void EditorState::revelar(std::size_t line) {
  std::erase_if(plegados, [&](std::size_t header) {
    const auto f = plegable_en_linea(header);
    return f && f->first < line && line <= f->last;
  });
}

void EditorState::revelar_caret() {
  revelar(cursor.line);
}

// Call it after plegados has changed, so that the layout knows the new folds. A hidden caret goes
// to column 0 of the line before the hidden range, and from there off a guard line if need be.
void EditorState::rescatar_caret() {
  const geometria::Disposicion layout = disposicion(geometria::MetricasEditor{});
  const auto fold = layout.pliegue_que_oculta(std::min(cursor.line, last_line(buffer)));
  if (!fold) return;
  cursor.set_caret(buffer, fold->first - 1, 0);
  if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
}

std::vector<std::size_t> EditorState::lineas_pegajosas(std::size_t line, std::size_t max) const {
  if (max == 0) return {};
  std::vector<std::size_t> chain =
      core::plegado::cadena_de_bloques(line, STICKY_REACH, core::plegado::BufferLines(buffer));
  // Trims from the front: of 5 entries with max 3, the last 3 stay.
  if (chain.size() > max) chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(max));
  return chain;
}

// ---- find and replace ------------------------------------------------------------

bool EditorState::reemplazar_siguiente(const FindQuery& query, std::string_view replacement) {
  if (query.text.empty()) return false;
  const auto d = Edits::at_one(
      *this, 0, [&](Buffer& b, Cursor& c) { return core::find::replace_next(b, query, c, replacement); });
  if (!d) return false;
  registrar_edicion(*d);
  return true;
}

std::size_t EditorState::reemplazar_todo(const FindQuery& query, std::string_view replacement) {
  if (query.text.empty()) return 0;
  std::size_t replaced = 0;
  // The replacements come back as one delta, so they make one undo step and one revision. The
  // count leaves the lambda through replaced, which stays 0 when nothing matched.
  const auto d = Edits::at_one(*this, 0, [&](Buffer& b, Cursor& c) -> std::optional<EditDelta> {
    auto r = core::find::replace_all(b, query, c, replacement);
    if (!r) return std::nullopt;
    replaced = r->second;
    return std::move(r->first);
  });
  if (!d) return 0;
  registrar_edicion(*d);
  dedupe_cursors();
  return replaced;
}

// ---- highlighting ----------------------------------------------------------------

std::vector<LineSpans> EditorState::highlighted_spans(Language language) const {
  // Returns before the pending edits are taken, so they stay queued for a later call with another
  // language.
  if (language == Language::Text) return {};
  // The cache holds one result, valid for one revision and one language. A text change that does
  // not raise revision would therefore get the old spans.
  if (highlight_cache_ && highlight_cache_->revision == revision && highlight_cache_->language == language) {
    return highlight_cache_->spans;
  }
  // The queue is taken once and applied to the trees before the new parse uses them. A moved-from
  // vector has no promised content, hence the clear.
  std::vector<InputEdit> edits = std::move(pending_edits_);
  pending_edits_.clear();
  highlight::apply_pending_edits(syntax_trees_, language, edits);
  std::vector<LineSpans> spans = highlight::Highlighter::highlight(syntax_trees_, language, buffer.text());
  bound_spans(spans, buffer.line_lens());
  highlight_cache_ = HighlightCache{spans, revision, language};
  return spans;
}

// ---- scrolling by lines ----------------------------------------------------------

void EditorState::ensure_caret_visible(std::size_t lines) {
  if (lines == 0) return;
  const std::size_t line = cursor.line;
  if (line < primera_fila) {
    primera_fila = line;
  } else if (line - primera_fila >= lines) {
    // The caret's line becomes the last one shown: with 10 lines, the top at 0 and the caret on
    // 12, the top becomes 3. The branch before has taken line < primera_fila, so the difference
    // cannot wrap.
    primera_fila = line + 1 - lines;
  }
  primera_fila = std::min(primera_fila, last_line(buffer));
  desplazamiento_y = 0.0f;
}

void EditorState::scroll_by(std::int32_t lines) {
  const std::size_t last = last_line(buffer);
  if (lines < 0) {
    // Widened to 64 bits before the sign changes, because negating the smallest int32_t would
    // overflow.
    const std::size_t up = static_cast<std::size_t>(-static_cast<std::int64_t>(lines));
    primera_fila = primera_fila > up ? primera_fila - up : 0;
  } else {
    const std::size_t down = static_cast<std::size_t>(lines);
    // The first test guards the subtraction in the second. With last 20 and the top at 18, five
    // lines down stops at 20, so the last line can become the top one.
    primera_fila = primera_fila >= last || last - primera_fila <= down ? last : primera_fila + down;
  }
  // Matters when scrolling up after the text has shrunk: the old top less the step may still lie
  // past the last line.
  primera_fila = std::min(primera_fila, last);
  desplazamiento_y = 0.0f;
}

}  // namespace quorbel_widget_text_editor::state
