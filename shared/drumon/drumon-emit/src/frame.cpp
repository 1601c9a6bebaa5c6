/*
 * Writes and reads frames made of a four-byte length, low byte first, and that many bytes of body.
 * Both directions refuse a length above FRAME_MAXIMO, the writer before sending anything and the
 * reader before allocating.
 */
#include "frame.hpp"

#include <array>

#include "drumon_emit/emisor.hpp"

namespace drumon_emit::detail {

namespace {
socket_local::IoError demasiado_grande() {
  return {socket_local::ErrorKind::InvalidData, "drumon-emit: frame demasiado grande"};
}
}  // namespace

std::expected<void, socket_local::IoError> escribir_frame(socket_local::UnixStream& stream,
                                                          std::span<const std::uint8_t> cuerpo) {
  if (cuerpo.size() > FRAME_MAXIMO) return std::unexpected(demasiado_grande());
  const auto n = static_cast<std::uint32_t>(cuerpo.size());
  compact::Bytes frame;
  frame.reserve(4 + cuerpo.size());
  // A body of 300 bytes gets the prefix 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<std::uint8_t>(n >> shift));
  frame.insert(frame.end(), cuerpo.begin(), cuerpo.end());
  return stream.write_all(frame);
}

std::expected<compact::Bytes, socket_local::IoError> leer_frame(socket_local::UnixStream& stream) {
  std::array<std::uint8_t, 4> len{};
  if (auto r = stream.read_exact(len); !r) return std::unexpected(r.error());
  const std::uint32_t n = std::uint32_t{len[0]} | std::uint32_t{len[1]} << 8 | std::uint32_t{len[2]} << 16 |
                          std::uint32_t{len[3]} << 24;
  // On refusal the body is still unread in the stream, which therefore cannot serve another frame;
  // Emisor::pedir drops it.
  if (n > FRAME_MAXIMO) return std::unexpected(demasiado_grande());
  compact::Bytes cuerpo(n);
  if (auto r = stream.read_exact(cuerpo); !r) return std::unexpected(r.error());
  return cuerpo;
}

}  // namespace drumon_emit::detail
