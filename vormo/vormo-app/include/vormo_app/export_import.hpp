#pragma once
// The notebook as one signed envelope, the file "compartido.vormo" of the data
// folder: export seals the notes the note list shows with the unlocked
// identity and writes the file; import reads it back, checks the signature and
// adds the notes the store does not have yet (importing.hpp). Publishing
// serves the same file.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/env.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/export_job.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/snapshot.hpp"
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

// The model's notes, the search field's filter and the bundle's path at `clock`'s now.
ExportJob export_job(modelo::Model& model, const env::Clock& clock = env::system_clock());

// The notes `job.filter` shows in the note list (every note when it is
// empty), oldest first, sealed with the job's key at its time. Pure: it
// neither writes nor changes anything.
std::expected<SealedNotebook, SealError> seal_job(const ExportJob& job);
// The same from the model, with `filter` (trimmed) and `now`.
std::expected<SealedNotebook, SealError> seal_notebook(modelo::Model& model, std::string_view filter,
                                                       std::uint64_t now);

// Seals the job's notes and writes them over "compartido.vormo" (flushed to
// the disk through a temporary sibling, so the file is always the old or the
// new envelope). Returns the status text. Safe on any thread.
std::string run_export(const ExportJob& job);
// export_job then run_export, here.
std::string export_notebook(modelo::Model& model, const env::Clock& clock = env::system_clock());

// Reads "compartido.vormo" and adds its notes here, the import's steps one
// after the other (see importing.hpp). Returns the status text; the caller saves.
std::string import_notebook(modelo::Model& model, const env::Clock& clock = env::system_clock());

}  // namespace vormo_app::sharing
