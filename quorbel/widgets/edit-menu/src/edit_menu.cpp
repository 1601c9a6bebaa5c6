/*
 * Builds the rows of the edit menu from a snapshot of the editor's state and turns a chosen row
 * back into an editor operation. The editor is read into flags, the flags decide which rows are
 * enabled, and the highlight and action lookups rebuild the rows from the same flags, so nothing
 * is stored between calls. Apart from select all, carrying out an action means handing the editor
 * a synthetic key press together with the clipboard.
 */
#include "quorbel_widget_edit_menu/edit_menu.hpp"

#include <string>

#include "text-editor-core/clipboard.hpp"
#include "text-editor/state.hpp"

namespace quorbel_widget_edit_menu {

namespace {

using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor::state::KeyResult;

ContextMenuItem row(const char* label, const char* glyph, const char* shortcut, bool enabled,
                    bool danger = false) {
  ContextMenuItem item;
  item.label = label;
  item.glyph = glyph;
  item.shortcut = shortcut;
  item.enabled = enabled;
  item.danger = danger;
  return item;
}

ContextMenuItem separator() {
  ContextMenuItem item;
  item.separator = true;
  // Being disabled as well as marked, a separator reads as off to code that looks only at the
  // enabled field.
  item.enabled = false;
  return item;
}

// Must equal the number of rows built by entries, because the action lookup checks its index
// against this before indexing both lists.
constexpr std::size_t ROWS = 9;

}  // namespace

EditFlags EditFlags::from_editor(const EditorState& editor, bool masked) {
  return from_editor_with_paste(editor, masked, true);
}

EditFlags EditFlags::from_editor_with_paste(const EditorState& editor, bool masked, bool can_paste) {
  EditFlags f;
  f.has_selection = editor.has_selection();
  f.can_undo = !editor.undo.undo_steps().empty();
  f.can_redo = !editor.undo.redo_steps().empty();
  f.can_paste = can_paste;
  f.has_text = !editor.is_empty();
  // Masking is only recorded here and leaves has_selection as the editor reports it; entries
  // combines the two.
  f.masked = masked;
  return f;
}

EditEntries entries(EditFlags f) {
  // Text may leave a masked field by no road: cut and copy stay off there.
  const bool can_copy = f.has_selection && !f.masked;
  using A = EditMenuAction;
  // The two lists are matched by index, so a row added or moved in one needs the same change in
  // the other. Delete depends on the selection alone: a masked field with selected text has rows 3
  // and 4 off but row 6 on.
  return {{row("Deshacer", "\u21A9", "Ctrl+Z", f.can_undo), row("Rehacer", "\u21AA", "Ctrl+Y", f.can_redo),
           separator(), row("Cortar", "\u2702", "Ctrl+X", can_copy),
           row("Copiar", "\u29C9", "Ctrl+C", can_copy), row("Pegar", "\u2398", "Ctrl+V", f.can_paste),
           row("Eliminar", "\u2717", "Supr", f.has_selection, true), separator(),
           row("Seleccionar todo", "\u2750", "Ctrl+A", f.has_text)},
          {A::Undo, A::Redo, A::SelectAll, A::Cut, A::Copy, A::Paste, A::Delete, A::SelectAll, A::SelectAll}};
}

std::vector<ContextMenuItem> edit_menu_items(EditFlags flags) {
  return entries(flags).items;
}

std::optional<std::size_t> edit_menu_step(EditFlags flags, std::size_t current, std::int32_t step) {
  return quorbel_widget_context_menu::step_highlight(edit_menu_items(flags), current, step);
}

EditMenuAction edit_menu_action_at(EditFlags flags, std::size_t r) {
  if (r >= ROWS) return EditMenuAction::None;
  const EditEntries e = entries(flags);
  // The separator slots hold SelectAll as filler, so without this check rows 2 and 7 would come
  // back as a real action.
  if (e.items[r].separator || !e.items[r].enabled) return EditMenuAction::None;
  return e.actions[r];
}

quorbel_entrada::KeyEvent ctrl_char(char c) {
  quorbel_entrada::KeyEvent key;
  key.key = quorbel_entrada::Character{std::string(1, c)};
  key.text = std::string(1, c);
  key.modifiers.ctrl = true;
  return key;
}

KeyResult apply(EditorState& editor, EditMenuAction action,
                quorbel_widget_text_editor_core::clipboard::Clipboard& clipboard) {
  auto press = [&](char c) { return editor.apply_key_with_clipboard(ctrl_char(c), clipboard); };
  switch (action) {
    case EditMenuAction::Undo:
      return press('z');
    case EditMenuAction::Redo:
      return press('y');
    case EditMenuAction::Cut:
      return press('x');
    case EditMenuAction::Copy:
      return press('c');
    case EditMenuAction::Paste:
      return press('v');
    case EditMenuAction::Delete: {
      quorbel_entrada::KeyEvent key;
      key.key = quorbel_entrada::Named{quorbel_entrada::NamedKeyCode::Delete};
      return editor.apply_key_with_clipboard(key, clipboard);
    }
    case EditMenuAction::SelectAll:
      // Called directly instead of through a key press, and reported as handled even when the
      // editor is empty.
      editor.select_all();
      return KeyResult::Handled;
    // Leaves the switch for the unhandled result below. With no default label, a compiler that
    // warns about switches can point out a newly added action.
    case EditMenuAction::None:
      break;
  }
  return KeyResult::Unhandled;
}

}  // namespace quorbel_widget_edit_menu
