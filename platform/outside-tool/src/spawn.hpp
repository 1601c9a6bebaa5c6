#pragma once
// Internal: starting a child with pipes on its standard input and output.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace outside_tool::detail {

struct Piped {
  pid_t pid = -1;
  int input = -1;   // write end of its standard input
  int output = -1;  // read end of its standard output
};

// argv[0] is looked up on PATH; the child keeps no other descriptor of ours.
// Fails with the reason when the pipes or the start fail.
std::expected<Piped, std::string> spawn_piped(const std::vector<std::string>& argv);

}  // namespace outside_tool::detail
