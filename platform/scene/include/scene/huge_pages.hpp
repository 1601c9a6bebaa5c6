#pragma once
// Large pixel buffers on transparent huge pages where the kernel offers them (its
// "madvise" mode is enough). A fresh buffer the size of a window then faults in two
// 2 MiB pages instead of nearly a thousand 4 KiB ones, each a trap into the kernel
// that costs tens of microseconds on a virtual machine: the first frame pays for every
// buffer it fills.

#include <cstddef>
#include <cstdint>
#include <new>

namespace scene {

// `bytes` of zeroed memory, 2 MiB-aligned and a whole number of 2 MiB pages long;
// empty when the mapping fails.
class HugePages {
 public:
  explicit HugePages(std::size_t bytes);
  ~HugePages();
  HugePages(HugePages&& other) noexcept;
  HugePages& operator=(HugePages&& other) noexcept;
  HugePages(const HugePages&) = delete;
  HugePages& operator=(const HugePages&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return bytes_; }
  bool empty() const { return data_ == nullptr; }
  // Gives the mapping up: the caller unmaps its `size()` bytes rounded up to 2 MiB.
  [[nodiscard]] std::uint8_t* release();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t mapped_ = 0;
};

// Asks for huge pages in the whole 2 MiB pages inside [p, p + bytes), memory that
// someone else mapped and nothing has touched yet; a hint, nothing fails.
void advise_huge_pages(void* p, std::size_t bytes);

// A buffer of at least a huge page on a mapping of its own, aligned and advised as
// `HugePages`; smaller ones from operator new. Throws std::bad_alloc when it cannot.
void* allocate_pixel_storage(std::size_t bytes);
// Frees what `allocate_pixel_storage(bytes)` returned, with the same `bytes`.
void free_pixel_storage(void* p, std::size_t bytes) noexcept;

// The allocator of pixel buffers: one the size of a window lands on huge pages, which
// a malloc'ed block, aligned to 16 bytes, covers only in part (or not at all).
template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_pixel_storage(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_pixel_storage(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace scene
