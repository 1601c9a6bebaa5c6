#pragma once
// The note editor, the focus, the text fields, the tick and the Esc cascade.
// Msg takes them at 29 to 39, in this order.

#include <cstdint>
#include <vector>

#include "quorbel_entrada/key_event.hpp"
#include "text-input/state.hpp"
#include "vormo_app/focus.hpp"
#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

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

using EditorMessages = Family<SelectNote, DeleteSelected, Focus, TextInput, Key, EditorClick, Tick, EmbeddingReady, CommitAndClose, ToggleList, Escape>;

}  // namespace vormo_app::modelo::msg
