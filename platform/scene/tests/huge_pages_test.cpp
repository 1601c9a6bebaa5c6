#include "scene/huge_pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "scene/raster.hpp"

namespace {

using scene::HugePages;

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// Every size gives zeroed, writable memory from a huge-page boundary; a window's
// raster, a buffer shorter than a page and one just over a huge page alike.
TEST(HugePages, ZeroedWritableAndAlignedAtEverySize) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4095}, HUGE_PAGE, HUGE_PAGE + 1,
                                  std::size_t{1280} * 760 * 4}) {
    SCOPED_TRACE(bytes);
    HugePages m(bytes);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.size(), bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % HUGE_PAGE, 0u);
    EXPECT_EQ(m.data()[0], 0);
    EXPECT_EQ(m.data()[bytes - 1], 0);
    std::memset(m.data(), 0xA5, bytes);
    EXPECT_EQ(m.data()[bytes - 1], 0xA5);
  }
}

TEST(HugePages, NothingAskedNothingMapped) {
  EXPECT_TRUE(HugePages(0).empty());
  EXPECT_TRUE(HugePages(SIZE_MAX).empty());
}

// A move hands the mapping over: the moved-from one is empty and unmaps nothing, and
// an assignment unmaps what the target held.
TEST(HugePages, MoveHandsTheMappingOver) {
  HugePages a(HUGE_PAGE + 7);
  a.data()[HUGE_PAGE] = 3;
  HugePages b(std::move(a));
  EXPECT_TRUE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.data()[HUGE_PAGE], 3);
  HugePages c(10);
  std::uint8_t* held = c.data();
  c = std::move(b);
  EXPECT_EQ(c.data()[HUGE_PAGE], 3);
  // The page c held is gone: mincore refuses an unmapped range.
  std::vector<unsigned char> residente(1);
  EXPECT_NE(::mincore(held, 1, residente.data()), 0);
}

// The advice keeps what the memory holds, on ranges of any alignment, shorter than a
// huge page or spanning several, and does nothing with no memory.
TEST(HugePages, AdviceKeepsContents) {
  const std::size_t bytes = 3 * HUGE_PAGE;
  void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(m, MAP_FAILED);
  auto* p = static_cast<std::uint8_t*>(m);
  for (std::size_t i = 0; i < bytes; i += 4096) p[i] = static_cast<std::uint8_t>(i / 4096);
  struct Range {
    std::size_t from, length;
  };
  for (const Range r : {Range{0, bytes}, Range{1, 100}, Range{4097, 2 * HUGE_PAGE + 5}, Range{0, 0}}) {
    scene::advise_huge_pages(p + r.from, r.length);
  }
  scene::advise_huge_pages(nullptr, bytes);
  for (std::size_t i = 0; i < bytes; i += 4096) ASSERT_EQ(p[i], static_cast<std::uint8_t>(i / 4096)) << i;
  ::munmap(m, bytes);
}

}  // namespace

// A window's pixels start on a huge page, where a malloc'ed block starts 16 bytes
// into its mapping and leaves its first and last pages to 4 KiB faults; a small image
// stays on the heap. Growing across the threshold and shrinking back keeps the pixels,
// each buffer freed the way it was made.
TEST(PixelAllocator, AWindowsPixelsStartOnAHugePageAndKeepTheirContents) {
  using scene::Pixels;
  const std::size_t window = std::size_t{1280} * 760 * 4;
  Pixels small(64, 7);
  Pixels big(window, 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % HUGE_PAGE, 0u);
  big[window - 1] = 9;
  Pixels grown = small;
  grown.resize(window + 1, 5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grown.data()) % HUGE_PAGE, 0u);
  EXPECT_EQ(grown[63], 7);
  EXPECT_EQ(grown[window], 5);
  grown.resize(10);
  grown.shrink_to_fit();
  EXPECT_EQ(grown, Pixels(10, 7));
  const Pixels copy = big;
  EXPECT_EQ(copy, big);
  Pixels moved = std::move(big);
  EXPECT_EQ(moved[window - 1], 9);
}
