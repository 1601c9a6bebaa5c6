#pragma once
// The standard edit menu of a text field (undo, redo, cut, copy, paste, delete, select
// all) and the logic behind it: which rows are enabled for an editor's state, how the
// keyboard highlight moves over them, which action a row stands for, and how an action
// is carried out. Actions are fed to the editor as the keys they stand for, so each goes
// through the editor's own key handling, undo history and clipboard use.
//
// Rows, in order: 0 Deshacer, 1 Rehacer, 2 separator, 3 Cortar, 4 Copiar, 5 Pegar,
// 6 Eliminar, 7 separator, 8 Seleccionar todo.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "quorbel_entrada/key_event.hpp"
#include "quorbel_theme/theme.hpp"
#include "quorbel_widget_context_menu/context_menu.hpp"

namespace quorbel_widget_text_editor::state {
class EditorState;
enum class KeyResult : std::uint8_t;
}  // namespace quorbel_widget_text_editor::state
namespace quorbel_widget_text_editor_core::clipboard {
class Clipboard;
}

namespace quorbel_widget_edit_menu {

using quorbel_widget_context_menu::ContextMenuItem;

// The action codes the application's messages carry; `None` where an optional action is returned.
enum class EditMenuAction : std::uint8_t { Undo = 0, Redo, Cut, Copy, Paste, Delete, SelectAll, None = 7 };

struct EditFlags {
  bool has_selection = false;
  bool can_undo = false;
  bool can_redo = false;
  bool can_paste = false;
  bool has_text = false;
  bool masked = false;  // the field hides its text (a passphrase): nothing may leave it

  // The editor's selection, undo and redo steps and text; pasting always offered.
  static EditFlags from_editor(const quorbel_widget_text_editor::state::EditorState& editor, bool masked);
  static EditFlags from_editor_with_paste(const quorbel_widget_text_editor::state::EditorState& editor,
                                          bool masked, bool can_paste);

  bool operator==(const EditFlags&) const = default;
};

struct EditEntries {
  std::vector<ContextMenuItem> items;   // the nine rows
  std::vector<EditMenuAction> actions;  // row for row; separators hold SelectAll and are never picked
};

EditEntries entries(EditFlags flags);
std::vector<ContextMenuItem> edit_menu_items(EditFlags flags);

// The highlight after a step, as the menubar steps: wraps, skips separators and disabled rows.
std::optional<std::size_t> edit_menu_step(EditFlags flags, std::size_t current, std::int32_t step);

// The row's action; None past the last row, for a separator or for a disabled row.
EditMenuAction edit_menu_action_at(EditFlags flags, std::size_t row);

// Carries `action` out on `editor` and returns what the editor reports: changed text,
// handled without a change, or not handled (also for None).
quorbel_widget_text_editor::state::KeyResult apply(
    quorbel_widget_text_editor::state::EditorState& editor, EditMenuAction action,
    quorbel_widget_text_editor_core::clipboard::Clipboard& clipboard);

// Pressing the letter `c` with Ctrl held (not a release, not a repeat).
quorbel_entrada::KeyEvent ctrl_char(char c);

// The menu titled "Edición" at (x, y) inside the bounds, in the theme's menu look, with no
// highlight (the caller may set its own). A pick yields `make(action of the row)`.
template <class Msg, class F>
requires std::is_invocable_r_v<Msg, const F&, EditMenuAction>
    quorbel_widget_context_menu::ContextMenuSpec<Msg> edit_context_menu(F make, float x, float y,
                                                                        float bounds_width,
                                                                        float bounds_height,
                                                                        const quorbel_theme::Theme& theme,
                                                                        EditFlags flags, Msg on_dismiss) {
  EditEntries rows = entries(flags);
  auto actions = std::make_shared<const std::vector<EditMenuAction>>(std::move(rows.actions));
  return {
      .items = std::move(rows.items),
      .title = "Edición",
      .on_dismiss = std::move(on_dismiss),
      .on_pick = quorbel_widget_context_menu::PickFn<Msg>([actions, make = std::move(make)](std::size_t i) {
        return make(i < actions->size() ? (*actions)[i] : EditMenuAction::SelectAll);
      }),
      .x = x,
      .y = y,
      .bounds_width = bounds_width,
      .bounds_height = bounds_height,
      .highlight = quorbel_widget_context_menu::NO_INDEX,
      .style = quorbel_widget_context_menu::ContextMenuStyle::from_theme(theme)};
}

}  // namespace quorbel_widget_edit_menu
