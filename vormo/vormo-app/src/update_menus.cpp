// The menubar and the edit menu: opening, keyboard highlight, running a
// command or an edit action inside the current update.

#include "handlers.hpp"
#include "vormo_app/app_menu.hpp"

namespace vormo_app::handlers {
namespace {

using modelo::FocusField;
using modelo::NO_INDEX;
using quorbel_widget_edit_menu::EditMenuAction;
using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor::state::KeyResult;

// Restarts a menu's opening and keeps frames coming until it has finished.
void start_opening(quorbel_motion::Tween<float>& tween, Effects& effects) {
  tween = opening_tween();
  effects.emplace_back(effect::AnimateMenu{});
}

// The body has an editor of its own, so it is answered before field_of is asked. Null means the
// focus names no editable text, and the caller has to check for it.
EditorState* editor_of(Model& model) {
  if (model.focus == FocusField::Body) return &model.body_editor;
  auto* field = field_of(model, model.focus);
  return field ? &field->editor : nullptr;
}

// The fields whose text belongs to a note. A change in one of them has to be committed to the
// note; a change in the capture or search text does not.
bool is_note_field(FocusField focus) {
  return focus == FocusField::Title || focus == FocusField::Body || focus == FocusField::Tags;
}

}  // namespace

// The about item has no message and is answered here. Other ids become a message that runs inside
// this same update, so its effects join the same list. An id without a message, such as a cord
// command with no cord selected, just closes the menu.
void menu_command(Model& model, std::string_view id, Effects& effects) {
  model.menubar_open.reset();
  if (id == "help.about") {
    model.status = std::string(ABOUT_STATUS);
    return;
  }
  if (auto message = menu_command_message(model, id)) run(model, std::move(*message), effects);
}

void edit_menu_action(Model& model, std::uint8_t action, Effects& effects) {
  model.edit_menu_at.reset();
  // The action arrives as a plain number, so its range is checked before the cast. SelectAll is
  // the highest value let through.
  if (action > static_cast<std::uint8_t>(EditMenuAction::SelectAll)) return;
  auto* editor = editor_of(model);
  if (!editor) return;
  const auto code = static_cast<EditMenuAction>(action);
  // The editor itself would hand a masked field's text to the clipboard.
  const auto* field = field_of(model, model.focus);
  const bool takes_text = code == EditMenuAction::Cut || code == EditMenuAction::Copy;
  if (field && field->is_masked() && takes_text) return;
  const auto result = quorbel_widget_edit_menu::apply(*editor, code, model.clipboard);
  // Undo, cut or paste can alter a note's text from here without a key press, so the change is
  // committed at once, as long as the editor reports one.
  if (result == KeyResult::Changed && is_note_field(model.focus)) estado::commit_edits(model, effects);
}

// An empty m.menu closes the bar and starts no animation. The highlight is cleared because its
// index belonged to the menu shown before, and the edit menu closes so that the two are not open
// together.
void on(Model& model, msg::OpenMenubar m, Effects& effects) {
  model.menubar_open = m.menu;
  model.menubar_hover = NO_INDEX;
  model.edit_menu_at.reset();
  if (m.menu) start_opening(model.menubar_anim, effects);
}

void on(Model& model, msg::MenuCommand m, Effects& effects) {
  menu_command(model, m.id, effects);
}

void on(Model& model, msg::MenubarNav m, Effects&) {
  if (!model.menubar_open) return;
  model.menubar_hover =
      quorbel_widget_menubar::menubar_nav(app_menu(model), *model.menubar_open, model.menubar_hover, m.step)
          .value_or(NO_INDEX);
}

void on(Model& model, msg::MenubarActivate, Effects& effects) {
  if (!model.menubar_open) return;
  const auto id =
      quorbel_widget_menubar::menubar_command_at(app_menu(model), *model.menubar_open, model.menubar_hover);
  // Without a command at the highlight the menu stays open, since menu_command is what closes it.
  if (id) menu_command(model, *id, effects);
}

void on(Model&, msg::AnimationFrame, Effects&) {}

void on(Model& model, msg::EditMenuStep m, Effects&) {
  model.edit_menu_hover =
      quorbel_widget_edit_menu::edit_menu_step(focused_edit_flags(model), model.edit_menu_hover, m.step)
          .value_or(NO_INDEX);
}

void on(Model& model, msg::EditMenuActivate, Effects& effects) {
  const auto action =
      quorbel_widget_edit_menu::edit_menu_action_at(focused_edit_flags(model), model.edit_menu_hover);
  if (action == EditMenuAction::None) return;
  edit_menu_action(model, static_cast<std::uint8_t>(action), effects);
}

void on(Model& model, msg::OpenEditMenu m, Effects& effects) {
  // A right click on a field acts on that field, as a left click would focus it.
  if (m.field != modelo::FocusField::None && model.focus != m.field) {
    // Committed while the focus is still on the field being left.
    estado::commit_edits(model, effects);
    model.focus = m.field;
  }
  model.edit_menu_at = std::pair{m.x, m.y};
  model.edit_menu_hover = NO_INDEX;
  model.menubar_open.reset();
  start_opening(model.edit_menu_anim, effects);
}

void on(Model& model, msg::EditMenuAction m, Effects& effects) {
  edit_menu_action(model, m.action, effects);
}

void on(Model& model, msg::CloseMenus, Effects&) {
  model.menubar_open.reset();
  model.menubar_hover = NO_INDEX;
  model.edit_menu_at.reset();
  model.edit_menu_hover = NO_INDEX;
}

}  // namespace vormo_app::handlers
