#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zunt_config/diagnostics.hpp"

namespace zunt_config::detail {

// Sends a warning with target "zunt_config" to the installed receiver, if any.
void warn(std::string message, std::vector<DiagnosticField> fields);

// "zunt-config: read failed" / "parse failed" with the file's path (quoted) and the error.
void warn_file(std::string_view message, const std::filesystem::path& path, std::string_view error);

}  // namespace zunt_config::detail
