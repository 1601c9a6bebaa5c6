#pragma once
// A project of the document engine: a name, a HEAD, content-addressed stored
// objects, named branches and the working documents, held whole in memory
// and stored as one ".dravo" file.
//
// The file is the header (magic "DRAVOPRY", version) followed by the project
// record, nothing more. Only the current version, 8, is written; opening
// picks the reader by the version in the header.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_proyecto/doc_estado.hpp"
#include "dravo_proyecto/error.hpp"

namespace dravo_proyecto {

inline constexpr std::array<std::uint8_t, 8> MAGIA = {'D', 'R', 'A', 'V', 'O', 'P', 'R', 'Y'};
inline constexpr std::uint32_t VERSION_ACTUAL = 8;
inline constexpr std::string_view RAMA_INICIAL = "principal";

struct Head {
  // On a branch, which need not exist yet.
  struct Rama {
    std::string nombre;
    COMPACT_FIELDS(nombre)
    friend bool operator==(const Rama&, const Rama&) = default;
  };
  // Detached at a commit.
  struct Desprendido {
    crypto::Hash commit;
    COMPACT_FIELDS(commit)
    friend bool operator==(const Desprendido&, const Desprendido&) = default;
  };

  std::variant<Rama, Desprendido> forma;

  friend bool operator==(const Head&, const Head&) = default;
  COMPACT_FIELDS(forma)
};

// What every project file starts with, whatever its version.
struct Cabecera {
  std::array<std::uint8_t, 8> magia{};
  std::uint32_t version = 0;
  friend bool operator==(const Cabecera&, const Cabecera&) = default;
  COMPACT_FIELDS(magia, version)
};

// The fields a project file stores after its header, with working documents
// in the form `Doc` (the current DocEstado, or an older form being read).
// Maps iterate and encode in key order: hashes and UUIDs by unsigned bytes,
// names by their UTF-8 bytes.
template <class Doc>
struct ProjectRecord {
  std::string nombre;
  std::map<crypto::Hash, compact::Bytes> objetos;  // hash -> one encoded object
  std::map<std::string, crypto::Hash> ramas;       // branch -> commit
  Head head;
  std::map<Uuid, Doc> trabajo;  // the working documents

  friend bool operator==(const ProjectRecord&, const ProjectRecord&) = default;
  COMPACT_FIELDS(nombre, objetos, ramas, head, trabajo)
};

// A whole project file of any version: `Doc` is that version's document form.
template <class Doc>
struct ArchivoDe {
  Cabecera cabecera;
  ProjectRecord<Doc> proyecto;
  COMPACT_FIELDS(cabecera, proyecto)
};

// A file of the current version.
using ArchivoProyecto = ArchivoDe<DocEstado>;

struct Proyecto : ProjectRecord<DocEstado> {
  // No objects, branches or documents; HEAD on the branch "principal".
  static Proyecto nuevo(std::string nombre);

  // Stores an empty document under a fresh random version-4 UUID and returns it.
  Uuid nuevo_documento(std::string titulo, crypto::RandomSource& random = crypto::system_random());
  // Stores the document under `id`, replacing any there.
  void set_documento(const Uuid& id, DocEstado doc);
  // The document under `id`, or null.
  const DocEstado* documento(const Uuid& id) const;
  void eliminar_documento(const Uuid& id);
  // (id, title) of every working document, by title bytes; equal titles stay
  // in UUID order.
  std::vector<std::pair<Uuid, std::string>> documentos() const;

  // Writes the project as a version-8 file. The file is replaced whole or not
  // at all: a new file goes beside it, reaches the disk and is renamed over
  // it. An existing file keeps its permission bits, and a symbolic link keeps
  // naming it. Refused like an in-place write when the file is not writable.
  std::expected<void, ProyectoError> guardar(const std::filesystem::path& path) const;
  // Reads a project file of any known version. Only regular files are read:
  // anything else (a folder, a FIFO, a device) is an Io error at once.
  static std::expected<Proyecto, ProyectoError> abrir(const std::filesystem::path& path);

  friend bool operator==(const Proyecto&, const Proyecto&) = default;
};

}  // namespace dravo_proyecto
