#pragma once
// The update step's handlers: one overload of `on` per message, in the order
// of the message families in msg.hpp, each family's section naming the files
// that define its handlers. Each changes the model and appends what
// it asks of the world to `effects` (effects.hpp), which the update runs in
// order once the model is final. `run` dispatches one message to its handler;
// `VormoApp::update` is `run` on the model it was given, and menu commands use
// it to run their message inside the current update.
//
// Common rules: a handler that changes notes, cords or vectors appends
// effect::Save, which hands a snapshot of the notebook to the saver thread
// (written there soon after; a failed write is retried and told back as
// msg::Saved); a message whose note or cord is gone changes nothing unless its
// handler says otherwise; times are whole Unix seconds (`now_secs`);
// work started in the background never is waited for, it posts a message back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vormo_app/editing.hpp"
#include "vormo_app/effects.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/view_tables.hpp"

namespace vormo_app::handlers {

using effect::Effects;
using modelo::Model;
namespace msg = modelo::msg;

void run(Model& model, modelo::Msg message, Effects& effects);
// Takes in an effect's answer, as `run` a message.
void run(Model& model, effect::Answer answer, Effects& effects);
// What holds after every message, whichever handler ran (app.cpp); `scrolled`
// names the list a ListScroll moved.
void settle(Model& model, panels::ViewTables& tables, std::optional<msg::ScrolledList> scrolled);

// Saves the notebook once the update is done with it.
inline void save_notebook(Effects& effects) {
  effects.emplace_back(effect::Save{});
}

// A name as status texts quote it: «name».
inline std::string in_quotes(std::string_view text) {
  return "«" + std::string(text) + "»";
}

// ==== capture, resonance and cords (msg/capture.hpp) ====
// -- update_capture.cpp
void on(Model& model, msg::CaptureSubmit, Effects& effects);
void on(Model& model, msg::TieToCuerda m, Effects& effects);
void on(Model& model, msg::NewCuerdaFromPair m, Effects& effects);
void on(Model& model, msg::NewCuerdaFromNote m, Effects& effects);
void on(Model& model, msg::CloseResonance, Effects& effects);
void on(Model& model, msg::Resonate m, Effects& effects);
void on(Model& model, msg::Untie m, Effects& effects);
void on(Model& model, msg::CycleMark m, Effects& effects);
// -- update_cords.cpp: selecting, renaming, unbinding and weaving a cord
void on(Model& model, msg::SelectCuerda m, Effects& effects);
void on(Model& model, msg::OpenRename m, Effects& effects);
void on(Model& model, msg::ConfirmRename, Effects& effects);
void on(Model& model, msg::CancelRename, Effects& effects);
void on(Model& model, msg::UnbindCuerda m, Effects& effects);
void on(Model& model, msg::WeaveCuerda m, Effects& effects);
// -- update_drafting.cpp: drafting a cord to a document
void on(Model& model, msg::DraftCuerda m, Effects& effects);

// ==== the drawing panel (msg/drawing.hpp; update_drawing.cpp) ====
void on(Model& model, msg::OpenDrawing m, Effects& effects);
void on(Model& model, msg::CloseDrawing, Effects& effects);
void on(Model& model, msg::DrawingTool m, Effects& effects);
void on(Model& model, msg::DrawingDrag m, Effects& effects);
void on(Model& model, msg::DrawingClick m, Effects& effects);
void on(Model& model, msg::DrawingScroll m, Effects& effects);
void on(Model& model, msg::DrawingPointer m, Effects& effects);
void on(Model& model, msg::DrawingUndo, Effects& effects);
void on(Model& model, msg::DrawingRedo, Effects& effects);
void on(Model& model, msg::ConfirmDrawingText, Effects& effects);
void on(Model& model, msg::CancelDrawingText, Effects& effects);

// ==== weaving and the cords canvas (msg/canvas.hpp; update_cords.cpp) ====
void on(Model& model, msg::WeaveResult m, Effects& effects);
void on(Model& model, msg::CanvasScroll m, Effects& effects);
void on(Model& model, msg::CanvasClick m, Effects& effects);

// ==== the editor, focus and text fields (msg/editor.hpp) ====
// -- update_editor.cpp
// The single-line field a focus code names; none for the body and for no field.
quorbel_widget_text_input::TextInputState* field_of(Model& model, modelo::FocusField code);
inline const quorbel_widget_text_input::TextInputState* field_of(const Model& model,
                                                                 modelo::FocusField code) {
  return field_of(const_cast<Model&>(model), code);
}
void on(Model& model, msg::SelectNote m, Effects& effects);
void on(Model& model, msg::DeleteSelected, Effects& effects);
void on(Model& model, msg::Focus m, Effects& effects);
void on(Model& model, msg::TextInput m, Effects& effects);
void on(Model& model, msg::Key m, Effects& effects);
void on(Model& model, msg::EditorClick m, Effects& effects);
void on(Model& model, msg::Tick, Effects& effects);
// -- update_capture.cpp: the vector reaches the resonance of its note
void on(Model& model, msg::EmbeddingReady m, Effects& effects);
// -- update_editor.cpp
void on(Model& model, msg::CommitAndClose, Effects& effects);
void on(Model& model, msg::ToggleList, Effects& effects);
void on(Model& model, msg::Escape, Effects& effects);

// ==== sharing and unlock (msg/sharing.hpp) ====
// -- update_export.cpp: exporting and importing the bundle file
void on(Model& model, msg::Export, Effects& effects);
void on(Model& model, msg::Import, Effects& effects);
// -- update_sharing.cpp: publishing and receiving
void on(Model& model, msg::Publish, Effects& effects);
void on(Model& model, msg::OpenReceive, Effects& effects);
void on(Model& model, msg::DiscoveryResult m, Effects& effects);
void on(Model& model, msg::Fetch m, Effects& effects);
void on(Model& model, msg::ReceiveSubmit, Effects& effects);
void on(Model& model, msg::CancelReceive, Effects& effects);
void on(Model& model, msg::Received m, Effects& effects);
// -- update_unlock.cpp: the passphrase overlay
void on(Model& model, msg::UnlockSubmit, Effects& effects);
void on(Model& model, msg::UnlockCancel, Effects& effects);
// -- update_sharing.cpp
void on(Model& model, msg::RelayReachable m, Effects& effects);

// ==== the menubar and the edit menu (msg/menus.hpp; update_menus.cpp) ====
void on(Model& model, msg::OpenMenubar m, Effects& effects);
void on(Model& model, msg::MenuCommand m, Effects& effects);
void on(Model& model, msg::MenubarNav m, Effects& effects);
void on(Model& model, msg::MenubarActivate, Effects& effects);
void on(Model& model, msg::AnimationFrame, Effects& effects);
void on(Model& model, msg::EditMenuStep m, Effects& effects);
void on(Model& model, msg::EditMenuActivate, Effects& effects);
void on(Model& model, msg::OpenEditMenu m, Effects& effects);
void on(Model& model, msg::EditMenuAction m, Effects& effects);
void on(Model& model, msg::CloseMenus, Effects& effects);
// `handle_menu_command` and `apply_edit_menu_action` on the model in place.
void menu_command(Model& model, std::string_view id, Effects& effects);
void edit_menu_action(Model& model, std::uint8_t action, Effects& effects);

// ==== scrolling the note list and the peer list (msg/lists.hpp; update_lists.cpp) ====
// Moves the list's offset; the update's settling keeps it within the rows.
void on(Model& model, msg::ListScroll m, Effects& effects);
// The offsets of the shown list and of the `scrolled` one within their rows as
// they are now, seen through their heights as last painted.
void keep_lists_in_range(Model& model, panels::ViewTables& tables, std::optional<msg::ScrolledList> scrolled);

// ==== what the saver reports (msg/saving.hpp; update_saving.cpp) ====
void on(Model& model, msg::Saved m, Effects& effects);

// ==== the Tab round (msg/tab_round.hpp; update_editor.cpp) ====
void on(Model& model, msg::FocusButton m, Effects& effects);

// ==== what the unlock's, imports' and exports' workers answer (msg/workers.hpp) ====
// -- update_unlock.cpp
void on(Model& model, msg::Unlocked m, Effects& effects);
// -- update_export.cpp
void on(Model& model, msg::ImportOpened m, Effects& effects);
void on(Model& model, msg::ImportProgress m, Effects& effects);
void on(Model& model, msg::ImportFinished m, Effects& effects);
void on(Model& model, msg::Exported m, Effects& effects);
// What follows an export once its bundle is written.
enum class ExportThen : std::uint8_t { Stop, Publish };
// Seals and writes the bundle on a worker, then `then`; one export at a time.
void start_export(Model& model, ExportThen then, Effects& effects);
// Adds a fetched envelope's notes as an import does; one import at a time.
void start_receiving(Model& model, vormo_share::SignedBundle envelope, Effects& effects);
// -- update_sharing.cpp: what follows an export written to publish it
void start_publishing(Model& model, Effects& effects);

// ==== the answers of the effects answered at once (effects.hpp) ====
// -- update_drafting.cpp
void on(Model& model, effect::Drafted m, Effects& effects);
// -- update_sharing.cpp
void on(Model& model, effect::PublishedOnLan m, Effects& effects);
void on(Model& model, effect::NodeStarted m, Effects& effects);

}  // namespace vormo_app::handlers
