#pragma once
// The notebook's per-user data folder: "vormo" in the XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share). It is the user's alone: made 0700,
// and tightened to 0700 when found looser; a folder another user owns is
// never used (another user could read the notes, or hold its lock).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vormo_app::estado {

// A data folder that belongs to another user.
struct ForeignFolder {
  std::filesystem::path folder;
  unsigned owner = 0;  // its owner's uid
};

// The folder, created with its missing parents (new folders private to the
// user), or none without an absolute XDG_DATA_HOME or HOME, or when a folder
// cannot be made; another user's folder is refused.
std::expected<std::optional<std::filesystem::path>, ForeignFolder> resolve_vormo_dir();
// resolve_vormo_dir() without the reason: none also for another user's folder.
std::optional<std::filesystem::path> vormo_dir();
// vormo_dir() joined with "notes.bin".
std::optional<std::filesystem::path> data_file_path();

// What a start on another user's folder says before it stops.
std::string foreign_folder_text(const ForeignFolder& foreign);

// `path` with its extension replaced: "notes.bin" and "v4.bak" give "notes.v4.bak".
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view extension);

}  // namespace vormo_app::estado
