// Frame bodies of the embeddings daemon as either side may send them, read as
// a request and as a response. A message that reads re-encodes to at most the
// body's size (encodings are minimal), its encoding reads back to the same
// bytes (vectors may hold not-a-numbers, so bytes are compared, not values),
// and its frame is that encoding behind its little-endian length.

#include <cstddef>

#include "compact/compact.hpp"
#include "fuzzing/target.hpp"
#include "hoska_sorel_daemon/wire.hpp"

namespace {

using fuzzing::check;
namespace wire = hoska_sorel_daemon::wire;

template <class Message>
void check_sorel_message(std::span<const std::uint8_t> body) {
  const auto message = compact::decode_compact<Message>(body);
  if (!message) return;
  const compact::Bytes bytes = compact::encode_compact(*message);
  check(bytes.size() <= body.size(), "a message re-encodes to at most its body's size");
  const auto again = compact::decode_compact<Message>(bytes);
  check(again && compact::encode_compact(*again) == bytes, "a message reads back from its encoding");
  check(again->kind.index() == message->kind.index(), "a message keeps its kind");
  const auto frame = wire::encode_frame(*message);
  check(frame.has_value() && frame->size() == bytes.size() + 4, "a frame is its body behind a length");
  const std::size_t length = std::size_t{(*frame)[0]} | std::size_t{(*frame)[1]} << 8 |
                             std::size_t{(*frame)[2]} << 16 | std::size_t{(*frame)[3]} << 24;
  check(length == bytes.size() && std::equal(bytes.begin(), bytes.end(), frame->begin() + 4),
        "a frame's length is little-endian and its body the encoding");
}

}  // namespace

FUZZ_TARGET(sorel_wire) {
  const auto body = fuzzing::as_bytes(data, size);
  check_sorel_message<wire::Request>(body);
  check_sorel_message<wire::Response>(body);
  return 0;
}
