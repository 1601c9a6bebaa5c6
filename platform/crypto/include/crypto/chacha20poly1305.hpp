#pragma once
// ChaCha20-Poly1305 authenticated encryption, IETF variant (RFC 8439):
// 32-byte key, 12-byte nonce, 16-byte tag after the ciphertext.
//
// A nonce must never repeat under the same key.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.hpp"

namespace crypto {

inline constexpr std::size_t CHACHA20POLY1305_KEY_BYTES = 32;
inline constexpr std::size_t CHACHA20POLY1305_NONCE_BYTES = 12;
inline constexpr std::size_t CHACHA20POLY1305_TAG_BYTES = 16;

enum class AeadError {
  TooShort,  // shorter than the tag
  Forged,    // the tag does not match: wrong key, nonce or associated data, or altered bytes
};
std::string_view to_string(AeadError e);

// Ciphertext followed by the tag: plaintext.size() + 16 bytes.
std::vector<std::uint8_t> chacha20poly1305_seal(
    std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
    std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> associated_data = {});

// The plaintext of `sealed` (ciphertext then tag); nothing is returned unless
// the tag verifies.
std::expected<SecretBytes, AeadError> chacha20poly1305_open(
    std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
    std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce, std::span<const std::uint8_t> sealed,
    std::span<const std::uint8_t> associated_data = {});

// The same two operations into a buffer the caller owns, for hot paths that
// reuse buffers. `out` holds exactly plaintext.size() + 16 (sealing) or
// sealed.size() - 16 (opening) bytes and may start where the input starts
// (in place); on a failed open `out` holds no plaintext.
void chacha20poly1305_seal_into(std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
                                std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce,
                                std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out,
                                std::span<const std::uint8_t> associated_data = {});
std::expected<void, AeadError> chacha20poly1305_open_into(
    std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
    std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce, std::span<const std::uint8_t> sealed,
    std::span<std::uint8_t> out, std::span<const std::uint8_t> associated_data = {});

}  // namespace crypto
