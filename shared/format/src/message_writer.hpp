#pragma once
// Fills a fixed-layout message front to back: raw bytes and little-endian
// integers. The buffer is sized by the caller from the message's layout;
// writing past it is a programmer error and stops the program.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace format::detail {

class MessageWriter {
 public:
  explicit MessageWriter(std::span<std::uint8_t> out) : out_(out) {}

  void bytes(std::span<const std::uint8_t> b) {
    check_room(b.size());
    for (std::uint8_t x : b) out_[at_++] = x;
  }
  void byte(std::uint8_t b) {
    check_room(1);
    out_[at_++] = b;
  }
  void le16(std::uint16_t v) { le(v, 2); }
  void le32(std::uint32_t v) { le(v, 4); }
  void le64(std::uint64_t v) { le(v, 8); }
  // 00, or 01 and the value.
  void optional_le64(std::optional<std::uint64_t> v) {
    byte(v ? 0x01 : 0x00);
    if (v) le64(*v);
  }
  // The byte length as a u32, then the bytes. A text of 4 GiB or more cannot
  // be told apart from a shorter one this way, so it is refused outright.
  void text32(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) fail("text of 4 GiB or more in a message");
    le32(static_cast<std::uint32_t>(text.size()));
    bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  // The whole buffer must be filled: a shorter message means the layout and
  // the writer disagree.
  void finish() const {
    if (at_ != out_.size()) fail("message shorter than its layout");
  }

 private:
  void le(std::uint64_t v, std::size_t width) {
    check_room(width);
    for (std::size_t i = 0; i < width; ++i) out_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void check_room(std::size_t n) const {
    if (n > out_.size() - at_) fail("message longer than its layout");
  }
  [[noreturn]] static void fail(const char* why) {
    std::fprintf(stderr, "format: %s\n", why);
    std::abort();
  }

  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
};

}  // namespace format::detail
