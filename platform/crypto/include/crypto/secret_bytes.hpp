#pragma once
// Bytes that must not outlive their use: keys, seeds, decrypted secrets.
//
// The buffer is wiped with zeros when the value is dropped or overwritten. It
// moves (the source is left empty) but never copies by accident: `clone` is the
// one deliberate way to duplicate it, and there is no way to print it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace crypto {

class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size);
  static SecretBytes copy_of(std::span<const std::uint8_t> bytes);

  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  [[nodiscard]] SecretBytes clone() const;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::span<std::uint8_t> bytes() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }

  // The bytes as a fixed-size view; stops the program when the size is not N.
  template <std::size_t N>
  std::span<const std::uint8_t, N> fixed() const {
    require_size(N);
    return std::span<const std::uint8_t, N>(data_.get(), N);
  }

  // Constant-time comparison of contents.
  bool equals(std::span<const std::uint8_t> other) const;

 private:
  void require_size(std::size_t n) const;
  void wipe() noexcept;

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace crypto
