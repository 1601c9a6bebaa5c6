// Keys and input-method events of the editor state: the key table, typed text
// with its filter and automatic pairs, the clipboard, undo, the visual-row
// moves of soft wrap, and composition.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

#include "edits.hpp"
#include "overloaded/overloaded.hpp"
#include "text-editor/state.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor::state {
namespace core = quorbel_widget_text_editor_core;
using quorbel_entrada::KeyEvent;
using quorbel_entrada::NamedKeyCode;

namespace {

bool is_alphanumeric(char32_t c) {
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// NEL (0x85) lies within the upper range, so insert_text refuses it here along with LF and CR.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Every break kind of the buffer: LF, VT, FF, CR, NEL, LS, PS.
bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
         c == U'\u2029';
}

// A text a single-line editor may take: each break character becomes one space.
std::string breaks_to_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : unicode::decode_utf8(text)) unicode::append_utf8(out, is_line_break(c) ? U' ' : c);
  return out;
}

// A pasted text's breaks as LFs, CR LF as one.
std::string breaks_to_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t previous = 0;
  for (char32_t c : unicode::decode_utf8(text)) {
    if (!(c == U'\n' && previous == U'\r')) unicode::append_utf8(out, is_line_break(c) ? U'\n' : c);
    previous = c;
  }
  return out;
}

std::optional<char32_t> closer_of(char32_t c) {
  switch (c) {
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'{':
      return U'}';
    default:
      return std::nullopt;
  }
}

bool is_closer_or_quote(char32_t c) {
  return c == U')' || c == U']' || c == U'}' || c == U'"' || c == U'\'' || c == U'`';
}

bool is_quote(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'`';
}

// Must run before the caret moves: with Extend::Yes it pins the current position as the anchor,
// and pinning after the move would leave an empty selection. An existing anchor is kept, so
// repeated Shift moves stretch one selection.
void settle_anchor(Cursor& c, Extend extend) {
  if (extend == Extend::No) {
    c.anchor.reset();
  } else if (!c.anchor) {
    c.anchor = c.pos();
  }
}

bool holds_nothing(const Clipboard& clipboard) {
  return dynamic_cast<const core::clipboard::NullClipboard*>(&clipboard) != nullptr;
}

}  // namespace

// ---- entry points ----------------------------------------------------------------

KeyResult EditorState::apply_key_with_clipboard(const KeyEvent& key, Clipboard& clipboard) {
  if (key.released) return KeyResult::Unhandled;
  const std::size_t line_before = cursor.line;
  const KeyResult result = dispatch_key(key, clipboard);
  if (result == KeyResult::Unhandled) return result;
  // highlighted_spans compares revision with its cached copy, so a text change without this step
  // would bring back the old spans. The key handlers report Changed and leave the increment to
  // this place.
  if (result == KeyResult::Changed) ++revision;
  caret_shown = true;
  // Snapping drops the anchor, so it waits while the primary cursor holds a selection. A move down
  // passes 1 and a move up -1, so the caret goes on past the guard the way it was going; staying
  // on the line passes 0.
  if (!guard_lines.empty() && !cursor.has_selection()) {
    const std::int32_t direction = cursor.line > line_before ? 1 : cursor.line < line_before ? -1 : 0;
    snap_off_guards(direction);
  }
  return result;
}

KeyResult EditorState::apply_key(const KeyEvent& key) {
  core::clipboard::NullClipboard none;
  return apply_key_with_clipboard(key, none);
}

KeyResult EditorState::dispatch_key(const KeyEvent& key, Clipboard& clipboard) {
  if (const auto* named = std::get_if<quorbel_entrada::Named>(&key.key)) {
    if (named->code == NamedKeyCode::Escape) {
      if (extra_cursors.empty()) return KeyResult::Unhandled;
      extra_cursors.clear();
      return KeyResult::Handled;
    }
    return named_key(named->code, key);
  }
  // Named keys have left by now. ctrl_key reads the Character alternative with std::get, which
  // throws on another one.
  if (key.modifiers.ctrl || key.modifiers.meta) return ctrl_key(key, clipboard);
  return insert_text(key.text);
}

// ---- named keys ------------------------------------------------------------------

KeyResult EditorState::named_key(NamedKeyCode code, const KeyEvent& key) {
  const auto& m = key.modifiers;
  const bool ctrl = m.ctrl || m.meta;
  const bool alt = m.alt;
  const Extend extend = m.shift ? Extend::Yes : Extend::No;
  // The cap keeps the cast from turning a huge page_lines negative, and -page within range for
  // PageUp.
  const auto page = static_cast<std::int64_t>(
      std::min<std::size_t>(options.page_lines, std::numeric_limits<std::int64_t>::max()));
  auto move = [&](Move mv) {
    apply_move_all(mv, extend);
    return KeyResult::Handled;
  };
  // Tries the visual rows first. mover_renglones returns false when soft wrap is not in effect,
  // having moved nothing, so no cursor moves twice.
  auto rows_or = [&](std::int64_t rows, Move mv) {
    if (!mover_renglones(rows, extend)) apply_move_all(mv, extend);
    return KeyResult::Handled;
  };
  auto edge_or = [&](RowEdge edge, Move mv) {
    if (!borde_de_renglon(edge, extend)) apply_move_all(mv, extend);
    return KeyResult::Handled;
  };

  switch (code) {
    case NamedKeyCode::Enter:
      if (options.single_line) return KeyResult::Unhandled;
      apply_edit_all(EditOp::InsertNewlineAutoIndent);
      return KeyResult::Changed;
    case NamedKeyCode::Backspace:
      return edit_result(ctrl ? EditOp::DeleteWordBackward : EditOp::DeleteBackward);
    case NamedKeyCode::Delete:
      return edit_result(ctrl ? EditOp::DeleteWordForward : EditOp::DeleteForward);
    case NamedKeyCode::Tab:
      // One line holds no indentation: Tab is left to move the focus.
      if (options.single_line) return KeyResult::Unhandled;
      return edit_result(m.shift ? EditOp::Dedent : EditOp::IndentOrInsertTab);
    case NamedKeyCode::Home:
      return ctrl ? move(Move::DocStart) : edge_or(RowEdge::Start, Move::Home);
    case NamedKeyCode::End:
      return ctrl ? move(Move::DocEnd) : edge_or(RowEdge::End, Move::End);
    case NamedKeyCode::PageUp:
      return rows_or(-page, Move::PageUp);
    case NamedKeyCode::PageDown:
      return rows_or(page, Move::PageDown);
    case NamedKeyCode::ArrowUp:
      // Tested before Alt alone, which moves the line itself. The new cursor takes the primary
      // cursor's goal column, clamped by add_cursor_at: goal 30 above a line of 12 characters
      // gives column 12.
      if (ctrl && alt) {
        if (cursor.line == 0) return KeyResult::Unhandled;
        add_cursor_at(cursor.line - 1, cursor.goal_col);
        return KeyResult::Handled;
      }
      if (alt) return edit_result(EditOp::MoveLineUp);
      return rows_or(-1, Move::Up);
    case NamedKeyCode::ArrowDown:
      if (ctrl && alt) {
        if (cursor.line + 1 >= line_count()) return KeyResult::Unhandled;
        add_cursor_at(cursor.line + 1, cursor.goal_col);
        return KeyResult::Handled;
      }
      if (alt) return edit_result(EditOp::MoveLineDown);
      return rows_or(1, Move::Down);
    case NamedKeyCode::ArrowLeft:
      return move(ctrl ? Move::WordLeft : Move::Left);
    case NamedKeyCode::ArrowRight:
      return move(ctrl ? Move::WordRight : Move::Right);
    default:
      // Space, Insert and every key without a binding of its own type their text.
      return ctrl ? KeyResult::Unhandled : insert_text(key.text);
  }
}

KeyResult EditorState::edit_result(EditOp op) {
  return apply_edit_all(op) ? KeyResult::Changed : KeyResult::Unhandled;
}

// ---- Ctrl keys -------------------------------------------------------------------

KeyResult EditorState::ctrl_key(const KeyEvent& key, Clipboard& clipboard) {
  const auto& text = std::get<quorbel_entrada::Character>(key.key).text;
  // The size is in bytes, so an accented letter in UTF-8 matches no shortcut. Lowering the case
  // below lets Ctrl+Shift+Z arrive as 'z', with the modifier choosing redo.
  if (text.size() != 1) return KeyResult::Unhandled;
  switch (unicode::ascii_lower(text[0])) {
    case 'a':
      if (key.modifiers.alt) return KeyResult::Unhandled;
      select_all();
      return KeyResult::Handled;
    case 'c': {
      const auto selected = selected_text();
      if (!selected) return KeyResult::Unhandled;
      clipboard.set(*selected);
      return KeyResult::Handled;
    }
    case 'x': {
      // With nowhere to put it, cutting would only destroy the text.
      const auto selected = selected_text();
      if (!selected || holds_nothing(clipboard)) return KeyResult::Unhandled;
      clipboard.set(*selected);
      return replace_at_primary({});
    }
    case 'v': {
      const auto pasted = clipboard.get();
      if (!pasted || pasted->empty()) return KeyResult::Unhandled;
      // A multi-line editor takes the text as it is. A single-line one turns "a\r\nb" into "a\nb"
      // with paste_keeps_breaks, and into a and b with two spaces between them without it.
      if (!options.single_line) return replace_at_primary(*pasted);
      return replace_at_primary(options.paste_keeps_breaks ? breaks_to_line_feeds(*pasted)
                                                           : breaks_to_spaces(*pasted));
    }
    case 'd':
      if (options.single_line) return KeyResult::Unhandled;  // a copy of the line would be a second line
      return edit_result(EditOp::DuplicateLine);
    case 'z':
      return undo_step(key.modifiers.shift);
    case 'y':
      return undo_step(true);
    case '/':
      return edit_result(EditOp::ToggleLineComment);
    default:
      return KeyResult::Unhandled;
  }
}

// The lambda yields a delta even for empty text, which deletes the selection, and d is
// dereferenced on that ground. record must run before undo.push, which takes d by move. The
// revision is left to apply_key_with_clipboard.
KeyResult EditorState::replace_at_primary(std::string_view text) {
  auto d = Edits::at_one(*this, 0, [&](Buffer& b, Cursor& c) {
    return std::optional<EditDelta>(core::ops::replace_selection(b, c, text));
  });
  Edits::record(*this, *d);
  undo.push(std::move(*d));
  return KeyResult::Changed;
}

KeyResult EditorState::undo_step(bool redo) {
  const auto& steps = redo ? undo.redo_steps() : undo.undo_steps();
  if (steps.empty()) return KeyResult::Unhandled;
  // The change the step makes to the text, recorded like any other edit so
  // that incremental parsing never starts from a tree that missed it.
  const EditDelta& step = steps.back();
  const std::string& taken_out = redo ? step.removed : step.inserted;
  // Built before the step runs, while the buffer still holds the text about to go, and kept apart
  // from step, which is a reference into the undo history. For an undo the texts swap roles:
  // undoing "abc" typed at 4 takes out characters 4 up to 7 and puts back step.removed, here
  // empty.
  EditDelta effect;
  effect.at = std::min(step.at, buffer.len_chars());
  effect.removed = buffer.slice(effect.at, step.at + unicode::count_chars(taken_out));
  effect.inserted = redo ? step.inserted : step.removed;
  Edits::at_one(*this, 0, [&](Buffer& b, Cursor& c) {
    if (redo) {
      undo.redo(b, c);
    } else {
      undo.undo(b, c);
    }
    return std::optional<EditDelta>(effect);
  });
  Edits::record(*this, effect);
  return KeyResult::Changed;
}

// ---- typed text ------------------------------------------------------------------

KeyResult EditorState::insert_text(const std::optional<std::string>& text) {
  if (!text || text->empty()) return KeyResult::Unhandled;
  const std::u32string chars = unicode::decode_utf8(*text);
  // The whole text is checked before anything goes in, so one control character refuses all of it.
  for (char32_t c : chars) {
    if (is_control(c)) return KeyResult::Unhandled;
    // The control range holds the other breaks; these two lie outside it.
    if (options.single_line && (c == U'\u2028' || c == U'\u2029')) return KeyResult::Unhandled;
  }

  const bool pairing = options.auto_pairs && !options.single_line && extra_cursors.empty() &&
                       !cursor.has_selection() && chars.size() == 1;
  if (pairing) {
    const char32_t c = chars[0];
    const std::size_t o = cursor.offset(buffer);
    const auto next = buffer.char_at(o);
    const auto prev = o > 0 ? buffer.char_at(o - 1) : std::nullopt;
    std::optional<char32_t> closer = closer_of(c);
    // Typing ) in front of ) steps over it and leaves the text alone, hence Handled and no new
    // revision. This comes before the pairing of quotes; otherwise a second quote would open
    // another pair instead of closing the first.
    if (!closer && is_closer_or_quote(c) && next == c) {
      cursor.move_right(buffer, Extend::No);  // type over the partner
      return KeyResult::Handled;
    }
    // A quote after a letter or digit gets no partner: the ' in don't goes in alone.
    if (!closer && is_quote(c) && !(prev && is_alphanumeric(*prev))) closer = c;
    // No closer is added right before a word: ( typed in front of name stays single, while in
    // front of a space it gives ().
    if (closer && !(next && (*next == U'_' || is_alphanumeric(*next)))) {
      insert_pair(c, *closer);
      return KeyResult::Changed;
    }
  }
  apply_edit_all_co(*text, extra_cursors.empty() ? Coalesce::Yes : Coalesce::No);
  return KeyResult::Changed;
}

// Both characters go in as one delta with Coalesce::No, so one undo takes out the pair and nothing
// typed before it. The caret lands between them: at offset 7 the opener goes to 7, the closer to 8
// and the caret to 8. before is copied ahead of the insertion because the delta holds the cursor
// from both sides of the edit.
void EditorState::insert_pair(char32_t open, char32_t close) {
  std::string pair;
  unicode::append_utf8(pair, open);
  unicode::append_utf8(pair, close);
  auto d = Edits::at_one(*this, 0, [&](Buffer& b, Cursor& c) {
    const Cursor before = c;
    const std::size_t o = c.offset(b);
    b.insert(o, pair);
    c.set_caret(b, b.offset_to_pos(o + 1).line, b.offset_to_pos(o + 1).col);
    return std::optional<EditDelta>(EditDelta{before, c, {}, pair, o});
  });
  Edits::record(*this, *d);
  undo.push_coalesce(std::move(*d), Coalesce::No);
}

// ---- input methods -----------------------------------------------------------

KeyResult EditorState::apply_ime_event(const quorbel_entrada::ImeEvent& event) {
  auto drop_composition = [&] {
    const bool had = preedit.has_value();
    preedit.reset();
    return had;
  };
  return std::visit(overloaded::Overloaded{
                        [&](const quorbel_entrada::ImeEnabled&) { return KeyResult::Unhandled; },
                        [&](const quorbel_entrada::ImePreedit& p) {
                          if (p.text.empty())
                            return drop_composition() ? KeyResult::Handled : KeyResult::Unhandled;
                          preedit = Preedit{p.cursor, p.text};
                          return KeyResult::Handled;
                        },
                        [&](const quorbel_entrada::ImeCommit& c) {
                          // The composition ends before its final text goes in. That text does not
                          // pass through insert_text, so neither the control filter nor automatic
                          // pairs apply to it.
                          const bool dropped = drop_composition();
                          if (c.text.empty()) return dropped ? KeyResult::Handled : KeyResult::Unhandled;
                          const std::string text = options.single_line ? breaks_to_spaces(c.text) : c.text;
                          const bool changed = Edits::at_every_cursor(
                              *this,
                              [&](Buffer& b, Cursor& cur) {
                                return std::optional<EditDelta>(core::ops::replace_selection(b, cur, text));
                              },
                              Coalesce::No);
                          if (!changed) return KeyResult::Unhandled;
                          // Composition events do not go through apply_key_with_clipboard, so the
                          // revision is raised here.
                          ++revision;
                          return KeyResult::Changed;
                        },
                        [&](const quorbel_entrada::ImeDisabled&) {
                          return drop_composition() ? KeyResult::Handled : KeyResult::Unhandled;
                        },
                    },
                    event);
}

// ---- visual rows -----------------------------------------------------------------

namespace {

// Runs a visual-row move at every cursor over the layout of the wrapped text;
// false, doing nothing, when soft wrap is not in effect.
template <class F>
bool at_every_cursor_by_rows(EditorState& s, F&& per_cursor) {
  if (!s.ajuste || !s.mapa_ajuste) return false;
  // One layout serves all the cursors, because row moves leave the text alone. Carets may still
  // meet on one position, hence the dedupe at the end.
  const geometria::Disposicion layout = s.disposicion(geometria::MetricasEditor{});
  per_cursor(layout, s.cursor);
  for (Cursor& c : s.extra_cursors) per_cursor(layout, c);
  s.dedupe_cursors();
  return true;
}

}  // namespace

bool EditorState::borde_de_renglon(RowEdge edge, Extend extend) {
  return at_every_cursor_by_rows(*this, [&](const geometria::Disposicion& layout, Cursor& c) {
    borde_de_un_renglon(layout, buffer, c, edge, extend);
  });
}

bool EditorState::mover_renglones(std::int64_t delta, Extend extend) {
  return at_every_cursor_by_rows(*this, [&](const geometria::Disposicion& layout, Cursor& c) {
    mover_un_renglon(layout, buffer, c, delta, extend);
  });
}

void borde_de_un_renglon(const geometria::Disposicion& layout, const Buffer& buffer, Cursor& cursor,
                         RowEdge edge, Extend extend) {
  const geometria::Fila row = layout.linea_de_fila(layout.fila_de_pos(cursor.line, cursor.col));
  if (edge == RowEdge::Start) {
    // The first row of a line leaves Home to the logical move; a continuation row goes to its own
    // start.
    if (row.inicio == 0) return cursor.move_home(buffer, extend);
    settle_anchor(cursor, extend);
    cursor.col = row.inicio;
  } else {
    // A row without fin is the last of its line and uses the logical End. On other rows the caret
    // stops one column short of fin: a row from 10 to 20 gives 19. The max keeps a very short row
    // from placing it before its start.
    if (!row.fin) return cursor.move_end(buffer, extend);
    settle_anchor(cursor, extend);
    cursor.col = std::max(*row.fin - 1, row.inicio);
  }
  cursor.goal_col = cursor.col;
}

void mover_un_renglon(const geometria::Disposicion& layout, const Buffer& buffer, Cursor& cursor,
                      std::int64_t delta, Extend extend) {
  settle_anchor(cursor, extend);
  const std::size_t p = layout.fila_de_pos(cursor.line, cursor.col);
  const std::size_t first = layout.linea_de_fila(p).inicio;
  // The wanted column is kept relative to the row. With goal 25 on a row starting at 20, k is 5,
  // and a target row starting at 40 wants column 45. If that row has fin 43, the caret stops at 42
  // but the goal stays 45, so the next move finds 5 again.
  const std::size_t k = cursor.goal_col > first ? cursor.goal_col - first : 0;
  const std::size_t last = layout.ultima_fila();
  // Up from the first row goes to the very start of the text, and down from the last row, below,
  // to its very end. Both set the goal column to where the caret lands.
  if (delta < 0 && p == 0) {
    cursor.line = 0;
    cursor.col = 0;
    cursor.goal_col = 0;
    return;
  }
  if (delta > 0 && p == last) {
    cursor.line = buffer.len_lines() - 1;
    cursor.col = buffer.line_len_chars(cursor.line);
    cursor.goal_col = cursor.col;
    return;
  }
  // |delta| without overflow, then p + delta clamped to 0 .. last.
  const std::size_t step =
      delta < 0 ? static_cast<std::size_t>(-(delta + 1)) + 1 : static_cast<std::size_t>(delta);
  // Comparing step with last - p avoids a sum that could wrap. From row 7 with last 10, five down
  // stops at 10; from row 2, five up stops at 0.
  const std::size_t t = delta < 0 ? (p > step ? p - step : 0) : (step >= last - p ? last : p + step);
  const geometria::Fila row = layout.linea_de_fila(t);
  const std::size_t s = row.inicio;
  const std::size_t reachable = row.fin ? std::max(*row.fin - 1, s) : buffer.line_len_chars(row.linea);
  cursor.line = row.linea;
  cursor.col = std::min(reachable, s + k);
  cursor.goal_col = s + k;
}

}  // namespace quorbel_widget_text_editor::state
