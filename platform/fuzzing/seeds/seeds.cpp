// Runs every fuzz target linked into a test binary over its committed seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzzing/target.hpp"

namespace fuzzing {

namespace {

// Built on the first call, because targets register during static initialisation, when a plain
// global in this file might not exist yet.
std::vector<Target>& registry() {
  static std::vector<Target> targets;
  return targets;
}

std::vector<std::filesystem::path> seed_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code a missing folder gives an empty list, which the test reports, and no
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzSeeds, EveryTargetTakesEachOfItsSeeds) {
  // Without this a binary with no targets linked in would pass having run nothing.
  ASSERT_FALSE(registry().empty());
  for (const Target& target : registry()) {
    SCOPED_TRACE(target.name);
    const auto files = seed_files(target.corpus);
    EXPECT_FALSE(files.empty()) << "no seeds in " << target.corpus;
    for (const auto& file : files) {
      SCOPED_TRACE(file.filename().string());
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // A broken property aborts the whole run inside the target; this comparison catches only a
      // result other than 0.
      EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
  }
}

}  // namespace

bool register_target(Target target) {
  registry().push_back(target);
  return true;
}

}  // namespace fuzzing
