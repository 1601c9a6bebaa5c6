#pragma once
// Length-prefixed frames on a bus connection (see emisor.hpp).

#include <expected>
#include <span>

#include "compact/compact.hpp"
#include "socket_local/unix_stream.hpp"

namespace drumon_emit::detail {

std::expected<void, socket_local::IoError> escribir_frame(socket_local::UnixStream& stream,
                                                          std::span<const std::uint8_t> cuerpo);
std::expected<compact::Bytes, socket_local::IoError> leer_frame(socket_local::UnixStream& stream);

}  // namespace drumon_emit::detail
