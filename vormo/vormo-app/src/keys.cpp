// The key map: which message a key event becomes, by what is open and what is
// focused. The first group whose condition holds decides.

#include <optional>

#include "vormo_app/app.hpp"
#include "vormo_app/app_menu.hpp"

namespace vormo_app {
namespace {

using modelo::FocusField;
using modelo::Model;
using modelo::Msg;
using quorbel_entrada::KeyEvent;
using quorbel_entrada::NamedKeyCode;
namespace msg = modelo::msg;

bool is_named(const KeyEvent& key, NamedKeyCode code) {
  const auto* named = std::get_if<quorbel_entrada::Named>(&key.key);
  return named && named->code == code;
}

// A press, not a repetition.
bool pressed(const KeyEvent& key, NamedKeyCode code) {
  return !key.released && !key.repeat && is_named(key, code);
}

// Ctrl with `letter` (lower case), folding ASCII upper case, so Ctrl+Shift+F is Ctrl+f.
bool ctrl_letter(const KeyEvent& key, char letter) {
  if (key.released || key.repeat || !key.modifiers.ctrl) return false;
  const auto* character = std::get_if<quorbel_entrada::Character>(&key.key);
  if (!character || character->text.size() != 1) return false;
  char c = character->text[0];
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return c == letter;
}

Msg as_key(const KeyEvent& key) {
  return msg::Key{key};
}

// An open menubar menu takes every press and repetition; what it does not use it swallows.
std::optional<Msg> menubar_key(const Model& model, const KeyEvent& key) {
  const std::size_t open = *model.menubar_open;
  if (is_named(key, NamedKeyCode::Enter)) return msg::MenubarActivate{};
  if (is_named(key, NamedKeyCode::Escape)) return msg::CloseMenus{};
  if (is_named(key, NamedKeyCode::ArrowUp)) return msg::MenubarNav{-1};
  if (is_named(key, NamedKeyCode::ArrowDown)) return msg::MenubarNav{+1};
  const bool left = is_named(key, NamedKeyCode::ArrowLeft);
  if (left || is_named(key, NamedKeyCode::ArrowRight)) {
    const std::size_t count = app_menu(model).menus.size();
    const std::size_t n = count == 0 ? 1 : count;
    const std::size_t i = open % n;
    return msg::OpenMenubar{left ? (i + n - 1) % n : (i + 1) % n};
  }
  return std::nullopt;
}

std::optional<Msg> edit_menu_key(const KeyEvent& key) {
  if (is_named(key, NamedKeyCode::Enter)) return msg::EditMenuActivate{};
  if (is_named(key, NamedKeyCode::Escape)) return msg::CloseMenus{};
  if (is_named(key, NamedKeyCode::ArrowUp)) return msg::EditMenuStep{-1};
  if (is_named(key, NamedKeyCode::ArrowDown)) return msg::EditMenuStep{+1};
  return std::nullopt;
}

// Enter and Escape to their own messages, every other event to the field.
Msg field_key(const KeyEvent& key, Msg on_enter, Msg on_escape) {
  if (pressed(key, NamedKeyCode::Enter)) return on_enter;
  if (pressed(key, NamedKeyCode::Escape)) return on_escape;
  return as_key(key);
}

Msg main_screen_key(const Model& model, const KeyEvent& key) {
  if (model.renaming && model.focus == FocusField::Rename) {
    return field_key(key, msg::ConfirmRename{}, msg::CancelRename{});
  }
  if (model.focus == FocusField::Capture && pressed(key, NamedKeyCode::Enter)) return msg::CaptureSubmit{};
  if (ctrl_letter(key, 'f')) return msg::Focus{FocusField::Search};
  if (ctrl_letter(key, 'n')) return msg::Focus{FocusField::Capture};
  if (pressed(key, NamedKeyCode::Escape)) return msg::Escape{};
  return as_key(key);
}

Msg drawing_key(const dibujo::DibujoAbierto& drawing, const KeyEvent& key) {
  if (key.released || key.repeat) return as_key(key);
  if (drawing.texto_en) return field_key(key, msg::ConfirmDrawingText{}, msg::CancelDrawingText{});
  if (pressed(key, NamedKeyCode::Escape)) return msg::CloseDrawing{};
  if (ctrl_letter(key, 'z')) {
    if (key.modifiers.shift) return msg::DrawingRedo{};
    return msg::DrawingUndo{};
  }
  return as_key(key);
}

}  // namespace

std::optional<Msg> VormoApp::on_key(const Model& model, const KeyEvent& key) {
  if (model.menubar_open && !key.released) return menubar_key(model, key);
  if (model.edit_menu_at && !key.released) return edit_menu_key(key);
  if (model.unlock_open) return field_key(key, msg::UnlockSubmit{}, msg::UnlockCancel{});
  // The address field keeps every key but Enter, Esc and the two shortcuts that
  // move the focus out of it.
  const bool moves_focus = ctrl_letter(key, 'f') || ctrl_letter(key, 'n');
  if (model.receive_open && model.focus == FocusField::Receive && !moves_focus) {
    return field_key(key, msg::ReceiveSubmit{}, msg::CancelReceive{});
  }
  if (!model.dibujo) return main_screen_key(model, key);
  return drawing_key(*model.dibujo, key);
}

}  // namespace vormo_app
