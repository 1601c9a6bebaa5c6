#pragma once
// The application registry: the applications a file or address can be handed
// to, from app files, desktop entries and the built-in table, sorted by label.
//
// The drafting road:
//
//     const auto registry = app_bus::AppRegistry::discover_merged();
//     const auto opened = registry.open_with("application/x-dravo", path.string());
//     if (!opened)        // could not start: opened.error().message()
//     else if (!*opened)  // no application handles the type
//     else                // (*opened)->entry.label opened it

#include <expected>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_bus/app_entry.hpp"
#include "app_bus/process.hpp"

namespace app_bus {

// The entry that opened a target, inside the registry, and the child it
// started (none for an Action or Wasm entry).
struct Opened {
  const AppEntry& entry;
  std::optional<Process> process;
};

// No handler (a value without Opened) is not a failure; the error is the start attempt's.
using OpenResult = std::expected<std::optional<Opened>, std::error_code>;

class AppRegistry {
 public:
  AppRegistry() = default;
  // Takes the entries over and sorts them by label (UTF-8 bytes, stable).
  explicit AppRegistry(std::vector<AppEntry> entries);

  // The entries of app files in the apps folder. Unreadable and invalid files
  // are reported on standard error, one line each, and skipped.
  static AppRegistry discover();
  // The app files, plus each desktop entry whose lowercased label none of the
  // entries before it has.
  static AppRegistry discover_merged();
  // The built-in table overlaid by the app files (by id), plus the new desktop entries.
  static AppRegistry with_defaults();

  const std::vector<AppEntry>& entries() const { return entries_; }

  // References into the registry, valid while it lives.
  const AppEntry* get(std::string_view id) const&;
  std::vector<const AppEntry*> in_category(std::string_view category) const&;
  std::vector<const AppEntry*> handlers_for(std::string_view mime) const&;
  // Opens `target` with the first entry handling `mime`; no later entry is
  // tried, even when the first fails to start.
  OpenResult open_with(std::string_view mime, std::string_view target) const&;

  // The results above point into the registry: not on a temporary one.
  const AppEntry* get(std::string_view) && = delete;
  std::vector<const AppEntry*> in_category(std::string_view) && = delete;
  std::vector<const AppEntry*> handlers_for(std::string_view) && = delete;
  OpenResult open_with(std::string_view, std::string_view) && = delete;

 private:
  std::vector<AppEntry> entries_;
};

}  // namespace app_bus
