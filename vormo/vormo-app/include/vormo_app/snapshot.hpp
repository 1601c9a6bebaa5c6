#pragma once
// The notebook at one moment, as the saver writes it, and the cache that keeps
// taking such snapshots cheap.
//
// Notes and vectors are shared, immutable copies: a snapshot holds pointers to
// them, so taking one copies only what changed since the one before (the store
// and the field log their changes) plus the small lists (cords, capture
// order, the field's id order). The shared tables are copied on write: only
// while the saver is still encoding an older snapshot does the next change pay
// for a copy of the pointer tables, never of the notes or vectors.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "vormo_core/note.hpp"

namespace vormo_app::modelo {
struct Model;
}

namespace vormo_app::estado {

using SharedNote = std::shared_ptr<const vormo_core::note::Note>;
using SharedValues = std::shared_ptr<const std::vector<float>>;
// Ascending ids.
using NoteTable = std::vector<std::pair<std::uint64_t, SharedNote>>;
using VectorTable = std::vector<std::pair<std::uint64_t, SharedValues>>;

struct NotebookSnapshot {
  std::shared_ptr<const NoteTable> notes;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, vormo_core::note::Cuerda> cuerdas;
  std::uint64_t next_cuerda_id = 1;
  std::vector<std::uint64_t> vector_ids;  // the field's id order
  std::shared_ptr<const VectorTable> vectors;
  std::vector<std::uint64_t> order;
  std::string embedder_label;
};

// Exactly the bytes of the model's PersistedState at the snapshot's moment.
compact::Bytes encode_snapshot(const NotebookSnapshot& snapshot);

class SnapshotCache {
 public:
  // The model's notebook now. Drains the change logs of the model's store and
  // field, so one model feeds one cache.
  NotebookSnapshot take(modelo::Model& model);

 private:
  std::shared_ptr<NoteTable> notes_;
  std::shared_ptr<VectorTable> vectors_;
};

}  // namespace vormo_app::estado
