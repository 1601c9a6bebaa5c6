#pragma once
// Building the first model: the notebook read from the store file, or the
// small first-run notebook when there is none.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "env/env.hpp"
#include "vormo_app/embedder.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/persisted_state.hpp"

namespace vormo_app::estado {

// Status of a start that found notes.bin but could not read it.
inline constexpr std::string_view UNREADABLE_STATUS =
    "no pude leer notes.bin — quedó intacto; esta sesión vive en memoria";
// Status of a start that found a notes.bin it cannot decode and could not copy aside.
inline constexpr std::string_view UNFIT_NOT_SAVED_STATUS =
    "notes.bin no tiene un formato conocido y no pude respaldarlo — quedó intacto; esta sesión vive en "
    "memoria";

// Status of a start that copied an undecodable notes.bin aside, naming the copy.
std::string unfit_backed_up_status(std::string_view backup_name);

// The model of a stored notebook. Stored vectors are reused when they carry
// the embedder's label (vectors of notes that are gone are dropped); every
// note of the capture order without a usable vector is embedded now.
modelo::Model from_state(PersistedState state, modelo::Embedder embedder);

// The first-run notebook: cord 1 "vormo" holding notes 1 to 3, loose notes 4
// (marked pending) and 5, each embedded; times go back from now by whole days.
modelo::Model seeded_model(modelo::Embedder embedder, const env::Clock& clock = env::system_clock());

// Embeds one note on the calling thread and stores its vector in the field;
// nothing for a missing note or a vector the field refuses.
void embed_now(modelo::Model& model, std::uint64_t id);

// The start's notebook for `store_path` (none: no data folder), with its
// store_path set where saving is safe:
// - a readable notebook: that notebook, saved to the path;
// - no file: the first-run notebook, saved to the path;
// - a file that cannot be read: the first-run notebook in memory only (the
//   file stays untouched), with UNREADABLE_STATUS;
// - a file no record fits: it is first copied aside to "notes.ilegible.bak"
//   (or the first free "notes.ilegible.N.bak": an earlier copy is never
//   replaced), then the first-run notebook is saved over it; when the copy
//   fails the session stays in memory with UNFIT_NOT_SAVED_STATUS; otherwise
//   the status names the copy (unfit_backed_up_status).
// Nothing is written here.
modelo::Model open_notebook(modelo::Embedder embedder, std::optional<std::filesystem::path> store_path,
                            const env::Clock& clock = env::system_clock());

// Copies an undecodable store file aside under the first free name; the copy's path.
std::optional<std::filesystem::path> backup_unfit(const std::filesystem::path& path);

}  // namespace vormo_app::estado
