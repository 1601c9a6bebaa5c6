#pragma once
// Messages on a stream as the identify and Kademlia protocols send them: an
// unsigned varint length, then that many bytes.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libp2p/connection.hpp"

namespace libp2p {

// One message of at most `limit` bytes; nullopt when the stream ends cleanly
// before one begins. A longer length is refused before its bytes are read.
asio::awaitable<std::expected<std::optional<std::vector<std::uint8_t>>, Error>> read_frame(Stream& stream,
                                                                                           std::size_t limit);
// One message within `time`: past it the stream is reset and the read fails
// with Timeout; a stream that ends first fails with Closed. `what` is the detail of both.
asio::awaitable<std::expected<std::vector<std::uint8_t>, Error>> read_frame_within(
    Stream& stream, std::size_t limit, std::chrono::milliseconds time, std::string what);
asio::awaitable<std::expected<void, Error>> write_frame(Stream& stream,
                                                        std::span<const std::uint8_t> message);

// Closes the writing half and waits for the other side to close its own, so
// that what was written is read before the stream goes (dropping a stream
// still open either way resets it). Bytes that arrive meanwhile are dropped.
asio::awaitable<void> finish_stream(Stream& stream);

}  // namespace libp2p
