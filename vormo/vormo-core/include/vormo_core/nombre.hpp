#pragma once
// Proposing a name for a new cord from the notes that form it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vormo_core/note.hpp"

namespace vormo_core::nombre {

// The tokens of one title or tag: pieces between non-alphanumeric characters,
// lowercased, of at least 3 characters, holding a letter, not a stopword.
std::vector<std::string> note_tokens(std::string_view text);

// The token found in most of the notes' titles and tags (then most often, then
// first in byte order), its first character uppercased; nothing when no note
// yields a token. A note listed twice counts twice.
std::optional<std::string> propose_cuerda_name(std::span<const note::Note* const> notes);

}  // namespace vormo_core::nombre
