#pragma once
// The notebook at one moment, as the saver writes it, and the cache that keeps
// taking such snapshots cheap.
//
// Notes and vectors are shared, immutable copies: a snapshot holds pointers to
// them, so taking one copies only what changed since the one before (the store
// and the field log their changes) plus the cords; the capture order and the
// field's id order are shared too, copied only when they changed. The shared
// tables are copied on write: only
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
using SharedIds = std::shared_ptr<const std::vector<std::uint64_t>>;

struct NotebookSnapshot {
  std::shared_ptr<const NoteTable> notes;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, vormo_core::note::Cuerda> cuerdas;
  std::uint64_t next_cuerda_id = 1;
  SharedIds vector_ids;  // the field's id order
  std::shared_ptr<const VectorTable> vectors;
  SharedIds order;
  std::string embedder_label;
};

// Exactly the bytes of the model's PersistedState at the snapshot's moment.
compact::Bytes encode_snapshot(const NotebookSnapshot& snapshot);

class SnapshotCache {
 public:
  // The model's notebook now. Drains the change logs of the model's store and
  // field, so one model feeds one cache.
  NotebookSnapshot take(modelo::Model& model);
  // Takes `notes` and `vectors` as what the model's store and field held when
  // their change logs were last drained, and `order` and `vector_ids` as its
  // lists: a notebook put in the model's place whole, its tables made beside
  // it. Whoever else holds them only reads.
  void adopt(std::shared_ptr<NoteTable> notes, std::shared_ptr<VectorTable> vectors, SharedIds order,
             SharedIds vector_ids);

 private:
  std::shared_ptr<NoteTable> notes_;
  std::shared_ptr<VectorTable> vectors_;
  SharedIds order_;
  SharedIds vector_ids_;
};

}  // namespace vormo_app::estado
