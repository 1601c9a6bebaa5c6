#pragma once
// Messages on a stream as the identify and Kademlia protocols send them: an
// unsigned varint length, then that many bytes.

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "libp2p/connection.hpp"

namespace libp2p {

// One message of at most `limit` bytes; nullopt when the stream ends cleanly
// before one begins. A longer length is refused before its bytes are read.
asio::awaitable<std::expected<std::optional<std::vector<std::uint8_t>>, Error>> read_frame(Stream& stream,
                                                                                           std::size_t limit);
asio::awaitable<std::expected<void, Error>> write_frame(Stream& stream, std::span<const std::uint8_t> message);

}  // namespace libp2p
