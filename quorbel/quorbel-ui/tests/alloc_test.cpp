/*
 * Checks the counting allocator, first through instances given local counters, where exact totals
 * can be expected, then through the process-wide counters, where only lower bounds hold. Blocks go
 * through alloc or alloc_zeroed, some through realloc, and back through dealloc with the alignment
 * they were requested with. With counting off, the process counters must read zero.
 */
#include "quorbel_ui/alloc.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using quorbel_ui::alloc::ContadorAlloc;

TEST(ContadorAlloc, CountsAllocationsBytesAndReleases) {
  std::atomic<std::uint64_t> asig{0}, bytes{0}, lib{0};
  ContadorAlloc a(asig, bytes, lib);
  void* p = a.alloc(100, 8);
  void* z = a.alloc_zeroed(50, 16);
  EXPECT_EQ(static_cast<unsigned char*>(z)[49], 0);
  p = a.realloc(p, 100, 8, 300);  // growth counts
  p = a.realloc(p, 300, 8, 10);   // shrinking adds no bytes
  // Both reallocs count as allocations, the shrinking one included, but only growth adds bytes:
  // 300 - 100 = 200.
  EXPECT_EQ(asig, 4u);
  EXPECT_EQ(bytes, 100u + 50u + 200u);
  a.dealloc(p, 8);
  a.dealloc(z, 16);
  a.dealloc(nullptr, 8);
  // Neither the reallocs nor the null pointer count as a release.
  EXPECT_EQ(lib, 2u);
}

TEST(ContadorAlloc, OverAlignedBlocksAreAlignedAndReleasedWhole) {
  std::atomic<std::uint64_t> asig{0}, bytes{0}, lib{0};
  ContadorAlloc a(asig, bytes, lib);
  for (std::size_t align : {32u, 64u, 4096u}) {
    auto* p = static_cast<unsigned char*>(a.alloc(1000, align));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
    std::memset(p, 0xab, 1000);
    auto* z = static_cast<unsigned char*>(a.alloc_zeroed(64, align));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(z) % align, 0u);
    EXPECT_EQ(z[63], 0);
    auto* q = static_cast<unsigned char*>(a.realloc(p, 1000, align, 2000));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % align, 0u);
    EXPECT_EQ(q[999], 0xab) << "the contents move with the block";
    a.dealloc(q, align);
    a.dealloc(z, align);
  }
  // Two deallocs for each of three alignments; the reallocs add none.
  EXPECT_EQ(lib, 6u);
}

TEST(ContadorAlloc, ProcessCountersFollowTheBuildOption) {
  const auto asignaciones = quorbel_ui::alloc::ASIGNACIONES.load();
  const auto liberaciones = quorbel_ui::alloc::LIBERACIONES.load();
  // At least two allocations: the vector object and its buffer of 1000 ints, 4000 bytes with a
  // four-byte int.
  auto v = std::make_unique<std::vector<int>>(1000, 7);
  asm volatile("" : : "g"(v.get()), "g"(v->data()) : "memory");  // keep the allocations
  v.reset();
  if (quorbel_ui::alloc::contando()) {
    EXPECT_GE(quorbel_ui::alloc::ASIGNACIONES.load(), asignaciones + 2);
    EXPECT_GE(quorbel_ui::alloc::LIBERACIONES.load(), liberaciones + 2);
    EXPECT_GE(quorbel_ui::alloc::BYTES.load(), 4000u);
  } else {
    EXPECT_EQ(quorbel_ui::alloc::ASIGNACIONES.load(), 0u);
    EXPECT_EQ(quorbel_ui::alloc::BYTES.load(), 0u);
  }
}
