/*
 * Turns the notes file into a PersistedState and a model back into one. load_state reads the whole
 * file and passes the bytes to decode_state, which tries the current shape, then the older ones
 * from newest to oldest, and accepts one only if its contents are coherent. An accepted older
 * record has its file copied aside before the migrated state is returned. For saving,
 * persisted_state gathers the record and persist hands the saver a callable that takes the
 * snapshot. A save error kept in the model reaches the user through status_line.
 */
#include "vormo_app/notes_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "env/files.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/saver.hpp"
#include "vormo_app/system_error.hpp"

namespace vormo_app::estado {
namespace {

namespace fs = std::filesystem;
using vormo_core::store::NoteStore;

// Call it straight after the failing call, before anything else can change errno.
std::string last_error() {
  return system_error_text(errno);
}

// An older record is held to what no writer could have meant: a note filed
// under another id than its own (and for version 4 the same for cords, with
// every cord and woven note named present). Counters that lag behind the ids
// are an old writer's habit, not damage: the migration rebuilds them. A
// damaged current file that happens to decode as an older shape fails these.
template <class Notes>
bool notes_coherent(const Notes& notes) {
  for (const auto& [key, note] : notes) {
    if (key != note.id) return false;
  }
  return true;
}

bool record_coherent(const NoteStoreV4& old) {
  if (!notes_coherent(old.notes)) return false;
  for (const auto& [key, note] : old.notes) {
    if (note.cuerda && !old.cuerdas.contains(*note.cuerda)) return false;
  }
  for (const auto& [key, cuerda] : old.cuerdas) {
    if (key != cuerda.id) return false;
    if (cuerda.tejido && !old.notes.contains(*cuerda.tejido)) return false;
  }
  return true;
}

// Versions 1 to 3: the notes with the record's vectors, order and label.
template <class Old>
std::optional<PersistedState> migrated_without_cords(Old old, std::string label) {
  if (!notes_coherent(old.notes)) return std::nullopt;
  auto store = migrar_store(std::move(old.notes));
  // The rebuilt store is checked as well. An empty result lets decode_state go on to the next
  // older shape.
  if (!store.coherente()) return std::nullopt;
  return PersistedState{std::move(store), std::move(old.embeddings), std::move(old.order), std::move(label)};
}

}  // namespace

// O_NONBLOCK so a FIFO in its place cannot hang the start.
std::variant<compact::Bytes, store_read::Missing, store_read::Unreadable> read_whole(const fs::path& path,
                                                                                    std::size_t limit) {
  env::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    // Only ENOENT means there is no file. open_notebook then starts a new notebook at this path,
    // which would be wrong for a file that exists but cannot be opened.
    if (errno == ENOENT) return store_read::Missing{};
    return store_read::Unreadable{last_error()};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return store_read::Unreadable{last_error()};
  // Opening a directory read-only succeeds, so it has to be caught here.
  if (S_ISDIR(st.st_mode))
    return store_read::Unreadable{system_error_text(EISDIR)};
  if (!S_ISREG(st.st_mode)) return store_read::Unreadable{"no es un archivo regular"};
  // The size is only a hint (the file may change meanwhile, or be sparse): a
  // larger file grows the buffer as it is read.
  constexpr off_t MAX_HINT = off_t{256} << 20;
  const auto hint = static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 0, MAX_HINT));
  // The extra byte lets end of file show without growing the buffer: a 100-byte file gets 101
  // bytes, the first read can fill 100, and the next asks for one and gets 0.
  compact::Bytes bytes(std::min(hint, limit) + 1);
  std::size_t filled = 0;
  // Reading may go one byte past the limit, so a file that is too long comes back as limit + 1
  // bytes, which a caller can tell from one that just fits.
  while (filled <= limit) {
    // Growth always leaves room for at least one byte; a read of zero bytes would return 0 and
    // pass for end of file.
    if (filled == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return store_read::Unreadable{last_error()};
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

vormo_core::note::Note migrar_nota(NoteV4 old) {
  vormo_core::note::Note n;
  n.id = old.id;
  n.title = std::move(old.title);
  n.body = std::move(old.body);
  n.tags = std::move(old.tags);
  n.created = old.created;
  n.updated = old.updated;
  n.touched = old.touched;
  n.mass = old.mass;
  n.cuerda = old.cuerda;
  n.estado = old.estado;
  n.origen = std::move(old.origen);
  return n;
}

// The cord, the state and the origin are not set here and keep the defaults of a new Note.
vormo_core::note::Note migrar_nota(NoteVieja old) {
  vormo_core::note::Note n;
  n.id = old.id;
  n.title = std::move(old.title);
  n.body = std::move(old.body);
  n.tags = std::move(old.tags);
  n.created = old.created;
  n.updated = old.updated;
  n.touched = old.touched;
  n.mass = old.mass;
  return n;
}

NoteStore migrar_store(std::map<std::uint64_t, NoteVieja> notes) {
  NoteStore store;
  // Only the note is inserted, not its map key. migrated_without_cords has checked by then that
  // the key equals the note's id.
  for (auto& [key, note] : notes) store.insert_raw(migrar_nota(std::move(note)));
  return store;
}

NoteStore migrar_store(NoteStoreV4 old) {
  NoteStore store;
  for (auto& [key, note] : old.notes) store.insert_raw(migrar_nota(std::move(note)));
  store.restaurar_cuerdas(std::move(old.cuerdas));
  return store;
}

std::optional<PersistedState> decode_state(std::span<const std::uint8_t> bytes, const fs::path& path) {
  // Bytes that decode but are not coherent fall through to the older shapes instead of being
  // accepted.
  if (auto current = compact::decode_compact<PersistedState>(bytes); current && current->store.coherente()) {
    return std::move(*current);
  }
  if (auto v4 = compact::decode_compact<PersistedV4>(bytes); v4 && record_coherent(v4->store)) {
    auto store = migrar_store(std::move(v4->store));
    if (store.coherente()) {
      // Copied only once the migration has succeeded, so bytes that merely resemble version 4
      // leave no v4.bak.
      respaldar_una_vez(path, "v4.bak");
      return PersistedState{std::move(store), std::move(v4->embeddings), std::move(v4->order),
                            std::move(v4->embedder_label)};
    }
  }
  std::optional<PersistedState> older;
  if (auto v3 = compact::decode_compact<PersistedV3>(bytes)) {
    // The label is taken out first: both arguments below come from the same record, and their
    // order of evaluation is not fixed.
    auto label = std::move(v3->embedder_label);
    older = migrated_without_cords(std::move(*v3), std::move(label));
  }
  // Tried both when version 3 did not decode and when it decoded but was not coherent.
  if (!older) {
    if (auto v2 = compact::decode_compact<PersistedV2>(bytes)) {
      auto label = std::move(v2->embedder_label);
      older = migrated_without_cords(std::move(*v2), std::move(label));
    }
  }
  if (!older) {
    if (auto v1 = compact::decode_compact<PersistedV1>(bytes))
      older = migrated_without_cords(std::move(*v1), {});
  }
  // Versions 1, 2 and 3 share this one backup name.
  if (older) respaldar_una_vez(path, "v3.bak");
  return older;
}

StoreRead load_state(const fs::path& path) {
  auto read = read_whole(path);
  if (auto* missing = std::get_if<store_read::Missing>(&read)) return *missing;
  if (auto* unreadable = std::get_if<store_read::Unreadable>(&read)) return std::move(*unreadable);
  auto state = decode_state(std::get<compact::Bytes>(read), path);
  if (!state) return store_read::Unfit{};
  return std::move(*state);
}

std::expected<void, std::string> copy_to_new_file(const fs::path& from, const fs::path& to) {
  auto copied = env::copy_to_new_file(from, to);
  if (!copied) return std::unexpected(system_error_text(copied.error()));
  return {};
}

// The result is dropped, so a failed copy does not stop the migration.
void respaldar_una_vez(const fs::path& path, std::string_view extension) {
  (void)copy_to_new_file(path, sibling(path, extension));
}

PersistedState persisted_state(const modelo::Model& model) {
  PersistedState state;
  state.store = model.store;
  // Without an index the record carries no vectors, and from_state computes them for the notes in
  // the order on the next load.
  if (const auto& index = model.field.index()) {
    state.embeddings.reserve(model.field.ids().size());
    for (const auto id : model.field.ids()) {
      // An id without values is left out, so from_state embeds that note again if it is in the
      // order.
      if (auto values = index->values(id)) state.embeddings.emplace_back(id, std::move(*values));
    }
  }
  state.order = model.order;
  // from_state compares this label with the running embedder's to decide whether the vectors can
  // be reused.
  state.embedder_label = model.embedder.label();
  return state;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto written = env::replace_file(path, bytes);
  if (!written) return std::unexpected(system_error_text(written.error()));
  return {};
}

std::string save_failed_status(std::string_view error) {
  return "no pude guardar notes.bin: " + std::string(error) + " — los cambios aún no están guardados";
}

std::optional<std::string> status_line(const modelo::Model& model) {
  if (!model.save_error) return model.status;
  auto failed = save_failed_status(*model.save_error);
  // A status that already is the save failure text is shown once, not joined to itself. A
  // different status comes first, then " · " and the failure.
  if (!model.status || *model.status == failed) return failed;
  return *model.status + " · " + failed;
}

void persist(modelo::Model& model, Saver* saver) {
  if (!saver) return;
  // The lambda holds the model by reference, so it must run while the model is alive.
  saver->save([&] { return model.snapshots.take(model); });
}

}  // namespace vormo_app::estado
