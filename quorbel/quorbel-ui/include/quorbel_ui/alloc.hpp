#pragma once
// The optional counting allocator ("perf-alloc", CMake option QUORBEL_PERF_ALLOC).
//
// Built in, it serves every operator new and delete of the process over the C heap
// and counts allocations, bytes and releases, so the performance report can show
// per-phase allocations. Built without it (the default) the counters stay 0 and the
// report says "alloc n/a".

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorbel_ui::alloc {

extern std::atomic<std::uint64_t> ASIGNACIONES;
extern std::atomic<std::uint64_t> BYTES;
extern std::atomic<std::uint64_t> LIBERACIONES;

// True when this build counts.
bool contando();

// The allocator over the C heap. Alignments up to 16 bytes come from the heap
// directly; larger ones over-allocate size + alignment, align the address and keep
// the heap's own address in the word before the block.
class ContadorAlloc {
 public:
  constexpr ContadorAlloc(std::atomic<std::uint64_t>& asignaciones, std::atomic<std::uint64_t>& bytes,
                std::atomic<std::uint64_t>& liberaciones)
      : asignaciones_(asignaciones), bytes_(bytes), liberaciones_(liberaciones) {}

  void* alloc(std::size_t size, std::size_t align);
  void* alloc_zeroed(std::size_t size, std::size_t align);
  // Counts one allocation and the growth (0 when shrinking).
  void* realloc(void* p, std::size_t old_size, std::size_t align, std::size_t new_size);
  void dealloc(void* p, std::size_t align);

 private:
  std::atomic<std::uint64_t>& asignaciones_;
  std::atomic<std::uint64_t>& bytes_;
  std::atomic<std::uint64_t>& liberaciones_;
};

}  // namespace quorbel_ui::alloc
