/*
 * Makes byte blobs that either share ownership of a vector or only point at bytes the caller must
 * keep alive, with ids drawn from one process-wide counter unless the caller supplies one.
 */
#include <atomic>

#include "scene/blob.hpp"

namespace scene {

std::uint64_t Blob::next_id() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

Blob Blob::from_vector(std::vector<std::uint8_t> bytes) {
  return from_raw_parts(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), next_id());
}

Blob Blob::from_static(const std::uint8_t* data, std::size_t size) {
  Blob b;
  b.data_ = data;
  b.size_ = size;
  b.id_ = next_id();
  return b;
}

Blob Blob::from_raw_parts(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint64_t id) {
  Blob b;
  if (bytes) {
    b.data_ = bytes->data();
    b.size_ = bytes->size();
  }
  // Moving the pointer leaves the vector itself in place, so the data_ address taken above stays
  // good.
  b.owner_ = std::move(bytes);
  b.id_ = id;
  return b;
}

}  // namespace scene
