/*
 * Hashes bytes with BLAKE3, writes the big-endian cable header and pads payloads into whole-block
 * records whose length prefix is little-endian.
 */
#include "format/cable.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "be.hpp"
#include "crypto/blake3.hpp"

namespace format::cable {

crypto::Hash hash(std::span<const std::uint8_t> bytes) { return crypto::blake3(bytes); }

Escritura escribir_cabecera_cable(std::span<std::uint8_t> buffer, std::uint8_t tipo, std::uint64_t valor) {
  // A short buffer is left untouched and the result carries the size needed.
  if (buffer.size() < CABECERA_CABLE) return {false, CABECERA_CABLE};
  buffer[0] = 'A';
  buffer[1] = 'S';
  detail::put_be<std::uint16_t>(&buffer[2], tipo);
  detail::put_be<std::uint64_t>(&buffer[4], valor);
  return {true, CABECERA_CABLE};
}

std::vector<std::uint8_t> componer_registro(std::span<const std::uint8_t> payload) {
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::fputs("format::cable::componer_registro: payload of 4 GiB or more\n", stderr);
    std::abort();
  }
  // Rounds length prefix plus payload up to whole blocks: an empty payload still takes one, and
  // BLOQUE_REGISTRO - 3 bytes take two. The zero fill becomes the padding.
  const std::size_t bloques = (payload.size() + 4 + BLOQUE_REGISTRO - 1) / BLOQUE_REGISTRO;
  std::vector<std::uint8_t> registro(bloques * BLOQUE_REGISTRO, 0);
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (std::size_t i = 0; i < 4; ++i) registro[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(payload.begin(), payload.end(), registro.begin() + 4);
  return registro;
}

}  // namespace format::cable
