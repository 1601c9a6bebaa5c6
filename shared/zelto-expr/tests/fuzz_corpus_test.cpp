// The fuzz target's seed corpus, run by the ordinary test build.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The entry point libFuzzer calls, declared by hand here; a seed that breaks one of its checks
// therefore shows up without a fuzzing build.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpus, EverySeedPassesTheFuzzChecks) {
  const std::filesystem::path corpus = std::filesystem::path(TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus";
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode keeps the seed's bytes untranslated.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    ++seeds;
  }
  // Without a lower bound, an emptied corpus directory would skip the loop and pass.
  EXPECT_GE(seeds, 40u);
}

}  // namespace
