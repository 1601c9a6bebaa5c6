#pragma once
// An append-only log of byte payloads by a single writer: each entry names
// the digest of the one before it (the log's root for the first) and is
// signed, over its own digest, with the writer's Ed25519 key.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"

namespace fork_proof {

// Why a log does not verify. Only the first failing entry is reported.
enum class ErrorLog : std::uint8_t {
  Secuencia = 0,  // an entry's `seq` is not its position
  Cadena = 1,     // an entry's `previo` is not the digest expected there
  Firma = 2,      // the key or the signature is unreadable, or does not verify
};

// The fixed display text of an error.
std::string_view to_string(ErrorLog error);

struct EntradaFirmada {
  std::vector<std::uint8_t> carga;
  std::uint64_t seq = 0;  // position in the log, from 0
  crypto::Hash previo;    // the previous entry's digest, or the root for entry 0
  crypto::Ed25519Signature firma{};
  friend bool operator==(const EntradaFirmada&, const EntradaFirmada&) = default;

  // BLAKE3 of `seq` (8 bytes, little-endian), `previo` and `carga`: the
  // message the signature covers.
  crypto::Hash resumen() const;
  crypto::Hash hash() const { return resumen(); }

  // True when the key and the signature both read and the signature verifies
  // over this entry's digest.
  bool verificar_firma(const crypto::Ed25519PublicKey& clave) const;
};

struct LogFirmado {
  std::vector<EntradaFirmada> entradas;
  crypto::Ed25519PublicKey clave_publica{};  // the writer's key
  friend bool operator==(const LogFirmado&, const LogFirmado&) = default;

  // Checks every entry's position, chain link and signature, the chain
  // starting at `raiz`. An empty log verifies from any root.
  std::expected<void, ErrorLog> verificar_desde(const crypto::Hash& raiz) const;
  // From the all-zero root.
  std::expected<void, ErrorLog> verificar() const;

  // The last entry's digest; 32 zero bytes for an empty log.
  crypto::Hash cabeza() const;
};

}  // namespace fork_proof
