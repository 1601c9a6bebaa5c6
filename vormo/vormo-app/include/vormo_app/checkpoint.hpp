#pragma once
// Announcing a note on the local event bus as a checkpoint of its content.

#include <cstdint>
#include <optional>
#include <string_view>

#include "env/env.hpp"
#include "vormo_app/model.hpp"

namespace drumon_checkpoint {
struct Checkpoint;
}

namespace vormo_app::estado {

// The title of a note whose own is empty or only white space.
inline constexpr std::string_view UNTITLED = "nudo sin título";

// The note's checkpoint: application "vormo", key "nota:<id>", its title (or
// UNTITLED), the BLAKE3 of its record in the compact encoding, no parent, the
// clock's time in microseconds. None for a missing note.
std::optional<drumon_checkpoint::Checkpoint> checkpoint_nota(const modelo::Model& model, std::uint64_t id,
                                                             const env::Clock& clock = env::system_clock());
// Sends the note's checkpoint to the bus; every failure is dropped.
void emitir_checkpoint_nota(const modelo::Model& model, std::uint64_t id);

}  // namespace vormo_app::estado
