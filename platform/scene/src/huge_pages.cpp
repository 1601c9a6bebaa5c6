/*
 * Maps zeroed pixel memory at 2 MiB boundaries and asks the kernel to back it with huge pages. A
 * HugePages object owns its mapping and unmaps it unless release hands it over, as
 * allocate_pixel_storage does. free_pixel_storage must get the byte count of the allocation,
 * because that alone tells heap memory from a mapping.
 */
#include "scene/huge_pages.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace scene {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

std::uintptr_t round_up(std::uintptr_t v) { return (v + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }

}  // namespace

HugePages::HugePages(std::size_t bytes) {
  // Leaves the object empty; the upper limit keeps the rounding and the extra page from wrapping.
  if (bytes == 0 || bytes > SIZE_MAX - 2 * HUGE_PAGE) return;
  const std::size_t length = round_up(bytes);
  // One huge page more than needed, then the ends trimmed to the alignment.
  void* m = ::mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  const auto start = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = round_up(start);
  if (aligned > start) ::munmap(m, aligned - start);
  // A mapping that starts 0.5 MiB past a boundary loses 1.5 MiB at the front and 0.5 MiB here.
  const std::uintptr_t tail = start + length + HUGE_PAGE - (aligned + length);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  data_ = reinterpret_cast<std::uint8_t*>(aligned);
  bytes_ = bytes;
  mapped_ = length;
}

HugePages::~HugePages() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
}

HugePages::HugePages(HugePages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

std::uint8_t* HugePages::release() {
  bytes_ = 0;
  mapped_ = 0;
  return std::exchange(data_, nullptr);
}

HugePages& HugePages::operator=(HugePages&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void* allocate_pixel_storage(std::size_t bytes) {
  if (bytes < HUGE_PAGE) return ::operator new(bytes);
  HugePages pages(bytes);
  if (pages.empty()) throw std::bad_alloc();
  return pages.release();
}

void free_pixel_storage(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < HUGE_PAGE) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, round_up(bytes));
}

void advise_huge_pages(void* p, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  if (p == nullptr || bytes > UINTPTR_MAX - start) return;
  // Advises only the huge pages wholly inside the range: for 1 to 7 MiB, those from 2 to 6.
  const std::uintptr_t first = round_up(start);
  const std::uintptr_t end = (start + bytes) & ~(HUGE_PAGE - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace scene
