#pragma once
// Which field receives keys: one code per text field of the notebook, also the
// field code a text-field event carries. And the keys by which the runtime's Tab
// round knows the screen's fields and buttons.

#include <cstdint>

namespace vormo_app::modelo {

enum class FocusField : std::uint8_t {
  None = 0,
  Capture = 1,     // capture
  Search = 2,      // search_input
  Title = 3,       // title_input
  Body = 4,        // body_editor
  Tags = 5,        // tags_input
  Passphrase = 6,  // passphrase_input
  Receive = 7,     // receive_input
  Rename = 8,      // rename_input
  DrawingText = 9  // texto_input
};

// The buttons of the screens, each a stop of the Tab round under its own key.
enum class TabButton : std::uint8_t {
  // the header
  ToggleList = 1,
  Export,
  Import,
  Publish,
  Receive,
  // the capture bar and the loose-notes strip
  Capture,
  MoreLoose,
  Sediment,
  // the cord's card
  Weave,
  Draft,
  Rename,
  Unbind,
  CloseCard,
  // the resonance panel
  NewCord,
  LeaveLoose,
  // the receive panel
  Fetch,
  CancelReceive,
  // the passphrase panel
  Unlock,
  CancelUnlock,
  // the note editor
  CloseEditor,
  Mark,
  Tie,
  Drawing,
  Delete,
  // the drawing panel
  DrawingUndo,
  DrawingRedo,
  DrawingDone,
};

// A stop's key: what it is in the top byte, which one below. Stops that stand
// for a note (a loose note's button, an echo's tile) carry the note's id.
namespace tab_key {
inline constexpr std::uint64_t FIELD = 1ull << 56;      // + the focus code
inline constexpr std::uint64_t BUTTON = 2ull << 56;     // + the button
inline constexpr std::uint64_t LOOSE_NOTE = 3ull << 56;  // + the note's id
inline constexpr std::uint64_t ECHO = 4ull << 56;       // + the echo note's id
inline constexpr std::uint64_t ID_MASK = (1ull << 56) - 1;

constexpr std::uint64_t field(FocusField f) {
  return FIELD | static_cast<std::uint64_t>(f);
}
constexpr std::uint64_t button(TabButton b) {
  return BUTTON | static_cast<std::uint64_t>(b);
}
constexpr std::uint64_t loose_note(std::uint64_t id) {
  return LOOSE_NOTE | (id & ID_MASK);
}
constexpr std::uint64_t echo(std::uint64_t id) {
  return ECHO | (id & ID_MASK);
}
}  // namespace tab_key

}  // namespace vormo_app::modelo
