/*
 * Gives the heartbeat tests a clock set to a chosen microsecond and helpers to seed, list and
 * inspect a scratch folder. A missing path is no error when reading: slurp gives empty text,
 * names_in an empty list and mode_of 0.
 */
#pragma once
// Shared helpers of the heartbeat tests: a fixed clock and reading files back.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"

namespace latido_test {

// 2023-11-14 22:13:20 UTC, plus `us` microseconds.
inline env::FakeClock clock_at_us(std::uint64_t us) {
  return env::FakeClock(std::chrono::system_clock::time_point(std::chrono::microseconds(us)));
}
// Expected lines in the tests spell out these digits, so changing the value breaks them.
inline constexpr std::uint64_t T0_US = 1'700'000'000'000'000;

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first and replaces any earlier content.
inline void put(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error))
    names.push_back(e.path().filename());
  // Directory order is unspecified; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at a link itself, not its target. The mask drops the file type, so a private
// folder's 040700 gives 0700.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace latido_test
