// The note editor, keyboard focus, the text fields, the editor body's pointer
// input and the Esc cascade.

#include <algorithm>
#include <type_traits>

#include "handlers.hpp"
#include "text-editor/content_geometry.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::handlers {
namespace {

using estado::commit_edits;
using modelo::FocusField;
using quorbel_widget_text_editor::state::KeyResult;
using quorbel_widget_text_input::TextInputState;
namespace content = quorbel_widget_text_editor::view::content;

// The body position under a point of its text area.
content::CellPos body_position(const Model& model, float x, float y) {
  const auto& body = model.body_editor;
  // The first shown line is derived from the scroll position and line count, so a point maps to
  // the text actually visible there.
  return content::position_at(x, y, content::first_shown_line(body.line_count(), body.primera_fila));
}

}  // namespace

// Finds the single-line field behind a focus code, as a pointer into the model. None and Body give
// null, so callers must check; the body has its own editor and key path.
TextInputState* field_of(Model& model, FocusField code) {
  switch (code) {
    case FocusField::Capture:
      return &model.capture;
    case FocusField::Search:
      return &model.search_input;
    case FocusField::Title:
      return &model.title_input;
    case FocusField::Tags:
      return &model.tags_input;
    case FocusField::Passphrase:
      return &model.passphrase_input;
    case FocusField::Receive:
      return &model.receive_input;
    case FocusField::Rename:
      return &model.rename_input;
    case FocusField::DrawingText:
      return &model.texto_input;
    case FocusField::None:
    case FocusField::Body:
      return nullptr;
  }
  return nullptr;
}

void on(Model& model, msg::SelectNote m, Effects& effects) {
  // Committing comes first, because select replaces what the editor holds.
  commit_edits(model, effects);
  estado::select(model, m.nota);
  const auto* note = model.store.get(m.nota);
  // Selecting a note also selects its cord, and a note without one clears the cord selection.
  model.selected_cuerda = note ? note->cuerda : std::nullopt;
}

void on(Model& model, msg::CommitAndClose, Effects& effects) {
  commit_edits(model, effects);
  estado::deselect(model);
  save_notebook(effects);
}

// Nothing is committed first, unlike in CommitAndClose: pending edits belong to the note being
// removed.
void on(Model& model, msg::DeleteSelected, Effects& effects) {
  if (!model.selected) return;
  const auto id = *model.selected;
  model.store.remove(id);
  // The id must leave the order and the field along with the store, or they would still refer to a
  // note that get() cannot find.
  std::erase(model.order, id);
  model.field.remove(id);
  if (model.resonancia && model.resonancia->nota == id) model.resonancia.reset();
  estado::deselect(model);
  save_notebook(effects);
}

void on(Model& model, msg::ToggleList, Effects&) {
  model.show_list = !model.show_list;
}

void on(Model&, msg::Tick, Effects&) {}

void on(Model& model, msg::Focus m, Effects& effects) {
  // Changes typed so far are committed before the focus moves away from their field.
  commit_edits(model, effects);
  model.focus = m.field;
  // The search field lives in the note list: what is typed must be seen.
  if (m.field == FocusField::Search) {
    model.show_list = true;
    model.receive_open = false;
    model.peers.clear();
  }
}

void on(Model& model, msg::FocusButton m, Effects& effects) {
  commit_edits(model, effects);
  // With no text focus, the Key handler finds no field and ignores the key.
  model.focus = FocusField::None;
  model.focused_button = m.key;
}

void on(Model& model, msg::TextInput m, Effects& effects) {
  // The edit menu of a field: focused first, then the menu acts on it.
  if (const auto* right = std::get_if<quorbel_widget_text_input::input_event::RightClick>(&m.event)) {
    on(model, msg::OpenEditMenu{right->x, right->y, m.field}, effects);
    return;
  }
  const bool click = std::holds_alternative<quorbel_widget_text_input::input_event::Click>(m.event);
  // The first click on another field moves the focus and is then still passed to that field, so
  // one click does both.
  if (click && model.focus != m.field) {
    commit_edits(model, effects);
    model.focus = m.field;
  }
  // Events go to the field named in the message, which need not have the focus.
  if (auto* field = field_of(model, m.field)) (void)field->handle(m.event, model.clipboard);
}

void on(Model& model, msg::Key m, Effects& effects) {
  if (model.focus == FocusField::Body) {
    if (model.body_editor.apply_key_with_clipboard(m.event, model.clipboard) != KeyResult::Unhandled) {
      commit_edits(model, effects);
    }
    // Returns even when the editor did not handle the key, so body keys never reach a single-line
    // field.
    return;
  }
  auto* field = field_of(model, model.focus);
  if (!field) return;
  const bool handled = field->handle(quorbel_widget_text_input::input_event::Key{m.event}, model.clipboard);
  // Only the title and tags are part of the open note. Text in fields such as capture or rename
  // waits for its own submit or confirm message.
  const bool note_field = model.focus == FocusField::Title || model.focus == FocusField::Tags;
  if (handled && note_field) commit_edits(model, effects);
}

void on(Model& model, msg::EditorClick m, Effects&) {
  const auto caret = body_position(model, m.x, m.y);
  // The caret goes to the press point first, since the selection extends from it.
  model.body_editor.set_caret_at(caret.line, caret.column);
  if (m.drag) {
    // The drag distance is relative to the press: from (10, 20) with a drag of (30, 0), the
    // selection reaches (40, 20).
    const auto reach = body_position(model, m.x + m.dx, m.y + m.dy);
    model.body_editor.extend_selection_to(reach.line, reach.column);
  }
  model.focus = FocusField::Body;
}

// Each press undoes one layer, in this order. With the resonance panel open, a note selected and
// the list shown, the first press closes the panel, the second the note and the third the list.
void on(Model& model, msg::Escape, Effects& effects) {
  if (model.renaming) {
    on(model, msg::CancelRename{}, effects);
  } else if (model.resonancia) {
    model.resonancia.reset();
  } else if (model.selected) {
    // Goes through CommitAndClose so that leaving a note with Esc keeps its edits.
    on(model, msg::CommitAndClose{}, effects);
  } else if (model.show_list) {
    model.show_list = false;
  } else if (model.selected_cuerda) {
    model.selected_cuerda.reset();
  } else {
    model.focus = FocusField::None;
  }
}

}  // namespace vormo_app::handlers
