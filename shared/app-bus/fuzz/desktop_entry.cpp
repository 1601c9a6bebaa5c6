// Desktop-entry files of other programs, found in the system's folders: an
// entry that reads has a name and a way to start, and it writes as an app
// file that reads back as the same entry.

#include <cstdint>

#include "app_bus/app_file.hpp"
#include "desktop_file.hpp"
#include "fuzzing/target.hpp"

FUZZ_TARGET(desktop_entry) {
  using fuzzing::check;
  const auto entry = app_bus::detail::parse_desktop_file(fuzzing::as_text(data, size), "otro.desktop");
  if (!entry) return 0;
  check(!entry->label.empty(), "an entry has a name");
  if (const auto written = app_bus::entry_to_toml(*entry)) {
    check(app_bus::parse_entry(*written) == entry, "a desktop entry writes as an app file that reads back");
  }
  return 0;
}
