/*
 * Carries messages over a stream as a varint length followed by that many bytes. The plain read
 * tells a clean end between messages (an empty optional) from one inside a message (an error). The
 * timed read wraps it and turns either end into an error, and the write sends length and body in
 * one buffer. A last helper closes the writing side and drains whatever the peer still sends.
 */
#include "libp2p/frames.hpp"

#include <array>
#include <asio/this_coro.hpp>

#include "libp2p/event.hpp"
#include "libp2p/varint.hpp"

namespace libp2p {

asio::awaitable<std::expected<std::optional<std::vector<std::uint8_t>>, Error>> read_frame(
    Stream& stream, std::size_t limit) {
  std::vector<std::uint8_t> prefix;
  for (;;) {
    std::uint8_t byte = 0;
    // One byte at a time, so that no part of the body is consumed while the length is still
    // incomplete: 300 arrives as AC 02, and AC alone decodes as Truncated.
    auto got = co_await stream.read_some(std::span(&byte, 1));
    if (!got) co_return std::unexpected(got.error());
    if (*got == 0) {
      if (prefix.empty()) co_return std::optional<std::vector<std::uint8_t>>{};
      co_return std::unexpected(Error{ErrorKind::Closed, "el flujo terminó dentro de un mensaje"});
    }
    prefix.push_back(byte);
    const auto length = varint::decode(prefix);
    if (!length && length.error() == varint::VarintError::Truncated) continue;
    if (!length) co_return std::unexpected(Error{ErrorKind::Negotiation, "longitud de mensaje inválida"});
    // Must come before the allocation below, which is sized by a number the peer chose.
    if (length->value > limit) {
      co_return std::unexpected(Error{ErrorKind::Negotiation, "mensaje de " + std::to_string(length->value) +
                                                                  " bytes, más de los " +
                                                                  std::to_string(limit) + " admitidos"});
    }
    std::vector<std::uint8_t> body(length->value);
    if (!body.empty()) {
      auto read = co_await stream.read_exactly(body);
      if (!read) co_return std::unexpected(read.error());
    }
    co_return std::optional(std::move(body));
  }
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, Error>> read_frame_within(
    Stream& stream, std::size_t limit, std::chrono::milliseconds time, std::string what) {
  auto executor = co_await asio::this_coro::executor;
  Deadline deadline(executor, time, [stream]() mutable { stream.reset(); });
  auto frame = co_await read_frame(stream, limit);
  // Checked before the frame, because the deadline's reset can also surface as a read error.
  if (deadline.fired()) co_return std::unexpected(Error{ErrorKind::Timeout, std::move(what)});
  if (!frame) co_return std::unexpected(frame.error());
  if (!*frame) co_return std::unexpected(Error{ErrorKind::Closed, std::move(what)});
  co_return std::move(**frame);
}

asio::awaitable<std::expected<void, Error>> write_frame(Stream& stream,
                                                        std::span<const std::uint8_t> message) {
  auto bytes = varint::encode(message.size());
  bytes.insert(bytes.end(), message.begin(), message.end());
  co_return co_await stream.write(bytes);
}

asio::awaitable<void> finish_stream(Stream& stream) {
  stream.close_write();
  std::array<std::uint8_t, 256> sink{};
  for (;;) {
    auto got = co_await stream.read_some(sink);
    if (!got || *got == 0) co_return;
  }
}

}  // namespace libp2p
