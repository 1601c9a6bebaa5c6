#pragma once
// Errors of the configuration library.

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace zunt_config {

// A JSON document or value that does not read as a configuration record.
struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

std::string_view to_string(const ReadError& error);

struct ConfigError {
  // No per-user configuration folder could be resolved (neither XDG_CONFIG_HOME nor HOME).
  struct NoConfigDir {};
  // A file-system failure; `message` is the failing path and the system's text.
  struct Io {
    std::error_code code;
    std::string message;
  };
  // A value that cannot be read or written as JSON.
  struct Json {
    std::string message;
  };
  // The change-notification facility refused to start a watch.
  struct Watcher {
    std::string message;
  };
  // A save refused because the files on disk do not load as they are: overwriting them
  // would throw away settings that the caller never saw.
  struct Unreadable {
    std::string path;
    std::string message;
  };

  std::variant<NoConfigDir, Io, Json, Watcher, Unreadable> value;
};

// The error's display text (Spanish where it is ours).
std::string to_string(const ConfigError& error);

}  // namespace zunt_config
