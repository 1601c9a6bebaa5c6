/*
 * Turns the library's errors into text for display: a read error's message as it is, a
 * configuration error by the alternative its variant holds.
 */
#include "zunt_config/error.hpp"

#include <fmt/format.h>

namespace zunt_config {

// The view points into `error` and must not outlive it.
std::string_view to_string(const ReadError& error) { return error.message; }

std::string to_string(const ConfigError& error) {
  struct Visitor {
    std::string operator()(const ConfigError::NoConfigDir&) const {
      return "esta plataforma no tiene carpetas de proyecto por usuario";
    }
    std::string operator()(const ConfigError::Io& e) const { return "io: " + e.message; }
    std::string operator()(const ConfigError::Json& e) const { return "json: " + e.message; }
    std::string operator()(const ConfigError::Watcher& e) const { return "inotify: " + e.message; }
    std::string operator()(const ConfigError::Unreadable& e) const {
      return fmt::format("la configuración guardada en {} no se puede leer ({}); no se sobrescribe", e.path,
                         e.message);
    }
  };
  // An alternative without an overload in the visitor does not compile.
  return std::visit(Visitor{}, error.value);
}

}  // namespace zunt_config
