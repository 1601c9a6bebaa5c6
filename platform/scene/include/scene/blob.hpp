#pragma once
// Shared, immutable bytes with a process-unique identity (image pixels, font files).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace scene {

class Blob {
 public:
  Blob() = default;
  // Takes the bytes and gives them a fresh identity.
  static Blob from_vector(std::vector<std::uint8_t> bytes);
  // Bytes that outlive every user (compiled-in data); not copied.
  static Blob from_static(const std::uint8_t* data, std::size_t size);
  // Bytes under an identity the caller chooses, e.g. new pixels for an image that keeps its identity.
  static Blob from_raw_parts(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint64_t id);
  // A fresh identity, never returned twice in a process.
  static std::uint64_t next_id();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::uint64_t id() const { return id_; }
  bool empty() const { return size_ == 0; }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t id_ = 0;
};

}  // namespace scene
