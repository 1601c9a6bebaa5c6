// App files as users and installers leave them in the apps folder: a file
// that reads writes as TOML that reads back equal, and so does its entry.

#include <cstdint>

#include "app_bus/app_file.hpp"
#include "fuzzing/target.hpp"

FUZZ_TARGET(app_file) {
  using fuzzing::check;
  const auto text = fuzzing::as_text(data, size);
  const auto file = app_bus::AppFile::parse(text);
  check(file.has_value() || !app_bus::parse_entry(text), "only an app file gives an entry");
  if (!file) return 0;
  // Only a text that is not UTF-8 refuses to be written.
  if (const auto written = file->to_toml()) {
    check(app_bus::AppFile::parse(*written) == file, "a written app file reads back equal");
  }
  const auto entry = file->to_entry();
  if (!entry) return 0;
  check(app_bus::parse_entry(text) == entry, "the file's entry is the text's entry");
  if (const auto written = app_bus::entry_to_toml(*entry)) {
    check(app_bus::parse_entry(*written) == entry, "a written entry reads back equal");
  }
  return 0;
}
