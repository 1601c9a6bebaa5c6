#pragma once
// The notebook as one signed envelope, the file "compartido.vormo" of the data
// folder: export seals the notes the note list shows with the unlocked
// identity and writes the file; import reads it back, checks the signature and
// adds the notes the store does not have yet. Publishing serves the same file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "env/env.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/model.hpp"
#include "vormo_share/bundle.hpp"

namespace vormo_app::sharing {

inline constexpr std::string_view BUNDLE_FILE = "compartido.vormo";

// "compartido.vormo" in the data folder; none without a data folder.
std::optional<std::filesystem::path> bundle_path();

enum class SealError : std::uint8_t {
  SinIdentidad,   // no identity is unlocked
  SinNotas,       // the filter leaves no note
  Sellado,        // signing failed
  Serializacion,  // the envelope did not encode
};

// The status text of the failure: "sin identidad para firmar", …
std::string_view to_string(SealError error);

// A notebook sealed and encoded, ready to be written or served.
struct SealedNotebook {
  vormo_share::Bytes bytes;  // the envelope's encoding, the bundle file's whole content
  std::size_t notes = 0;     // how many notes it carries
  std::string address;       // hex8 of its content address ("00000000" when it cannot be computed)
};

// The notes `filter` shows in the note list (every note when the filter,
// trimmed, is empty), oldest first, sealed with the model's identity at `now`
// (Unix seconds). Pure: it neither writes nor changes anything.
std::expected<SealedNotebook, SealError> seal_notebook(const modelo::Model& model, std::string_view filter,
                                                       std::uint64_t now);

// Seals the notes the search field shows and writes them over "compartido.vormo"
// (flushed to the disk through its temporary sibling, so the file is always the
// old or the new envelope). Returns the status text; the model is unchanged.
std::string export_notebook(const modelo::Model& model, const env::Clock& clock = env::system_clock());

// What adding an envelope's notes did.
struct Added {
  std::size_t created = 0;
  std::size_t skipped = 0;  // already in the store, or repeated in the envelope
};

// Verifies the envelope and, when its signature holds, adds its new notes
// at `now`: each appended to the capture order and its embedding scheduled.
// FirmaInvalida changes nothing. The caller saves.
std::expected<Added, vormo_share::ShareError> add_envelope(modelo::Model& model,
                                                           const vormo_share::SignedBundle& envelope,
                                                           effect::Effects& effects, std::uint64_t now);

// Reads "compartido.vormo" and adds its notes (`add_envelope`). Returns the
// status text; the caller saves.
std::string import_notebook(modelo::Model& model, effect::Effects& effects,
                            const env::Clock& clock = env::system_clock());

}  // namespace vormo_app::sharing
