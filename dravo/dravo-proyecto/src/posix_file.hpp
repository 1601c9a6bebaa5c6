#pragma once
// Whole-file reads and replacements through POSIX calls. Failures are errno
// values.

#include <expected>
#include <filesystem>
#include <span>

#include "compact/compact.hpp"

namespace dravo_proyecto::posix_file {

// The whole contents of a regular file. A folder fails with EISDIR and any
// other kind of file with EINVAL, before a byte is read: a FIFO or a device
// would block or never end.
std::expected<compact::Bytes, int> read_regular(const std::filesystem::path& path);

// Replaces the file at `path` (the final target, when `path` is a symbolic
// link) with `bytes`: written to a new sibling, synced, renamed over the target,
// then the folder synced. An existing target keeps its permission bits and must
// be writable by the caller, as for an in-place write. On failure the sibling is
// removed and the target is left as it was.
std::expected<void, int> replace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace dravo_proyecto::posix_file
