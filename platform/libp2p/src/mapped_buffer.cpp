#include "libp2p/mapped_buffer.hpp"

#include <sys/mman.h>

namespace libp2p::detail {

namespace {

// Under AddressSanitizer every block comes from the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool BUFFERS_MAPPED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool BUFFERS_MAPPED = false;
#else
constexpr bool BUFFERS_MAPPED = true;
#endif
#else
constexpr bool BUFFERS_MAPPED = true;
#endif

constexpr std::size_t MAPPED_BUFFER_FROM = 64 * 1024;

bool is_mapped_buffer(std::size_t bytes) {
  return BUFFERS_MAPPED && bytes >= MAPPED_BUFFER_FROM;
}

}  // namespace

void* allocate_buffer(std::size_t bytes) {
  if (!is_mapped_buffer(bytes)) return ::operator new(bytes);
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return at;
}

void free_buffer(void* at, std::size_t bytes) noexcept {
  if (at == nullptr) return;
  if (is_mapped_buffer(bytes)) {
    ::munmap(at, bytes);
  } else {
    ::operator delete(at);  // clang 16 has no sized delete without -fsized-deallocation
  }
}

}  // namespace libp2p::detail
