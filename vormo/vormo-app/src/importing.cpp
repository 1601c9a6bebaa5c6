/*
 * Adds the notes of a signed envelope to a notebook that may keep changing meanwhile. Opening
 * checks the envelope and yields an `ImportWork`, which carries all state between the steps.
 * `prepare` takes a snapshot of the model and reserves ids; `merge` builds a new store, field and
 * tables from the work alone, so it can run on another thread; `finish` replays onto them what
 * changed in the model since the snapshot, then swaps them in. The steps must run in that order,
 * once each, with `prepare` and `finish` having the model to themselves.
 */
#include "vormo_app/importing.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "vormo_app/background.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_app::sharing {
namespace {

using estado::NoteTable;
using estado::VectorTable;
using vormo_core::store::NoteStore;
using vormo_gravity::SemanticField;

// Least time between two progress calls; an import that ends sooner may report nothing.
constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(100);
// Room for the ids of notes captured while an import runs.
constexpr std::size_t CAPTURES_MEANWHILE = 4096;

// An empty list with room for `count` ids, its memory already written: filled
// on the UI thread, a long list faults in no fresh pages there (which, on a
// loaded machine, costs more than a frame for a few hundred thousand ids).
std::vector<std::uint64_t> room_for(std::size_t count) {
  std::vector<std::uint64_t> ids(count);
  ids.clear();
  return ids;
}

OpenedWork checked(vormo_share::SignedBundle envelope, ImportSource source) {
  // Counted before the signature is checked, so an envelope over the limit costs no verification.
  if (envelope.bundle.notes.size() > MAX_IMPORTED_NOTES) {
    return std::unexpected("sobre con demasiadas notas (más de " + std::to_string(MAX_IMPORTED_NOTES) + ")");
  }
  auto work = std::make_shared<ImportWork>();
  work->source = source;
  work->envelope = std::move(envelope);
  // Opened from the envelope's final place inside `work`, after the move. `finish` drops `opened`
  // before it moves that envelope away.
  auto opened = vormo_share::open(work->envelope);
  if (!opened) return std::unexpected("firma inválida — sobre rechazado");
  work->opened = *opened;
  return work;
}

template <class Table>
const Table& or_empty(const std::shared_ptr<Table>& table) {
  static const std::remove_const_t<Table> none;
  // The reference does not keep the table alive: the caller's pointer must outlive its use.
  return table ? *table : none;
}

// Calls `changed(id, now)` for every entry `after` holds differently from
// `before` (both ascending by id): `now` points to the entry's value in
// `after`, or is null for an entry only `before` has.
template <class Table, class Changed>
void each_change(const Table& before, const Table& after, Changed changed) {
  // A merge walk over both tables. With before {1:A, 2:B, 4:D} and after {1:A, 2:C, 5:E} it
  // reports 2 with C, 4 with null and 5 with E; 1 is passed over. Values here are shared pointers,
  // so `!=` compares identity and a replaced note counts as changed even if its text is equal.
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      changed(b->first, nullptr);
      ++b;
    } else if (b == before.end() || a->first < b->first) {
      changed(a->first, &a->second);
      ++a;
    } else {
      if (a->second != b->second) changed(a->first, &a->second);
      ++a;
      ++b;
    }
  }
}

// Drops what it is given on a thread of its own: freeing every note of a
// large notebook or envelope takes longer than a frame.
template <class... Parts>
void retire(Parts... parts) {
  try {
    // The thread's body frees nothing itself: the parts live in the closure and go when it is
    // destroyed.
    std::thread([... parts = std::move(parts)] { estado::as_background_work(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: they go here, as they would have anyway.
  }
}

}  // namespace

OpenedWork open_bundle_file(const std::filesystem::path& path) {
  auto read = estado::read_whole(path, MAX_BUNDLE_BYTES);
  const auto* bytes = std::get_if<compact::Bytes>(&read);
  if (!bytes) return std::unexpected("no hay compartido.vormo para importar");
  if (bytes->size() > MAX_BUNDLE_BYTES) return std::unexpected("sobre demasiado grande (más de 64 MiB)");
  auto envelope = vormo_share::SignedBundle::from_bytes(*bytes);
  if (!envelope) return std::unexpected("sobre ilegible");
  return checked(std::move(*envelope), ImportSource::File);
}

OpenedWork open_received(vormo_share::SignedBundle envelope) {
  return checked(std::move(envelope), ImportSource::Peer);
}

void prepare(modelo::Model& model, ImportWork& work, std::uint64_t now) {
  work.prepared = true;
  work.first_id = model.store.next_id();
  work.base = model.snapshots.take(model);
  const std::uint64_t count = work.envelope.bundle.notes.size();
  // Caps the reservation so that the sum cannot wrap past the largest id. With next id 120 and 3
  // notes the counter rises to 123: the import has 120 to 122, and notes captured meanwhile start
  // at 123. Skipped notes merely leave gaps.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - work.first_id;
  model.store.raise_counters(work.first_id + std::min(count, room), 0);
  work.embedder = model.embedder;
  work.now = now;
}

void merge(ImportWork& work, const std::function<void(std::size_t, std::size_t)>& progress) {
  ImportWork::Merged m;
  const auto& base = work.base;
  const NoteTable& notes = or_empty(base.notes);
  const VectorTable& vectors = or_empty(base.vectors);
  for (const auto& [id, note] : notes) m.store.insert_raw(*note);
  // Starts the imported notes at the reserved ids, even when the highest base note has a lower id
  // because later ones were deleted.
  m.store.raise_counters(work.first_id, 0);
  for (const auto id : or_empty(base.vector_ids)) {
    const auto at = std::lower_bound(vectors.begin(), vectors.end(), id,
                                     [](const auto& entry, std::uint64_t key) { return entry.first < key; });
    // An id without a vector in the table is passed over.
    if (at != vectors.end() && at->first == id) (void)m.field.insert_etiquetado(id, *at->second, base.embedder_label);
  }

  m.result = vormo_share::import_into(m.store, *work.opened, work.now);
  const auto& created = m.result.created;
  auto table = std::make_shared<NoteTable>();
  table->reserve(notes.size() + created.size());
  // Base entries come first and created ones are appended, which keeps the table ascending only
  // because created ids begin at `first_id`, above the base's. The binary searches and
  // `each_change` depend on that order.
  table->assign(notes.begin(), notes.end());
  auto vector_table = std::make_shared<VectorTable>();
  vector_table->reserve(vectors.size() + created.size());
  vector_table->assign(vectors.begin(), vectors.end());

  // Embedded here like captures are by the embedding worker; once the daemon
  // fails the rest wait for the next start, as any note without its vector.
  const std::string label = work.embedder.label();
  bool embedding = true;
  auto reported = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < created.size(); ++i) {
    const auto id = created[i];
    const auto& note = *m.store.get(id);
    table->emplace_back(id, std::make_shared<const vormo_core::note::Note>(note));
    if (embedding) {
      auto values = work.embedder.embed_blocking(estado::embedding_text(note));
      // An empty vector means the embedder failed, and no further note is tried. If the third of
      // five fails, the third to fifth all count as unembedded, yet their notes are still added.
      embedding = !values.empty();
      if (embedding && m.field.insert_etiquetado(id, values, label)) {
        vector_table->emplace_back(id, std::make_shared<const std::vector<float>>(std::move(values)));
      }
    }
    if (!embedding) ++m.unembedded;
    if (progress && std::chrono::steady_clock::now() - reported >= PROGRESS_PERIOD) {
      progress(i + 1, created.size());
      reported = std::chrono::steady_clock::now();
    }
  }
  (void)m.store.take_changed_notes();
  (void)m.field.take_changed();
  // The tables already hold everything inserted so far, so the change records were drained just
  // above. What the store and field record from here on are the edits `finish` replays.
  m.notes = std::move(table);
  m.vectors = std::move(vector_table);
  const std::size_t order_size = or_empty(base.order).size() + created.size() + CAPTURES_MEANWHILE;
  m.order_room = room_for(order_size);
  m.snapshot_order_room = room_for(order_size);
  m.vector_ids_room = room_for(m.field.ids().size() + CAPTURES_MEANWHILE);
  work.merged = std::move(m);
}

std::string finish(modelo::Model& model, ImportWork& work) {
  auto& m = *work.merged;
  auto now = model.snapshots.take(model);
  // The same table pointer means no note changed since `prepare`, which spares the walk over the
  // whole notebook.
  if (now.notes != work.base.notes) {
    each_change(or_empty(work.base.notes),
                or_empty(now.notes),
                [&](std::uint64_t id, const estado::SharedNote* note) {
                  if (note) {
                    m.store.insert_raw(**note);
                  } else {
                    (void)m.store.remove(id);
                  }
                });
  }
  if (now.vectors != work.base.vectors) {
    // Replayed vectors carry the label of the model's present embedder, which need not be the one
    // `prepare` copied.
    const std::string label = model.embedder.label();
    each_change(or_empty(work.base.vectors),
                or_empty(now.vectors),
                [&](std::uint64_t id, const estado::SharedValues* values) {
                  if (values) {
                    (void)m.field.insert_etiquetado(id, **values, label);
                  } else {
                    (void)m.field.remove(id);
                  }
                });
  }
  // Cords are taken whole from the live model, after the note edits are replayed, since the merge
  // started from notes and vectors only.
  m.store.restaurar_cuerdas(model.store.cuerdas());
  // Keeps ids handed out during the merge from being given again: had two notes taken 123 and 124,
  // the new store goes on at 125.
  m.store.raise_counters(model.store.next_id(), model.store.next_cuerda_id());

  // The lists go into the room the merge made for them.
  auto order = std::move(m.order_room);
  order.assign(model.order.begin(), model.order.end());
  // Imported notes go after those captured meanwhile, although their ids are lower: 123, 124, then
  // 120, 121, 122.
  order.insert(order.end(), m.result.created.begin(), m.result.created.end());
  auto snapshot_order = std::move(m.snapshot_order_room);
  snapshot_order.assign(order.begin(), order.end());
  auto vector_ids = std::move(m.vector_ids_room);
  if (m.field.index()) vector_ids.assign(m.field.ids().begin(), m.field.ids().end());

  // The old contents are moved out first; assigning over them would free them on this thread.
  retire(std::move(model.store), std::move(model.field), std::move(model.order));
  model.store = std::move(m.store);
  model.field = std::move(m.field);
  model.order = std::move(order);
  model.snapshots.adopt(std::move(m.notes), std::move(m.vectors),
                        std::make_shared<const std::vector<std::uint64_t>>(std::move(snapshot_order)),
                        std::make_shared<const std::vector<std::uint64_t>>(std::move(vector_ids)));

  // `r` refers into `work.merged`, so the status is built before that is reset.
  const auto& r = m.result;
  std::string status = (work.source == ImportSource::File ? "importadas " : "recibidas ") +
                       std::to_string(r.created.size()) + " · omitidas " + std::to_string(r.skipped) +
                       " (ya existían)";
  if (r.too_big != 0) status += " · omitidas " + std::to_string(r.too_big) + " (demasiado grandes)";
  work.opened.reset();
  retire(std::move(work.envelope), std::move(work.base), std::move(now));
  work.merged.reset();
  return status;
}

std::string progress_text(std::size_t done, std::size_t total) {
  return "importando… " + std::to_string(done) + " de " + std::to_string(total) + " notas";
}

}  // namespace vormo_app::sharing
