#pragma once
// Internal: the start of a child shared by Command::spawn and the one query
// program whose output is read.

#include <chrono>
#include <expected>
#include <string>
#include <system_error>

#include "app_bus/process.hpp"

namespace app_bus::detail {

// Starts `command` with its standard output on `stdout_fd` (-1: inherited); the child's pid.
std::expected<int, std::error_code> start(const Command& command, int stdout_fd);

// Runs `command`, reads its standard output until it closes, then reaps it. A
// child still running after `limit` is killed; its output so far is kept.
std::expected<std::string, std::error_code> run_captured(const Command& command,
                                                         std::chrono::milliseconds limit);

}  // namespace app_bus::detail
