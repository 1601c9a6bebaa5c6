#pragma once
// Test support: this process's resident memory, from /proc/self/status.

#include <cstddef>
#include <fstream>
#include <string>

namespace libp2p_test {

// Resident memory of this process in KiB: "VmRSS" now, "VmHWM" the peak since reset_peak().
inline std::size_t resident_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

inline void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace libp2p_test
