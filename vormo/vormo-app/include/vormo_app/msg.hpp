#pragma once
// Everything that can happen to the notebook, as one message type. Input
// handlers, timers and background threads reach the application only through
// these values. The index of an alternative is its position in `Msg`.
//
// Note and cord ids are u64, coordinates and deltas f32.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorbel_entrada/key_event.hpp"
#include "text-input/state.hpp"
#include "vormo_app/focus.hpp"
#include "fesky_core/identity.hpp"
#include "vormo_share/bundle.hpp"

namespace vormo_app::sharing {
struct ImportWork;
}

namespace vormo_app::modelo {

// A peer in the receive panel.
struct PeerInfo {
  std::string addr;   // what Msg::Fetch carries when the peer is picked
  std::string label;  // what the panel shows
  // The author a local-network beacon named (32 zero bytes from a sender with
  // no identity); the fetched envelope must be by the same author. None for
  // peers found in the DHT.
  std::optional<vormo_share::PublicKey> author;
  bool operator==(const PeerInfo&) const = default;
};

namespace msg {

// ---- capture, resonance and cords ----
struct CaptureSubmit {
  bool operator==(const CaptureSubmit&) const = default;
};
struct TieToCuerda {
  std::uint64_t nota = 0;
  std::uint64_t cuerda = 0;
  bool operator==(const TieToCuerda&) const = default;
};
struct NewCuerdaFromPair {
  std::uint64_t nota = 0;
  std::uint64_t otra = 0;
  bool operator==(const NewCuerdaFromPair&) const = default;
};
struct NewCuerdaFromNote {
  std::uint64_t nota = 0;
  bool operator==(const NewCuerdaFromNote&) const = default;
};
struct CloseResonance {
  bool operator==(const CloseResonance&) const = default;
};
struct Resonate {
  std::uint64_t nota = 0;
  bool operator==(const Resonate&) const = default;
};
struct Untie {
  std::uint64_t nota = 0;
  bool operator==(const Untie&) const = default;
};
// The mark moves 0, 1, 2, 0.
struct CycleMark {
  std::uint64_t nota = 0;
  bool operator==(const CycleMark&) const = default;
};
struct SelectCuerda {
  std::optional<std::uint64_t> cuerda;  // none clears the selection
  bool operator==(const SelectCuerda&) const = default;
};
struct OpenRename {
  std::uint64_t cuerda = 0;
  bool operator==(const OpenRename&) const = default;
};
struct ConfirmRename {
  bool operator==(const ConfirmRename&) const = default;
};
struct CancelRename {
  bool operator==(const CancelRename&) const = default;
};
// Removes the cord; its notes stay, loose.
struct UnbindCuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const UnbindCuerda&) const = default;
};
struct WeaveCuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const WeaveCuerda&) const = default;
};
struct DraftCuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const DraftCuerda&) const = default;
};

// ---- drawing ----
struct OpenDrawing {
  std::uint64_t nota = 0;
  bool operator==(const OpenDrawing&) const = default;
};
// Closes the drawing, saving it when it changed.
struct CloseDrawing {
  bool operator==(const CloseDrawing&) const = default;
};
struct DrawingTool {
  std::uint8_t tool = 0;
  bool operator==(const DrawingTool&) const = default;
};
// A finished drag on the board.
struct DrawingDrag {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  std::uint8_t flag = 0;
  bool operator==(const DrawingDrag&) const = default;
};
struct DrawingClick {
  float x = 0;
  float y = 0;
  bool operator==(const DrawingClick&) const = default;
};
struct DrawingScroll {
  float delta = 0;
  bool operator==(const DrawingScroll&) const = default;
};
// Where the pointer is over the board.
struct DrawingPointer {
  float x = 0;
  float y = 0;
  bool operator==(const DrawingPointer&) const = default;
};
struct DrawingUndo {
  bool operator==(const DrawingUndo&) const = default;
};
struct DrawingRedo {
  bool operator==(const DrawingRedo&) const = default;
};
// Places the typed text on the board.
struct ConfirmDrawingText {
  bool operator==(const ConfirmDrawingText&) const = default;
};
struct CancelDrawingText {
  bool operator==(const CancelDrawingText&) const = default;
};

// ---- weaving and the cords canvas ----
struct WeaveResult {
  std::uint64_t cuerda = 0;
  std::expected<std::string, std::string> texto;  // the woven text, or the error's text
  bool operator==(const WeaveResult&) const = default;
};
struct CanvasScroll {
  float delta = 0;
  bool operator==(const CanvasScroll&) const = default;
};
// A click at (x, y) on a canvas of that size.
struct CanvasClick {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const CanvasClick&) const = default;
};

// ---- editor, focus and text fields ----
struct SelectNote {
  std::uint64_t nota = 0;
  bool operator==(const SelectNote&) const = default;
};
struct DeleteSelected {
  bool operator==(const DeleteSelected&) const = default;
};
struct Focus {
  FocusField field = FocusField::None;
  bool operator==(const Focus&) const = default;
};
// An event for the text field named by `field`.
struct TextInput {
  quorbel_widget_text_input::TextInputEvent event;
  FocusField field = FocusField::None;
  bool operator==(const TextInput&) const = default;
};
// A key for the focused field.
struct Key {
  quorbel_entrada::KeyEvent event;
  bool operator==(const Key&) const = default;
};
// A click (drag false) or a drag step in the editor body.
struct EditorClick {
  bool drag = false;
  float x = 0;
  float y = 0;
  float dx = 0;
  float dy = 0;
  bool operator==(const EditorClick&) const = default;
};
// The periodic tick.
struct Tick {
  bool operator==(const Tick&) const = default;
};
// An embedding came back. Empty values: the embedder could not make one.
struct EmbeddingReady {
  std::uint64_t nota = 0;
  std::uint64_t generation = 0;
  std::vector<float> values;
  bool operator==(const EmbeddingReady&) const = default;
};
// Saves the editor and closes it.
struct CommitAndClose {
  bool operator==(const CommitAndClose&) const = default;
};
struct ToggleList {
  bool operator==(const ToggleList&) const = default;
};
// The Esc cascade.
struct Escape {
  bool operator==(const Escape&) const = default;
};

// ---- sharing and unlock ----
struct Export {
  bool operator==(const Export&) const = default;
};
struct Import {
  bool operator==(const Import&) const = default;
};
struct Publish {
  bool operator==(const Publish&) const = default;
};
struct OpenReceive {
  bool operator==(const OpenReceive&) const = default;
};
struct DiscoveryResult {
  std::vector<PeerInfo> peers;
  bool operator==(const DiscoveryResult&) const = default;
};
struct Fetch {
  std::string addr;
  bool operator==(const Fetch&) const = default;
};
// Fetches from the typed address.
struct ReceiveSubmit {
  bool operator==(const ReceiveSubmit&) const = default;
};
struct CancelReceive {
  bool operator==(const CancelReceive&) const = default;
};
// What a fetch brought: the envelope, or the error's text.
struct Received {
  std::expected<vormo_share::SignedBundle, std::string> bundle;
  bool operator==(const Received&) const = default;
};
// Unlocks with the typed passphrase.
struct UnlockSubmit {
  bool operator==(const UnlockSubmit&) const = default;
};
struct UnlockCancel {
  bool operator==(const UnlockCancel&) const = default;
};
// What the unlock's key derivation, run off the UI thread, came to: the
// identity, or none when the keystore refused the passphrase. `attempt` names
// the request; one cancelled or replaced since is dropped.
struct Unlocked {
  std::uint64_t attempt = 0;
  std::shared_ptr<const fesky_core::identity::Keypair> key;
  bool operator==(const Unlocked&) const = default;
};
// How reserving a circuit through the relay went: the address the node is
// reachable at, or the failure's text.
struct RelayReachable {
  std::expected<std::string, std::string> outcome;
  bool operator==(const RelayReachable&) const = default;
};

// ---- menus ----
struct OpenMenubar {
  std::optional<std::size_t> menu;  // none closes the open menu
  bool operator==(const OpenMenubar&) const = default;
};
struct MenuCommand {
  std::string id;
  bool operator==(const MenuCommand&) const = default;
};
struct MenubarNav {
  std::int32_t step = 0;
  bool operator==(const MenubarNav&) const = default;
};
struct MenubarActivate {
  bool operator==(const MenubarActivate&) const = default;
};
struct AnimationFrame {
  bool operator==(const AnimationFrame&) const = default;
};
struct EditMenuStep {
  std::int32_t step = 0;
  bool operator==(const EditMenuStep&) const = default;
};
struct EditMenuActivate {
  bool operator==(const EditMenuActivate&) const = default;
};
struct OpenEditMenu {
  float x = 0;
  float y = 0;
  // The text field under the click, focused first; none keeps the focus.
  FocusField field = FocusField::None;
  bool operator==(const OpenEditMenu&) const = default;
};
// An edit action code: 0 undo, 1 redo, 2 cut, 3 copy, 4 paste, 5 delete, 6 select all, 7 none.
struct EditMenuAction {
  std::uint8_t action = 0;
  bool operator==(const EditMenuAction&) const = default;
};
struct CloseMenus {
  bool operator==(const CloseMenus&) const = default;
};

// ---- list scrolling ----
// Which list a scroll moves.
enum class ScrolledList : std::uint8_t { Notes = 0, Peers = 1 };
// Scrolls a list by `delta` pixels (positive: down).
struct ListScroll {
  ScrolledList list = ScrolledList::Notes;
  float delta = 0;
  bool operator==(const ListScroll&) const = default;
};

// ---- the Tab round ----
// Tab (or assistive technology) moved the focus onto the button with this key
// (`tab_key`): no field takes the keys, and the button shows that it is focused.
struct FocusButton {
  std::uint64_t key = 0;
  bool operator==(const FocusButton&) const = default;
};

// ---- saving ----
// The saver finished a save that failed (its error's text), or the first one
// that worked after a failure (no error).
struct Saved {
  std::optional<std::string> error;
  bool operator==(const Saved&) const = default;
};

// ---- imports and exports off the UI thread ----
// The bundle of import `run` opened and checked, or the status text of why
// not (no file, too large, unreadable, a bad signature).
struct ImportOpened {
  std::uint64_t run = 0;
  std::expected<std::shared_ptr<sharing::ImportWork>, std::string> work;
  bool operator==(const ImportOpened&) const = default;
};
// Import `run` has embedded `done` of its `total` new notes.
struct ImportProgress {
  std::uint64_t run = 0;
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const ImportProgress&) const = default;
};
// Import `run` built its merged notebook, which waits in `work`.
struct ImportFinished {
  std::uint64_t run = 0;
  std::shared_ptr<sharing::ImportWork> work;
  bool operator==(const ImportFinished&) const = default;
};
// An export sealed and wrote the bundle (or failed): its status text; with
// `publish`, publishing starts now.
struct Exported {
  std::string status;
  bool publish = false;
  bool operator==(const Exported&) const = default;
};

}  // namespace msg

using Msg = std::variant<
    // 0 to 14: capture, resonance and cords
    msg::CaptureSubmit, msg::TieToCuerda, msg::NewCuerdaFromPair, msg::NewCuerdaFromNote, msg::CloseResonance,
    msg::Resonate, msg::Untie, msg::CycleMark, msg::SelectCuerda, msg::OpenRename, msg::ConfirmRename,
    msg::CancelRename, msg::UnbindCuerda, msg::WeaveCuerda, msg::DraftCuerda,
    // 15 to 25: drawing
    msg::OpenDrawing, msg::CloseDrawing, msg::DrawingTool, msg::DrawingDrag, msg::DrawingClick,
    msg::DrawingScroll, msg::DrawingPointer, msg::DrawingUndo, msg::DrawingRedo, msg::ConfirmDrawingText,
    msg::CancelDrawingText,
    // 26 to 28: weaving and the canvas
    msg::WeaveResult, msg::CanvasScroll, msg::CanvasClick,
    // 29 to 39: editor, focus, fields
    msg::SelectNote, msg::DeleteSelected, msg::Focus, msg::TextInput, msg::Key, msg::EditorClick, msg::Tick,
    msg::EmbeddingReady, msg::CommitAndClose, msg::ToggleList, msg::Escape,
    // 40 to 51: sharing and unlock
    msg::Export, msg::Import, msg::Publish, msg::OpenReceive, msg::DiscoveryResult, msg::Fetch,
    msg::ReceiveSubmit, msg::CancelReceive, msg::Received, msg::UnlockSubmit, msg::UnlockCancel,
    msg::RelayReachable,
    // 52 to 61: menus
    msg::OpenMenubar, msg::MenuCommand, msg::MenubarNav, msg::MenubarActivate, msg::AnimationFrame,
    msg::EditMenuStep, msg::EditMenuActivate, msg::OpenEditMenu, msg::EditMenuAction, msg::CloseMenus,
    // 62: list scrolling
    msg::ListScroll,
    // 63: saving
    msg::Saved,
    // 64: the Tab round
    msg::FocusButton,
    // 65: the unlock's outcome
    msg::Unlocked,
    // 66 to 69: imports and exports off the UI thread
    msg::ImportOpened, msg::ImportProgress, msg::ImportFinished, msg::Exported>;

}  // namespace vormo_app::modelo
