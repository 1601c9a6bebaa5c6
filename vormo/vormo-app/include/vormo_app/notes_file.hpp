#pragma once
// Reading, migrating and saving the notes store file.
//
// The file holds one record with no version: its bytes are tried as the
// current record, then as each earlier one, newest first. A current or
// migrated store is accepted only when it is coherent, so a damaged file is
// refused instead of being read as an older shape with notes missing. The
// first migration from an older shape keeps a copy of the file beside it
// ("notes.v4.bak", or "notes.v3.bak" for versions 1 to 3), made once and
// never replaced. Saves write a temporary sibling of their own
// ("notes.bin.tmp-<pid>-<n>"), flush it to the disk and rename it over the
// file, so the file is always whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vormo_app/persisted_state.hpp"
#include "vormo_app/saver.hpp"

namespace vormo_app::modelo {
struct Model;
}

namespace vormo_app::estado {

namespace store_read {
// No file at the path.
struct Missing {
  bool operator==(const Missing&) const = default;
};
// The file is there but could not be read (permissions, a folder, I/O).
struct Unreadable {
  std::string error;  // the system's text
  bool operator==(const Unreadable&) const = default;
};
// Read whole, but no record fits it.
struct Unfit {
  bool operator==(const Unfit&) const = default;
};
}  // namespace store_read

using StoreRead =
    std::variant<PersistedState, store_read::Missing, store_read::Unreadable, store_read::Unfit>;

// The whole content of the regular file at `path`; anything else in its place
// (a folder, a FIFO, a device) is Unreadable, without blocking. Reading stops
// past `limit` bytes: more than `limit` says the file is larger, unread.
std::variant<compact::Bytes, store_read::Missing, store_read::Unreadable> read_whole(
    const std::filesystem::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// Reads the file at `path` and returns its notebook in the current shape.
StoreRead load_state(const std::filesystem::path& path);
// The try order on bytes already read from `path` (backups are made beside it).
std::optional<PersistedState> decode_state(std::span<const std::uint8_t> bytes,
                                           const std::filesystem::path& path);

// Copies `path` to its sibling with `extension` unless that sibling exists;
// a failed copy is ignored.
void respaldar_una_vez(const std::filesystem::path& path, std::string_view extension);
// Copies `from` to `to`, which must not exist yet, flushed to the disk: through
// a temporary sibling renamed into place, so `to` is never short. The error's
// text on failure.
std::expected<void, std::string> copy_to_new_file(const std::filesystem::path& from,
                                                  const std::filesystem::path& to);

// The model's notebook as the current record: its store, the field's vectors
// in the field's id order, the capture order and the embedder's label.
PersistedState persisted_state(const modelo::Model& model);
// Writes `bytes` as the file at `path`: into a temporary sibling of its own,
// flushed to the disk, renamed over `path`, the folder flushed after. The
// error's text on failure (system_error_text), the old file then untouched.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes);

// The status of a failed save: "no pude guardar notes.bin: ", the error and
// " — los cambios aún no están guardados".
std::string save_failed_status(std::string_view error);
// What the status line shows: the status, followed while a save is failing by
// that failure (save_error).
std::optional<std::string> status_line(const modelo::Model& model);
// Hands a snapshot of the model's notebook to the saver, which writes it to
// its file (soon after, or at once, as its timing says) and reports a failure
// as msg::Saved; nothing without a saver (no data folder).
void persist(modelo::Model& model, Saver* saver);

}  // namespace vormo_app::estado
