#pragma once
// The records of the notes store file "notes.bin": the current one, which is
// written and read, and the four earlier ones, which are only read. The file
// has no version: its shape is found by decoding the same bytes as each record
// in turn (notes_file.hpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "vormo_core/note.hpp"
#include "vormo_core/note_store.hpp"

namespace vormo_app::estado {

// Each note's stored vector: (note id, values).
using StoredEmbeddings = std::vector<std::pair<std::uint64_t, std::vector<float>>>;

struct PersistedState {
  vormo_core::store::NoteStore store;
  StoredEmbeddings embeddings;
  std::vector<std::uint64_t> order;  // capture order
  std::string embedder_label;        // the embedder that made the vectors
  bool operator==(const PersistedState&) const = default;
  COMPACT_FIELDS(store, embeddings, order, embedder_label)
};

// ---- the earlier records ----

// The note before drawings: the current record without its last field.
struct NoteV4 {
  std::uint64_t id = 0;
  std::string title;
  std::string body;
  std::vector<std::string> tags;
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t touched = 0;
  float mass = 1.0f;
  std::optional<std::uint64_t> cuerda;
  vormo_core::note::EstadoNudo estado = vormo_core::note::EstadoNudo::Ninguno;
  std::optional<vormo_core::note::Origen> origen;
  COMPACT_FIELDS(id, title, body, tags, created, updated, touched, mass, cuerda, estado, origen)
};

struct NoteStoreV4 {
  std::map<std::uint64_t, NoteV4> notes;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, vormo_core::note::Cuerda> cuerdas;
  std::uint64_t next_cuerda_id = 1;
  COMPACT_FIELDS(notes, next_id, cuerdas, next_cuerda_id)
};

struct PersistedV4 {
  NoteStoreV4 store;
  StoredEmbeddings embeddings;
  std::vector<std::uint64_t> order;
  std::string embedder_label;
  COMPACT_FIELDS(store, embeddings, order, embedder_label)
};

// The note before cords: a position on the plane instead.
struct NoteVieja {
  std::uint64_t id = 0;
  std::string title;
  std::string body;
  std::vector<std::string> tags;
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t touched = 0;
  float mass = 1.0f;
  std::optional<std::pair<float, float>> pos;
  COMPACT_FIELDS(id, title, body, tags, created, updated, touched, mass, pos)
};

struct RegionVieja {
  std::string nombre;
  float x = 0.0f;
  float y = 0.0f;
  COMPACT_FIELDS(nombre, x, y)
};

struct PersistedV3 {
  std::map<std::uint64_t, NoteVieja> notes;
  std::uint64_t next_id = 1;
  StoredEmbeddings embeddings;
  std::vector<std::uint64_t> order;
  std::string embedder_label;
  std::vector<RegionVieja> regiones;
  COMPACT_FIELDS(notes, next_id, embeddings, order, embedder_label, regiones)
};

struct PersistedV2 {
  std::map<std::uint64_t, NoteVieja> notes;
  std::uint64_t next_id = 1;
  StoredEmbeddings embeddings;
  std::vector<std::uint64_t> order;
  std::string embedder_label;
  COMPACT_FIELDS(notes, next_id, embeddings, order, embedder_label)
};

struct PersistedV1 {
  std::map<std::uint64_t, NoteVieja> notes;
  std::uint64_t next_id = 1;
  StoredEmbeddings embeddings;
  std::vector<std::uint64_t> order;
  COMPACT_FIELDS(notes, next_id, embeddings, order)
};

// ---- migrating ----

// The current note of a version 4 note: no drawing.
vormo_core::note::Note migrar_nota(NoteV4 old);
// The current note of a version 1 to 3 note: loose, unmarked, no origin or
// drawing; the position is dropped.
vormo_core::note::Note migrar_nota(NoteVieja old);

// A store of the notes of a version 1 to 3 record, each under its own id; the
// counters are rebuilt from the ids (the stored next_id is not used).
vormo_core::store::NoteStore migrar_store(std::map<std::uint64_t, NoteVieja> notes);
// The store of a version 4 record: its notes under their own ids, its cords
// under their keys, counters rebuilt.
vormo_core::store::NoteStore migrar_store(NoteStoreV4 old);

}  // namespace vormo_app::estado
