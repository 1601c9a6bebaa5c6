#include "vormo_app/notes_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "vormo_app/data_folder.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/saver.hpp"

namespace vormo_app::estado {
namespace {

namespace fs = std::filesystem;
using vormo_core::store::NoteStore;

std::string last_error() {
  return std::error_code(errno, std::generic_category()).message();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now: a deferred write error may surface only here.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Moves `from` to `to` unless `to` exists (then EEXIST). Where the file system
// cannot rename that way, a hard link and an unlink do the same.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Best effort: the rename is done, only its durability is at stake.
void sync_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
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
  if (!store.coherente()) return std::nullopt;
  return PersistedState{std::move(store), std::move(old.embeddings), std::move(old.order), std::move(label)};
}

// About the encoded size of `state`, a little over. Growing the buffer as the
// encoding goes costs far more than the encoding itself on a large notebook.
std::size_t encoded_size_hint(const PersistedState& state) {
  std::size_t size = 64 + state.embedder_label.size() + 10 * state.order.size();
  for (const auto& [id, note] : state.store.notes()) {
    size += 96 + note.title.size() + note.body.size();
    for (const auto& tag : note.tags) size += 10 + tag.size();
    if (note.dibujo) size += 256;  // drawings grow the buffer themselves
  }
  for (const auto& [id, cuerda] : state.store.cuerdas()) size += 48 + cuerda.nombre.size();
  for (const auto& [id, values] : state.embeddings) size += 20 + 4 * values.size();
  return size;
}

}  // namespace

// O_NONBLOCK so a FIFO in its place cannot hang the start.
std::variant<compact::Bytes, store_read::Missing, store_read::Unreadable> read_whole(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return store_read::Missing{};
    return store_read::Unreadable{last_error()};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return store_read::Unreadable{last_error()};
  if (S_ISDIR(st.st_mode))
    return store_read::Unreadable{std::error_code(EISDIR, std::generic_category()).message()};
  if (!S_ISREG(st.st_mode)) return store_read::Unreadable{"no es un archivo regular"};
  // The size is only a hint (the file may change meanwhile, or be sparse): a
  // larger file grows the buffer as it is read.
  constexpr off_t MAX_HINT = off_t{256} << 20;
  compact::Bytes bytes(static_cast<std::size_t>(std::clamp<off_t>(st.st_size, 0, MAX_HINT)) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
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
  if (auto current = compact::decode_compact<PersistedState>(bytes); current && current->store.coherente()) {
    return std::move(*current);
  }
  if (auto v4 = compact::decode_compact<PersistedV4>(bytes); v4 && record_coherent(v4->store)) {
    auto store = migrar_store(std::move(v4->store));
    if (store.coherente()) {
      respaldar_una_vez(path, "v4.bak");
      return PersistedState{std::move(store), std::move(v4->embeddings), std::move(v4->order),
                            std::move(v4->embedder_label)};
    }
  }
  std::optional<PersistedState> older;
  if (auto v3 = compact::decode_compact<PersistedV3>(bytes)) {
    auto label = std::move(v3->embedder_label);
    older = migrated_without_cords(std::move(*v3), std::move(label));
  }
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

// Through a temporary sibling renamed into place without replacing anything:
// a crash mid-copy leaves no short copy under the final name.
std::expected<void, std::string> copy_to_new_file(const fs::path& from, const fs::path& to) {
  auto read = read_whole(from);
  if (auto* unreadable = std::get_if<store_read::Unreadable>(&read))
    return std::unexpected(unreadable->error);
  if (std::holds_alternative<store_read::Missing>(read)) {
    return std::unexpected(std::error_code(ENOENT, std::generic_category()).message());
  }
  const auto& bytes = std::get<compact::Bytes>(read);
  auto temporary = to;
  temporary += ".tmp";
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(last_error());
  auto fail = [&] {
    auto error = last_error();
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail();
  if (!fd.close()) return fail();
  if (!rename_no_replace(temporary, to)) return fail();
  sync_folder(to.parent_path());
  return {};
}

void respaldar_una_vez(const fs::path& path, std::string_view extension) {
  (void)copy_to_new_file(path, sibling(path, extension));
}

PersistedState persisted_state(const modelo::Model& model) {
  PersistedState state;
  state.store = model.store;
  if (const auto& index = model.field.index()) {
    state.embeddings.reserve(model.field.ids().size());
    for (const auto id : model.field.ids()) {
      if (auto values = index->values(id)) state.embeddings.emplace_back(id, std::move(*values));
    }
  }
  state.order = model.order;
  state.embedder_label = model.embedder.label();
  return state;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto temporary = path;
  temporary += ".tmp";
  // A left-over temporary (or anything planted under its name) goes first.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(last_error());
  auto fail = [&] {
    auto error = last_error();
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) return fail();
  if (!fd.close()) return fail();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail();
  sync_folder(path.parent_path());
  return {};
}

std::string save_failed_status(std::string_view error) {
  return "no pude guardar notes.bin: " + std::string(error);
}

bool persist(modelo::Model& model) {
  if (!model.store_path) return true;
  if (model.saver) {
    model.saver->save([&model] { return model.snapshots.take(model); });
    return true;
  }
  const auto state = persisted_state(model);
  compact::Bytes bytes;
  bytes.reserve(encoded_size_hint(state));
  compact::encode_compact_into(bytes, state);
  auto written = replace_file(*model.store_path, bytes);
  if (!written) {
    model.status = save_failed_status(written.error());
    return false;
  }
  return true;
}

}  // namespace vormo_app::estado
