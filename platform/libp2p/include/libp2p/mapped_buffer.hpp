#pragma once
// The byte buffers a connection holds (its cipher's read and write buffers,
// its multiplexer's queue) come from an allocator that takes blocks of 64 KiB
// and more straight from the kernel and gives each back when freed. From the
// heap, the buffers of hundreds of connections that came and left would stay
// resident in the allocator's free lists. Bytes it makes are left unwritten
// (and a mapped page unresident) until written.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace libp2p {

namespace detail {
void* allocate_buffer(std::size_t bytes);
void free_buffer(void* at, std::size_t bytes) noexcept;
}  // namespace detail

template <class T>
struct MappedAllocator {
  using value_type = T;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_buffer(n * sizeof(T))); }
  void deallocate(T* at, std::size_t n) noexcept { detail::free_buffer(at, n * sizeof(T)); }

  // Default-initialised, so a buffer sized ahead of its bytes writes nothing.
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const MappedAllocator&, const MappedAllocator&) = default;
};

using BufferBytes = std::vector<std::uint8_t, MappedAllocator<std::uint8_t>>;

}  // namespace libp2p
