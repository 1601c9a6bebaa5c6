/*
 * Turns messages into frames and back: a 4-byte little-endian length, then the compact encoding of
 * the message. MAX_BODY bounds the body in both directions. A message is encoded whole before the
 * stream is touched, so one that is refused sends nothing.
 */
#include "hoska_sorel_daemon/wire.hpp"

#include <array>
#include <string>

namespace hoska_sorel_daemon::wire {

namespace {

IoError too_large() {
  return {socket_local::ErrorKind::InvalidData, "frame demasiado grande"};
}

template <class Message>
std::expected<compact::Bytes, IoError> frame_of(const Message& message) {
  // The length goes in front once the body's size is known.
  compact::Bytes frame(4, 0);
  compact::encode_compact_into(frame, message);
  const std::size_t body = frame.size() - 4;
  if (body > MAX_BODY) return std::unexpected(too_large());
  // Lowest byte first: a body of 5 bytes gets the header 05 00 00 00.
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body >> (8 * i));
  return frame;
}

template <class Message>
std::expected<void, IoError> write_message(transport::TcpStream& stream, const Message& message) {
  auto frame = frame_of(message);
  if (!frame) return std::unexpected(frame.error());
  return stream.write_all(*frame);
}

}  // namespace

std::expected<compact::Bytes, IoError> encode_frame(const Request& message) {
  return frame_of(message);
}
std::expected<compact::Bytes, IoError> encode_frame(const Response& message) {
  return frame_of(message);
}

std::expected<void, IoError> write_frame(transport::TcpStream& stream, const Request& message) {
  return write_message(stream, message);
}
std::expected<void, IoError> write_frame(transport::TcpStream& stream, const Response& message) {
  return write_message(stream, message);
}

template <class Message>
std::expected<Message, IoError> read_frame(transport::TcpStream& stream) {
  std::array<std::uint8_t, 4> head{};
  if (auto r = stream.read_exact(head); !r) return std::unexpected(r.error());
  // Widened to 32 bits before shifting, so the top byte cannot run into a sign bit. 01 00 80 00
  // gives 8388609.
  const std::uint32_t length = std::uint32_t{head[0]} | std::uint32_t{head[1]} << 8 |
                               std::uint32_t{head[2]} << 16 | std::uint32_t{head[3]} << 24;
  // Checked before the allocation, since a header can claim almost 4 GiB.
  if (length > MAX_BODY) return std::unexpected(too_large());
  compact::Bytes body(length);
  if (auto r = stream.read_exact(body); !r) return std::unexpected(r.error());
  // The whole body has been read by now, so a decoding failure still leaves the stream at the end
  // of the frame.
  auto message = compact::decode_compact<Message>(body);
  if (!message) {
    return std::unexpected(
        IoError{socket_local::ErrorKind::InvalidData, std::string(compact::to_string(message.error()))});
  }
  return std::move(*message);
}

// The template's body is visible only here, so callers can link against just these two message
// types.
template std::expected<Request, IoError> read_frame<Request>(transport::TcpStream&);
template std::expected<Response, IoError> read_frame<Response>(transport::TcpStream&);

}  // namespace hoska_sorel_daemon::wire
