#pragma once
// Large pixel buffers on transparent huge pages where the kernel offers them (its
// "madvise" mode is enough). A fresh buffer the size of a window then faults in two
// 2 MiB pages instead of nearly a thousand 4 KiB ones, each a trap into the kernel
// that costs tens of microseconds on a virtual machine: the first frame pays for every
// buffer it fills.

#include <cstddef>
#include <cstdint>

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

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t mapped_ = 0;
};

// Asks for huge pages in the whole 2 MiB pages inside [p, p + bytes), memory that
// someone else mapped and nothing has touched yet; a hint, nothing fails.
void advise_huge_pages(void* p, std::size_t bytes);

}  // namespace scene
