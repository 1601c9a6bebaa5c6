#pragma once
// The example's window in the test's X server, found with the outside tools.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"

namespace quorbel_prueba {

// An outside tool's standard output, or none when it fails; a tool that is not
// installed also fails the test, naming its package.
inline std::optional<std::string> salida(const std::vector<std::string>& argv) {
  auto r = outside_tool::run_tool(argv);
  if (r.exit_code == -1) ADD_FAILURE() << r.error;
  if (r.exit_code != 0) return std::nullopt;
  return r.out;
}

// The example's window, found by its process: tests may run side by side on one display.
inline std::string ventana_de(const Hijo& hijo) {
  const auto ids = salida({"xdotool", "search", "--all", "--pid", std::to_string(hijo.pid()), "--name", "^vormo$"});
  if (!ids) return {};
  return ids->substr(0, ids->find('\n'));
}

}  // namespace quorbel_prueba
