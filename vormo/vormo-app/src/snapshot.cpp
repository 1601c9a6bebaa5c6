#include "vormo_app/snapshot.hpp"

#include <algorithm>
#include <atomic>

#include "vormo_app/model.hpp"

namespace vormo_app::estado {
namespace {

// A table another thread may still be reading (the saver, an import or an
// export) is copied before it changes. Holders only ever drop their
// references, so a count of one stays one; the fence orders their last reads
// before the writes that follow.
template <class Table>
Table& writable(std::shared_ptr<Table>& table) {
  if (!table) {
    table = std::make_shared<Table>();
  } else if (table.use_count() > 1) {
    table = std::make_shared<Table>(*table);
  } else {
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *table;
}

// `kept` becomes a copy of `ids` unless it holds them already: comparing reads
// what copying would, without the fresh memory a copy of a long list faults in.
void refresh_ids(SharedIds& kept, const std::vector<std::uint64_t>& ids) {
  if (!kept || *kept != ids) kept = std::make_shared<const std::vector<std::uint64_t>>(ids);
}

// Brings the entry of `id` in the sorted `table` to `value` (null: removed).
template <class Shared>
void put_entry(std::vector<std::pair<std::uint64_t, Shared>>& table, std::uint64_t id, Shared value) {
  auto at = std::lower_bound(table.begin(), table.end(), id,
                             [](const auto& entry, std::uint64_t key) { return entry.first < key; });
  const bool present = at != table.end() && at->first == id;
  if (!value) {
    if (present) table.erase(at);
  } else if (present) {
    at->second = std::move(value);
  } else {
    table.emplace(at, id, std::move(value));
  }
}

void refresh_notes(NoteTable& table, const vormo_core::store::NoteStore& store,
                   const std::optional<std::vector<std::uint64_t>>& changed) {
  if (!changed) {
    table.clear();
    table.reserve(store.notes().size());
    for (const auto& [id, note] : store.notes()) table.emplace_back(id, std::make_shared<const vormo_core::note::Note>(note));
    return;
  }
  for (const auto id : *changed) {
    const auto* note = store.get(id);
    put_entry(table, id, note ? std::make_shared<const vormo_core::note::Note>(*note) : SharedNote{});
  }
}

SharedValues stored_values(const vormo_gravity::SemanticField& field, std::uint64_t id) {
  const auto& index = field.index();
  if (!index) return {};
  auto values = index->values(id);
  if (!values) return {};
  return std::make_shared<const std::vector<float>>(std::move(*values));
}

void refresh_vectors(VectorTable& table, const vormo_gravity::SemanticField& field,
                     const std::optional<std::vector<std::uint64_t>>& changed) {
  if (!changed) {
    table.clear();
    std::vector<std::uint64_t> ids = field.ids();
    std::sort(ids.begin(), ids.end());
    table.reserve(ids.size());
    for (const auto id : ids) {
      if (auto values = stored_values(field, id)) table.emplace_back(id, std::move(values));
    }
    return;
  }
  for (const auto id : *changed) put_entry(table, id, stored_values(field, id));
}

}  // namespace

NotebookSnapshot SnapshotCache::take(modelo::Model& model) {
  // A first snapshot copies everything, whatever the logs say.
  auto changed_notes = model.store.take_changed_notes();
  if (!notes_) changed_notes.reset();
  if (!changed_notes || !changed_notes->empty()) refresh_notes(writable(notes_), model.store, changed_notes);
  auto changed_vectors = model.field.take_changed();
  if (!vectors_) changed_vectors.reset();
  if (!changed_vectors || !changed_vectors->empty()) refresh_vectors(writable(vectors_), model.field, changed_vectors);
  static const std::vector<std::uint64_t> no_ids;
  refresh_ids(order_, model.order);
  refresh_ids(vector_ids_, model.field.index() ? model.field.ids() : no_ids);

  NotebookSnapshot snapshot;
  snapshot.notes = notes_;
  snapshot.next_id = model.store.next_id();
  snapshot.cuerdas = model.store.cuerdas();
  snapshot.next_cuerda_id = model.store.next_cuerda_id();
  snapshot.vector_ids = vector_ids_;
  snapshot.vectors = vectors_;
  snapshot.order = order_;
  snapshot.embedder_label = model.embedder.label();
  return snapshot;
}

void SnapshotCache::adopt(std::shared_ptr<NoteTable> notes, std::shared_ptr<VectorTable> vectors, SharedIds order,
                          SharedIds vector_ids) {
  notes_ = std::move(notes);
  vectors_ = std::move(vectors);
  order_ = std::move(order);
  vector_ids_ = std::move(vector_ids);
}

// The layout of PersistedState, field by field: the store's record (notes map,
// counter, cords map, counter), the vectors in the field's order, the capture
// order and the label. A test holds the two encodings byte-equal.
void compact_write(compact::Writer& w, const NotebookSnapshot& s) {
  static const NoteTable no_notes;
  static const VectorTable no_vectors;
  static const std::vector<std::uint64_t> no_ids;
  const auto& notes = s.notes ? *s.notes : no_notes;
  w.count(notes.size());
  for (const auto& [id, note] : notes) {
    w.write(id);
    w.write(*note);
  }
  w.write(s.next_id);
  w.write(s.cuerdas);
  w.write(s.next_cuerda_id);

  const auto& vectors = s.vectors ? *s.vectors : no_vectors;
  const auto& vector_ids = s.vector_ids ? *s.vector_ids : no_ids;
  std::vector<const std::pair<std::uint64_t, SharedValues>*> stored;
  stored.reserve(vector_ids.size());
  for (const auto id : vector_ids) {
    auto at = std::lower_bound(vectors.begin(), vectors.end(), id,
                               [](const auto& entry, std::uint64_t key) { return entry.first < key; });
    if (at != vectors.end() && at->first == id) stored.push_back(&*at);
  }
  w.count(stored.size());
  for (const auto* entry : stored) {
    w.write(entry->first);
    w.write(*entry->second);
  }
  w.write(s.order ? *s.order : no_ids);
  w.write(s.embedder_label);
}

compact::Bytes encode_snapshot(const NotebookSnapshot& snapshot) {
  compact::Bytes bytes;
  std::size_t hint = 64 + snapshot.embedder_label.size() + 10 * (snapshot.order ? snapshot.order->size() : 0) + 48 * snapshot.cuerdas.size();
  if (snapshot.notes) {
    for (const auto& [id, note] : *snapshot.notes) {
      hint += 96 + note->title.size() + note->body.size();
      for (const auto& tag : note->tags) hint += 10 + tag.size();
      if (note->dibujo) hint += 256;
    }
  }
  if (snapshot.vectors) {
    for (const auto& [id, values] : *snapshot.vectors) hint += 20 + 4 * values->size();
  }
  bytes.reserve(hint);
  compact::encode_compact_into(bytes, snapshot);
  return bytes;
}

}  // namespace vormo_app::estado
