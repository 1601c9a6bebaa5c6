#pragma once
// Which field receives keys: one code per text field of the notebook, also the
// field code a text-field event carries.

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

}  // namespace vormo_app::modelo
