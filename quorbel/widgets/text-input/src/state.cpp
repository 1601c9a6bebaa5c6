/*
 * Keeps a text field's state around an editor and turns input events into edits, caret moves and
 * selections. Keys and IME events go to the editor; pointer positions first become character
 * offsets, by measuring the displayed text with its sideways scroll added. That works because the
 * displayed text has one character for each one in the buffer, even when masked. The scroll is
 * worked out from the caret and the box width at each request, and that width is stored from
 * outside by the painter of the focused field.
 */
#include "text-input/state.hpp"

#include <algorithm>
#include <atomic>
#include <variant>

#include "overloaded/overloaded.hpp"
#include "text-editor-core/ops.hpp"
#include "text-editor-core/undo.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_input {
namespace core = quorbel_widget_text_editor_core;
using quorbel_entrada::KeyEvent;
using quorbel_widget_text_editor::state::EditorOptions;
using quorbel_widget_text_editor::state::KeyResult;

namespace {

// Left padding plus border of the field's box: where its text starts.
constexpr float TEXT_LEFT = 11.0f;
// The box width less what is not text: the visible width of the text.
constexpr float BOX_CHROME = 22.0f;
// Room kept before the right edge for a caret near it.
constexpr float CARET_ROOM = 8.0f;

EditorOptions field_options(bool single_line) {
  EditorOptions o;
  o.comment_prefix = "//";
  o.indent_width = 2;
  o.page_lines = 12;
  o.use_spaces = true;
  o.single_line = single_line;
  o.auto_pairs = true;
  return o;
}

// Ctrl+C or Ctrl+X (Meta counts as Ctrl), the keys that hand the selection to the clipboard.
bool is_copy_or_cut(const KeyEvent& key) {
  const auto* c = std::get_if<quorbel_entrada::Character>(&key.key);
  // Only a one-byte character can match; lower-casing it makes Shift or Caps Lock irrelevant.
  if (!c || c->text.size() != 1 || !(key.modifiers.ctrl || key.modifiers.meta)) return false;
  const char letter = unicode::ascii_lower(c->text[0]);
  return letter == 'c' || letter == 'x';
}

bool is_break_char(char32_t c) {
  return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
         c == U'\u2029';
}

bool consumed(KeyResult r) {
  return r != KeyResult::Unhandled;
}

}  // namespace

// A copy of the metrics behind a one-byte spin lock, held only while copying.
class TextInputState::MetricasCell {
 public:
  Metricas get() {
    // The return value is copied before the guard is destroyed, so the caller gets a whole value
    // and never a half-written one.
    Guard g(lock_);
    return value_;
  }
  void set(const Metricas& m) {
    Guard g(lock_);
    // Equal metrics are left in place, which spares an assignment while others may be spinning on
    // the lock.
    if (!(value_ == m)) value_ = m;
  }

 private:
  struct Guard {
    explicit Guard(std::atomic<std::uint8_t>& lock) : lock(lock) {
      std::uint8_t free = 0;
      while (!lock.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // A failed exchange writes the value it found into `free`. Left at 1, the next try would
        // expect a held lock, succeed, and let two holders in.
        free = 0;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
    ~Guard() {
      // The release pairs with the acquire above, so the next holder sees the metrics written
      // under this one.
      lock.store(0, std::memory_order_release);
    }
    std::atomic<std::uint8_t>& lock;
  };

  std::atomic<std::uint8_t> lock_{0};
  Metricas value_;
};

// ---- construction ------------------------------------------------------------------

TextInputState::TextInputState() : TextInputState(true) {}

TextInputState::TextInputState(bool single_line)
    : editor(EditorState::with_options(field_options(single_line))),
      metricas_(std::make_shared<MetricasCell>()) {}

TextInputState TextInputState::masked() {
  TextInputState s;
  s.masked_ = true;
  // A passphrase must not outlive its deletion in an undo step.
  s.editor.undo = core::undo::UndoStack::with_capacity(0);
  return s;
}

TextInputState TextInputState::multiline() {
  return TextInputState(false);
}

TextInputState TextInputState::keeping_pasted_breaks() {
  TextInputState s;
  s.editor.options.paste_keeps_breaks = true;
  return s;
}

// ---- text ----------------------------------------------------------------------------

void TextInputState::push_str(std::string_view s) {
  // Appends at the end of the text, wherever the cursor is, by rebuilding the whole string and
  // setting it again; insertar is the one that edits at the cursor.
  std::string t = text();
  t.append(s);
  set_text(t);
}

std::optional<char32_t> TextInputState::pop() {
  // Works on code points: a letter followed by a combining accent loses only the accent.
  std::u32string chars = unicode::decode_utf8(text());
  if (chars.empty()) return std::nullopt;
  const char32_t last = chars.back();
  chars.pop_back();
  set_text(unicode::encode_utf8(chars));
  return last;
}

void TextInputState::insertar(std::string_view s) {
  // Replacing a selection with nothing would delete it, which is left to borrar_seleccion.
  if (s.empty()) return;
  editor.registrar_edicion(core::ops::replace_selection(editor.buffer, editor.cursor, s));
}

bool TextInputState::borrar_seleccion() {
  if (!editor.cursor.has_selection()) return false;
  editor.registrar_edicion(core::ops::replace_selection(editor.buffer, editor.cursor, {}));
  return true;
}

std::string TextInputState::display_text() const {
  if (!masked_ && !editor.options.single_line) return text();
  if (!masked_) {
    // One shown character per character, so that carets and selections keep their places.
    std::string out;
    // A CR LF pair becomes two spaces, not one, since each character is mapped by itself.
    for (char32_t c : unicode::decode_utf8(text())) unicode::append_utf8(out, is_break_char(c) ? U' ' : c);
    return out;
  }
  const std::size_t n = editor.buffer.len_chars();
  std::string out;
  // The bullet takes three bytes in UTF-8, so 5 characters need 15 bytes.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

// ---- events ----------------------------------------------------------------------------

Instant TextInputState::now() const {
  return (clock_ ? *clock_ : env::system_clock()).steady();
}

void TextInputState::set_clock(std::shared_ptr<const env::Clock> clock) {
  // The field and its editor must read the same clock, as click times taken here are handed to the
  // editor. The copy comes first because the move below empties the parameter.
  clock_ = clock;
  editor.set_clock(std::move(clock));
}

bool TextInputState::handle(const TextInputEvent& event, Clipboard& clipboard) {
  return handle_at(event, clipboard, now());
}

bool TextInputState::handle_at(const TextInputEvent& event, Clipboard& clipboard, Instant now) {
  return std::visit(overloaded::Overloaded{
                        [&](const input_event::Key& k) { return apply_key_with_clipboard(k.key, clipboard); },
                        [&](const input_event::Ime& i) { return apply_ime(i.event); },
                        [&](const input_event::Click& c) {
                          dragging = false;
                          drag_x = c.x;
                          pointer_click_at(c.x, now);
                          return true;
                        },
                        [&](const input_event::Drag& d) {
                          // The first drag event puts the caret at its x as the anchor of the
                          // selection. After that only the deltas count: a start at 40 with deltas
                          // 3 and 5 extends the selection to 43 and then 48.
                          if (!dragging) {
                            const auto at = editor.buffer.offset_to_pos(col_at_x(d.x));
                            editor.set_caret_at(at.line, at.col);
                            drag_x = d.x;
                            dragging = true;
                          }
                          drag_x += d.dx;
                          pointer_drag(drag_x);
                          return true;
                        },
                        [&](const input_event::Release&) {
                          // Ends the drag so that the next one sets a new anchor. The selection
                          // stays, and the event is reported as not handled.
                          dragging = false;
                          return false;
                        },
                        [&](const input_event::RightClick&) { return false; },
                    },
                    event);
}

bool TextInputState::apply_key(const KeyEvent& key) {
  core::clipboard::NullClipboard none;
  return apply_key_with_clipboard(key, none);
}

bool TextInputState::apply_key_with_clipboard(const KeyEvent& key, Clipboard& clipboard) {
  // A masked field's text never leaves it: copying and cutting do nothing.
  if (masked_ && !key.released && is_copy_or_cut(key)) return false;
  return consumed(editor.apply_key_with_clipboard(key, clipboard));
}

bool TextInputState::apply_ime(const quorbel_entrada::ImeEvent& event) {
  return consumed(editor.apply_ime_event(event));
}

// ---- pointer ----------------------------------------------------------------------------

std::size_t TextInputState::col_at_x(float x) const {
  const std::string display = display_text();
  // Adding the scroll turns a position in the box into one in the unscrolled text: x 31 with a
  // scroll of 50 lies 70 into the text once TEXT_LEFT is taken off. The metrics must match those
  // used in scroll_x and by the painter of the caret, or clicks land beside the drawn characters.
  return col_from_x_pad_m(display, x + scroll_x(display), TEXT_LEFT, Metricas{});
}

void TextInputState::pointer_click_at(float x, Instant now) {
  const auto at = editor.buffer.offset_to_pos(col_at_x(x));
  editor.register_click_at(at.line, at.col, now);
}

void TextInputState::pointer_click(float x) {
  pointer_click_at(x, now());
}

void TextInputState::pointer_drag(float x) {
  const auto at = editor.buffer.offset_to_pos(col_at_x(x));
  editor.extend_selection_to(at.line, at.col);
}

float TextInputState::scroll_x(std::string_view display) const {
  const float w = *ancho_caja;
  // Without a usable width, NaN included, the text stays at its start.
  if (!(w > 1.0f)) return 0.0f;
  const float avail = w - BOX_CHROME;
  const Metricas m;
  const std::size_t n = unicode::count_chars(display);
  const float total = prefix_width_m(display, n, m);
  // Text that fits is not scrolled. Returning here also keeps the upper bound of the clamp below
  // from being negative.
  if (avail <= 1.0f || total <= avail) return 0.0f;
  const float caret = prefix_width_m(display, std::min(n, editor.cursor.offset(editor.buffer)), m);
  // A box of 122 shows 100 of text. With 150 of text and the caret at 120, the scroll is 28,
  // leaving 8 free at the right; with the caret at 150 it stops at 50, where the text ends at the
  // edge.
  return std::clamp(caret - avail + CARET_ROOM, 0.0f, total - avail);
}

// ---- metrics ----------------------------------------------------------------------------

Metricas TextInputState::metricas() const {
  return metricas_->get();
}

void TextInputState::set_metricas(const Metricas& m) {
  metricas_->set(m);
}

// The target is 1 while the field has focus or holds text, and 0 only when it is both unfocused
// and empty.
float float_target(bool focused, const TextInputState& state) {
  return focused || !state.is_empty() ? 1.0f : 0.0f;
}

}  // namespace quorbel_widget_text_input
