#pragma once
// The update step's handlers: one overload of `on` per message, grouped by
// the source file that defines them. `run` dispatches one message to its
// handler; `VormoApp::update` is `run` on the model it was given, and menu
// commands use it to run their message inside the current update.
//
// Common rules: a handler that changes notes, cords or vectors calls `persist`
// before it returns, which hands a snapshot of the notebook to the saver thread
// (written there soon after; a failed write is retried and told back as
// msg::Saved); a message whose note or cord is gone changes nothing unless its
// handler says otherwise; times are whole Unix seconds (`now_secs`);
// work started in the background never is waited for, it posts a message back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vormo_app/editing.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/view_tables.hpp"

namespace vormo_app::handlers {

using estado::Handle;
using modelo::Model;
namespace msg = modelo::msg;

void run(Model& model, modelo::Msg message, const Handle& handle);
// What holds after every message, whichever handler ran (app.cpp); `scrolled`
// names the list a ListScroll moved.
void settle(Model& model, panels::ViewTables& tables, std::optional<msg::ScrolledList> scrolled);

// A name as status texts quote it: «name».
inline std::string in_quotes(std::string_view text) {
  return "«" + std::string(text) + "»";
}

// ---- capture and resonance, tying notes (update_capture.cpp) ----
void on(Model& model, msg::CaptureSubmit, const Handle& handle);
void on(Model& model, msg::EmbeddingReady m, const Handle& handle);
void on(Model& model, msg::Resonate m, const Handle& handle);
void on(Model& model, msg::CloseResonance, const Handle& handle);
void on(Model& model, msg::TieToCuerda m, const Handle& handle);
void on(Model& model, msg::NewCuerdaFromPair m, const Handle& handle);
void on(Model& model, msg::NewCuerdaFromNote m, const Handle& handle);
void on(Model& model, msg::Untie m, const Handle& handle);
void on(Model& model, msg::CycleMark m, const Handle& handle);

// ---- cords: selecting, renaming, unbinding, weaving, the canvas (update_cords.cpp) ----
void on(Model& model, msg::SelectCuerda m, const Handle& handle);
void on(Model& model, msg::OpenRename m, const Handle& handle);
void on(Model& model, msg::ConfirmRename, const Handle& handle);
void on(Model& model, msg::CancelRename, const Handle& handle);
void on(Model& model, msg::UnbindCuerda m, const Handle& handle);
void on(Model& model, msg::WeaveCuerda m, const Handle& handle);
void on(Model& model, msg::WeaveResult m, const Handle& handle);
void on(Model& model, msg::CanvasClick m, const Handle& handle);
void on(Model& model, msg::CanvasScroll m, const Handle& handle);

// ---- drafting a cord to a document (update_drafting.cpp) ----
void on(Model& model, msg::DraftCuerda m, const Handle& handle);

// ---- the editor, focus, text fields, Esc (update_editor.cpp) ----
// The single-line field a focus code names; none for the body and for no field.
quorbel_widget_text_input::TextInputState* field_of(Model& model, modelo::FocusField code);
inline const quorbel_widget_text_input::TextInputState* field_of(const Model& model,
                                                                 modelo::FocusField code) {
  return field_of(const_cast<Model&>(model), code);
}
void on(Model& model, msg::SelectNote m, const Handle& handle);
void on(Model& model, msg::CommitAndClose, const Handle& handle);
void on(Model& model, msg::DeleteSelected, const Handle& handle);
void on(Model& model, msg::ToggleList, const Handle& handle);
void on(Model& model, msg::Tick, const Handle& handle);
void on(Model& model, msg::Focus m, const Handle& handle);
void on(Model& model, msg::TextInput m, const Handle& handle);
void on(Model& model, msg::Key m, const Handle& handle);
void on(Model& model, msg::EditorClick m, const Handle& handle);
void on(Model& model, msg::Escape, const Handle& handle);
void on(Model& model, msg::FocusButton m, const Handle& handle);

// ---- the drawing panel (update_drawing.cpp) ----
void on(Model& model, msg::OpenDrawing m, const Handle& handle);
void on(Model& model, msg::CloseDrawing, const Handle& handle);
void on(Model& model, msg::DrawingTool m, const Handle& handle);
void on(Model& model, msg::DrawingDrag m, const Handle& handle);
void on(Model& model, msg::DrawingClick m, const Handle& handle);
void on(Model& model, msg::DrawingScroll m, const Handle& handle);
void on(Model& model, msg::DrawingPointer m, const Handle& handle);
void on(Model& model, msg::DrawingUndo, const Handle& handle);
void on(Model& model, msg::DrawingRedo, const Handle& handle);
void on(Model& model, msg::ConfirmDrawingText, const Handle& handle);
void on(Model& model, msg::CancelDrawingText, const Handle& handle);

// ---- exporting and importing the bundle file (update_export.cpp) ----
void on(Model& model, msg::Export, const Handle& handle);
void on(Model& model, msg::Import, const Handle& handle);

// ---- publishing and receiving (update_sharing.cpp) ----
void on(Model& model, msg::Publish, const Handle& handle);
void on(Model& model, msg::OpenReceive, const Handle& handle);
void on(Model& model, msg::DiscoveryResult m, const Handle& handle);
void on(Model& model, msg::Fetch m, const Handle& handle);
void on(Model& model, msg::ReceiveSubmit, const Handle& handle);
void on(Model& model, msg::CancelReceive, const Handle& handle);
void on(Model& model, msg::Received m, const Handle& handle);
void on(Model& model, msg::RelayReachable m, const Handle& handle);

// ---- the passphrase overlay (update_unlock.cpp) ----
void on(Model& model, msg::UnlockSubmit, const Handle& handle);
void on(Model& model, msg::UnlockCancel, const Handle& handle);

// ---- the menubar and the edit menu (update_menus.cpp) ----
void on(Model& model, msg::OpenMenubar m, const Handle& handle);
void on(Model& model, msg::MenuCommand m, const Handle& handle);
void on(Model& model, msg::MenubarNav m, const Handle& handle);
void on(Model& model, msg::MenubarActivate, const Handle& handle);
void on(Model& model, msg::AnimationFrame, const Handle& handle);
void on(Model& model, msg::EditMenuStep m, const Handle& handle);
void on(Model& model, msg::EditMenuActivate, const Handle& handle);
void on(Model& model, msg::OpenEditMenu m, const Handle& handle);
void on(Model& model, msg::EditMenuAction m, const Handle& handle);
void on(Model& model, msg::CloseMenus, const Handle& handle);
// `handle_menu_command` and `apply_edit_menu_action` on the model in place.
void menu_command(Model& model, std::string_view id, const Handle& handle);
void edit_menu_action(Model& model, std::uint8_t action, const Handle& handle);

// ---- scrolling the note list and the peer list (update_lists.cpp) ----
// Moves the list's offset; the update's settling keeps it within the rows.
void on(Model& model, msg::ListScroll m, const Handle& handle);
// The offsets of the shown list and of the `scrolled` one within their rows as
// they are now, seen through their heights as last painted.
void keep_lists_in_range(Model& model, panels::ViewTables& tables, std::optional<msg::ScrolledList> scrolled);

// ---- what the saver reports (update_saving.cpp) ----
void on(Model& model, msg::Saved m, const Handle& handle);

}  // namespace vormo_app::handlers
