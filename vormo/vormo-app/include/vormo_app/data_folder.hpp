#pragma once
// The notebook's per-user data folder: "vormo" in the XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share).

#include <filesystem>
#include <optional>
#include <string_view>

namespace vormo_app::estado {

// The folder, created with its missing parents (new folders private to the
// user). None without an absolute XDG_DATA_HOME or HOME, or when a folder
// cannot be made.
std::optional<std::filesystem::path> vormo_dir();
// vormo_dir() joined with "notes.bin".
std::optional<std::filesystem::path> data_file_path();

// `path` with its extension replaced: "notes.bin" and "v4.bak" give "notes.v4.bak".
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view extension);

}  // namespace vormo_app::estado
