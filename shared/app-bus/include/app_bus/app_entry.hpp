#pragma once
// One application as the registry knows it: its names, the file types it
// handles and how it is started.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "app_bus/process.hpp"

namespace app_bus {

struct Launch {
  // Runs `program` with fixed arguments; "%f" and "%u" in them stand for the target.
  struct Exec {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const Exec&) const = default;
  };
  // An action known by its name; no process is started for it.
  struct Action {
    std::string name;
    bool operator==(const Action&) const = default;
  };
  // A module run through the module opener, by its content hash.
  struct Wasm {
    std::string hash;
    std::optional<std::string> grant;
    bool operator==(const Wasm&) const = default;
  };

  std::variant<Exec, Action, Wasm> kind;

  Launch() = default;
  Launch(Exec exec) : kind(std::move(exec)) {}
  Launch(Action action) : kind(std::move(action)) {}
  Launch(Wasm wasm) : kind(std::move(wasm)) {}
  bool operator==(const Launch&) const = default;
};

// What starting an entry gave: the child, or nothing when the launch kind starts none.
using Started = std::expected<std::optional<Process>, std::error_code>;

struct AppEntry {
  std::string id;                       // matched exactly by the registry's `get`
  std::string label;                    // display name and sort key
  std::optional<std::string> icon;      // an icon name, a path or one glyph
  std::optional<std::string> category;  // a category word
  // Full MIME types ("text/markdown") or type prefixes ending in "/" ("audio/").
  std::vector<std::string> handles;
  Launch launch;

  bool operator==(const AppEntry&) const = default;

  // True when a pattern equals `mime` byte for byte, or is a non-empty prefix
  // of it ending in "/". No case folding, no wildcards.
  bool handles_mime(std::string_view mime) const;

  // Starts an Exec entry on `target` (file path or any text, passed as one
  // argument); Action and Wasm entries start nothing here.
  Started open(std::string_view target) const;
  // Starts the entry without a target: Exec with its arguments as written, Wasm
  // through the module opener; Action starts nothing.
  Started spawn() const;
};

}  // namespace app_bus
