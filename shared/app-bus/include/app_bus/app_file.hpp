#pragma once
// App files: one small TOML file per application in the apps folder
// ($XDG_CONFIG_HOME/pelandor/apps, else ~/.config/pelandor/apps), and the
// built-in table of the family's applications that can seed it.
//
//     id = "dravo"
//     label = "Dravo"
//     handles = ["application/x-dravo"]
//
//     [launch]
//     exec = "dravo"          # or action = "...", or wasm = "<hash>" with grant = "..."
//     args = ["--abrir", "%f"]

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app_bus/app_entry.hpp"

namespace app_bus {

// The [launch] table as written; which way to start is chosen when it becomes an entry.
struct LaunchFile {
  std::optional<std::string> exec;
  std::vector<std::string> args;  // for exec only
  std::optional<std::string> action;
  std::optional<std::string> wasm;
  std::optional<std::string> grant;  // for wasm only
  bool operator==(const LaunchFile&) const = default;
};

struct AppFile {
  std::string id;
  std::string label;
  std::optional<std::string> icon;
  std::optional<std::string> category;
  std::vector<std::string> handles;
  LaunchFile launch;
  bool operator==(const AppFile&) const = default;

  // Reads a TOML document; none on a syntax error, a duplicate key, a missing
  // id, label or launch, or a listed key of the wrong type. Other keys are ignored.
  static std::optional<AppFile> parse(std::string_view text);
  // The file of an entry.
  static AppFile of(const AppEntry& entry);
  // exec, else action, else wasm; none when the launch table names no way to start.
  std::optional<AppEntry> to_entry() const;
  // The document: id, label, icon, category, handles, then [launch] with exec,
  // args, action, wasm, grant; absent values left out, both lists always
  // written. Fails (Error::NotUtf8) on a text that is not UTF-8.
  std::expected<std::string, std::error_code> to_toml() const;
};

// The entry of an app file's text, or none when it is not a valid app file.
std::optional<AppEntry> parse_entry(std::string_view text);
// The app-file text of `entry`; parse_entry gives back an equal entry.
std::expected<std::string, std::error_code> entry_to_toml(const AppEntry& entry);

// The apps folder; none when neither XDG_CONFIG_HOME nor HOME is an absolute path.
std::optional<std::filesystem::path> apps_dir();

// The built-in table: 34 applications of the family, in table order, each an
// Exec of its program without arguments.
std::vector<AppEntry> default_entries();

// Writes ten app files from the built-in table into an apps folder that holds
// no app file yet (creating it); the number written, 0 when the folder already
// has one. Files written before a failure stay.
std::expected<std::size_t, std::error_code> seed_default_apps();

}  // namespace app_bus
