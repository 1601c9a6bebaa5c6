#pragma once
// Whole-file reads and replacements through POSIX calls. Failures are errno
// values.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>

#include "compact/compact.hpp"

namespace dravo_proyecto::posix_file {

// Judges a file's first bytes (fewer when the file is shorter); false stops
// the read there.
using HeadCheck = std::function<bool(std::span<const std::uint8_t> head)>;

// The contents of a regular file. A folder fails with EISDIR and any other
// kind of file with EINVAL, before a byte is read: a FIFO or a device would
// block or never end. The first `head_size` bytes go to `check` before the
// rest is read; when it refuses, only those bytes are returned. Memory that
// cannot be had fails with ENOMEM.
std::expected<compact::Bytes, int> read_regular(const std::filesystem::path& path, std::size_t head_size,
                                                const HeadCheck& check);

// Replaces the file at `path` (the final target, when `path` is a symbolic
// link) with `bytes`: written to a new sibling, synced, renamed over the target,
// then the folder synced. An existing target must be a regular file writable by
// the caller, as for an in-place write, and keeps its permission bits, owner and
// group. On failure the sibling is removed and the target is left as it was.
// Where a sibling cannot stand in for the target (the target has further hard
// links, the folder cannot be written, or its owner cannot be given to the
// sibling) the target is written in place, after reserving its room.
// A file-size limit fails with EFBIG instead of the process's SIGXFSZ.
// Links are followed as the kernel follows them in shared sticky folders: one
// there that belongs neither to the caller nor to the folder's owner fails
// with EACCES. A link to nothing fails with ENOENT; no file is made for it.
std::expected<void, int> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Removes the temporary siblings that saves of `path` by processes no longer
// running left behind. Best effort: failures are ignored.
void remove_stale_siblings(const std::filesystem::path& path);

}  // namespace dravo_proyecto::posix_file
