#pragma once
// Internal: one desktop-entry file's text, and the folders searched for them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_bus/app_entry.hpp"

namespace app_bus::detail {

// The entry of a desktop-entry file's text under the desktop-file id `id`;
// none when the file is hidden, not an Application, or lacks a name or a command.
std::optional<AppEntry> parse_desktop_file(std::string_view text, std::string id);

// The "applications" folders, in search order.
std::vector<std::filesystem::path> desktop_search_folders();

}  // namespace app_bus::detail
