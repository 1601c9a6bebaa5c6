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
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_proyecto/commit.hpp"
#include "dravo_proyecto/diff.hpp"
#include "dravo_proyecto/doc_estado.hpp"
#include "dravo_proyecto/error.hpp"
#include "dravo_proyecto/migracion.hpp"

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

struct ProyectoAbierto;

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
  // The same, with the report of upgrading the working documents of an older
  // file (the default report for a current one).
  static std::expected<ProyectoAbierto, ProyectoError> abrir_con_informe(const std::filesystem::path& path);

  // ---- Stored objects, commits and trees ----
  // An object that is missing is ObjetoFaltante with its key; bytes that do
  // not decode are Codificacion("deserializar objeto"). A failed operation
  // leaves the project as it was.

  // Stores the document's encoding under its BLAKE3 hash, unless that key is
  // already present, and returns the key. A document that cannot be encoded
  // (a loan path that is not UTF-8) is Codificacion("serializar objeto") and
  // stores nothing.
  std::expected<crypto::Hash, ProyectoError> put_obj(const DocEstado& doc);
  std::expected<Commit, ProyectoError> commit(const crypto::Hash& hash) const;
  std::expected<Arbol, ProyectoError> arbol_de(const Commit& commit) const;
  // The tree's document `id` in the current form, whatever form stored it;
  // none when the tree does not name it.
  std::expected<std::optional<DocEstado>, ProyectoError> doc_estado(const Arbol& arbol, const Uuid& id) const;
  // Stores every working document as an object; the tree naming them.
  std::expected<Arbol, ProyectoError> snapshot_trabajo();
  // Replaces the working documents by those of the commit's tree.
  std::expected<void, ProyectoError> cargar_trabajo_de(const crypto::Hash& commit);

  // ---- Branches and HEAD ----
  // (name, commit) of every branch, in name order.
  std::vector<std::pair<std::string, crypto::Hash>> lista_ramas() const;
  std::optional<crypto::Hash> head_commit() const;
  // Moves HEAD's commit: the detached hash, or the branch's entry (created when missing).
  void avanzar_head(const crypto::Hash& hash);
  // Loads the commit's documents and detaches HEAD there.
  std::expected<void, ProyectoError> checkout(const crypto::Hash& commit);
  // Loads the branch's documents and puts HEAD on it; RamaInexistente for an unknown name.
  std::expected<void, ProyectoError> cambiar_rama(std::string_view nombre);
  // Removes the branch unless HEAD is on it; whether one went.
  bool borrar_rama(std::string_view nombre);

  // ---- Diff and merge (documents read in the current form only) ----
  // The documents added, removed or changed from `desde` (none: an empty tree)
  // to `hasta`, in UUID order, each with its changed atoms in UUID order.
  std::expected<std::vector<DocDiff>, ProyectoError> diff(const std::optional<crypto::Hash>& desde,
                                                          const crypto::Hash& hasta) const;
  // The commit and every ancestor reached, unreadable ones included.
  std::set<crypto::Hash> ancestros(const crypto::Hash& inicio) const;
  // The first of `otro` and its ancestors, breadth first, that is in `ancestros`.
  std::optional<crypto::Hash> merge_base(const std::set<crypto::Hash>& ancestros,
                                         const crypto::Hash& otro) const;
  // Ours with the atoms only their side changed taken from theirs; stored as an object.
  std::expected<MergeResult, ProyectoError> merge_doc_atomos(const std::optional<crypto::Hash>& base,
                                                             const crypto::Hash& nuestro,
                                                             const crypto::Hash& suyo);

  // ---- History and compaction ----
  // Every readable commit reachable from the branches and HEAD, once, each
  // after its parents.
  std::vector<std::pair<crypto::Hash, Commit>> historia() const;
  // Appends `key` to `salida` after its unvisited ancestors; no recursion, so
  // any depth of history fits.
  void topo(const crypto::Hash& key, std::set<crypto::Hash>& visitados,
            std::vector<crypto::Hash>& salida) const;
  // Removes the objects nothing uses and returns how many went. Kept: the
  // reachable commits, their trees and documents, and the objects of the
  // working documents as they stand. A project with no readable commit keeps
  // every object: its objects are all the history it has.
  std::size_t compactar();

  friend bool operator==(const Proyecto&, const Proyecto&) = default;
};

struct ProyectoAbierto {
  Proyecto proyecto;
  migracion::InformeMigracion informe;
};

}  // namespace dravo_proyecto
