#pragma once
// The POSIX file work of the keystore: private folders and durable private writes.

#include <filesystem>
#include <span>
#include <system_error>

namespace fesky_keystore::detail {

// Creates `folder` and its missing parents, each 0700, and narrows an existing
// `folder` to 0700 where it is ours to change.
std::error_code create_private_folders(const std::filesystem::path& folder);

// Writes `bytes` to a new file of mode 0600 (a stale one is replaced) and syncs it to disk.
std::error_code write_private_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Makes the entries of `folder` (a rename into it) durable.
std::error_code sync_folder(const std::filesystem::path& folder);

}  // namespace fesky_keystore::detail
