#pragma once
// Adding a bundle's notes to the notebook off the UI thread, in four steps:
//
//   open     any thread: the file read (at most MAX_BUNDLE_BYTES) or the
//            received envelope taken, decoded, its signature checked;
//   prepare  the UI thread: ids set aside for every note of the envelope and
//            the notebook as it is now (a snapshot: shared, immutable notes)
//            handed to the work;
//   merge    any thread: a whole notebook built from that snapshot with the
//            new notes added (notes past vormo_share::ImportLimits left out
//            and counted) and embedded, and its snapshot tables beside it;
//   finish   the UI thread: every change made to the model since `prepare`
//            (a capture during the import, an edit, a removal) carried over
//            into the merged notebook, which then takes the model's place in
//            one step; the old one is dropped on a thread of its own.
//
// Only `finish` touches the model's notebook, and its work is a walk of two
// snapshot tables and the changes found there, whatever the notebook's size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vormo_app/embedder.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/snapshot.hpp"
#include "vormo_core/note_store.hpp"
#include "vormo_gravity/semantic_field.hpp"
#include "vormo_share/bundle.hpp"

namespace vormo_app::sharing {

// The largest bundle file read: what a peer may send in one frame (64 MiB).
inline constexpr std::size_t MAX_BUNDLE_BYTES = 64u << 20;
// The most notes one envelope may bring.
inline constexpr std::size_t MAX_IMPORTED_NOTES = 1'000'000;

enum class ImportSource : std::uint8_t {
  File,  // "compartido.vormo", by the import command
  Peer,  // an envelope fetched from a peer
};

struct ImportWork {
  ImportSource source = ImportSource::File;
  // The envelope, which `opened` points into: it never moves once opened.
  vormo_share::SignedBundle envelope;
  std::optional<vormo_share::OpenedBundle> opened;

  // Given by `prepare`.
  bool prepared = false;
  estado::NotebookSnapshot base;
  std::uint64_t first_id = 1;  // the first id set aside
  modelo::Embedder embedder;
  std::uint64_t now = 0;

  // Made by `merge`.
  struct Merged {
    vormo_core::store::NoteStore store;  // without cords: finish gives it the model's
    vormo_gravity::SemanticField field;
    std::shared_ptr<estado::NoteTable> notes;
    std::shared_ptr<estado::VectorTable> vectors;
    vormo_share::ImportResult result;
    std::size_t unembedded = 0;  // new notes left without a vector (the daemon failed)
    // Room for the capture order, the snapshot's copy of it and the field's
    // id order, which finish fills.
    std::vector<std::uint64_t> order_room;
    std::vector<std::uint64_t> snapshot_order_room;
    std::vector<std::uint64_t> vector_ids_room;
  };
  std::optional<Merged> merged;

  ImportWork() = default;
  ImportWork(const ImportWork&) = delete;
  ImportWork& operator=(const ImportWork&) = delete;
};

using OpenedWork = std::expected<std::shared_ptr<ImportWork>, std::string>;

// The bundle file at `path`, read, decoded and checked; or the status text of
// why not: "no hay compartido.vormo para importar", "sobre demasiado grande
// (más de 64 MiB)", "sobre ilegible", "sobre con demasiadas notas (más de
// 1000000)", "firma inválida — sobre rechazado".
OpenedWork open_bundle_file(const std::filesystem::path& path);
// A fetched envelope, checked: the same texts but for the file's.
OpenedWork open_received(vormo_share::SignedBundle envelope);

// On the UI thread: sets ids aside for the envelope's notes and hands the
// model's notebook, its embedder and `now` to `work`.
void prepare(modelo::Model& model, ImportWork& work, std::uint64_t now);

// Builds `work.merged`; `progress(done, total)` is called now and then as the
// new notes are embedded, on the calling thread.
void merge(ImportWork& work, const std::function<void(std::size_t, std::size_t)>& progress = {});

// On the UI thread: the merged notebook, with the model's changes since
// `prepare`, in the model's place; the new notes appended to the capture
// order. Returns the status text ("importadas N · omitidas M (ya existían)",
// with " · omitidas K (demasiado grandes)" when notes were left out;
// "recibidas …" for a peer's). The caller saves.
std::string finish(modelo::Model& model, ImportWork& work);

// The status text of work under way: "importando… 1200 de 300000 notas".
std::string progress_text(std::size_t done, std::size_t total);

}  // namespace vormo_app::sharing
