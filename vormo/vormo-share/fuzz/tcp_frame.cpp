// Plain-TCP envelope frames as a server (or anyone on the port) sends them,
// arriving in reads of the sizes the input's first byte picks. The body read
// is exactly the bytes the prefix announced; a length over the cap is refused
// from the prefix alone; a stream that ends early is an I/O error; nothing is
// read past the frame.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <variant>

#include "fuzzing/target.hpp"
#include "vormo_share/net.hpp"

namespace {

using fuzzing::check;
namespace net = vormo_share::net;

// The input as a stream that gives at most `piece` bytes a read.
class PiecewiseFrameSource final : public net::ByteSource {
 public:
  PiecewiseFrameSource(std::span<const std::uint8_t> bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

  std::expected<std::size_t, vormo_share::IoError> read_some(std::span<std::uint8_t> out) override {
    check(!out.empty(), "a read asks for at least one byte");
    const std::size_t n = std::min({out.size(), piece_, bytes_.size() - taken_});
    std::memcpy(out.data(), bytes_.data() + taken_, n);
    taken_ += n;
    return n;
  }
  std::size_t taken() const { return taken_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t piece_;
  std::size_t taken_ = 0;
};

}  // namespace

FUZZ_TARGET(tcp_frame) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} * 97 + 1;
  const auto stream = fuzzing::as_bytes(data + 1, size - 1);
  PiecewiseFrameSource source(stream, piece);
  const auto body = net::read_frame_from(source);

  if (stream.size() < 4) {
    check(!body && std::holds_alternative<vormo_share::IoError>(body.error()), "a cut prefix is an I/O error");
    return 0;
  }
  const std::uint32_t length = std::uint32_t{stream[0]} << 24 | std::uint32_t{stream[1]} << 16 |
                               std::uint32_t{stream[2]} << 8 | stream[3];
  if (length > net::FRAME_CAP) {
    check(!body && std::holds_alternative<net::FrameTooLong>(body.error()) &&
              std::get<net::FrameTooLong>(body.error()).length == length,
          "a length over the cap is refused with that length");
    check(source.taken() == 4, "nothing is read past a refused prefix");
    check(!net::frame_prefix(length), "no frame is written over the cap");
    return 0;
  }
  if (stream.size() - 4 < length) {
    check(!body && std::holds_alternative<vormo_share::IoError>(body.error()), "an early end is an I/O error");
    return 0;
  }
  check(body && std::ranges::equal(*body, stream.subspan(4, length)), "the body is what the prefix announced");
  check(source.taken() == 4 + length, "nothing is read past the frame");
  const auto prefix = net::frame_prefix(length);
  check(prefix && std::ranges::equal(*prefix, stream.first(4)), "the prefix is how the length is written");
  return 0;
}
