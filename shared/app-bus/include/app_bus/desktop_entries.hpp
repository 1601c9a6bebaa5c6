#pragma once
// The applications the desktop knows: desktop-entry files ("*.desktop") in the
// "applications" folder of the user's data folder and of each system data
// folder, turned into Exec entries. Only the "[Desktop Entry]" group and the
// unlocalised keys Name, Exec, Type, Icon, Hidden, NoDisplay, MimeType and
// Categories are read; field codes are dropped from the command line.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app_bus/app_entry.hpp"

namespace app_bus {

// Desktop-file ids already claimed in a search ("sub-foo.desktop"): the first
// folder in search order that holds an id owns it.
using SeenIds = std::unordered_set<std::string>;

// The entries of every desktop-entry file, in search order: $XDG_DATA_HOME
// (when absolute, else $HOME/.local/share), then each folder of
// $XDG_DATA_DIRS (default "/usr/local/share:/usr/share"). Never fails.
std::vector<AppEntry> discover_desktop_entries();

// Appends the entries of `dir` and of every folder below it (links followed,
// each folder entered once) to `out`; ids are the paths relative to `base`
// with "/" replaced by "-".
void collect_desktop_dir(const std::filesystem::path& base, const std::filesystem::path& dir, SeenIds& seen,
                         std::vector<AppEntry>& out);

// The registry category of a desktop Categories value: the first row of the
// fixed table (AudioVideo, Audio, Video, Development, ...) that any piece
// names, ignoring ASCII case; "Otro" when none does.
std::string categoria_primaria(std::string_view categories);

}  // namespace app_bus
