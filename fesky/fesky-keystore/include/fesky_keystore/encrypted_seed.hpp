#pragma once
// The sealed form of a seed: the whole content of an identity file, 88 bytes.
//
//   offset size
//        0    8  "feskykey"
//        8    4  version, little-endian; 1 is the only one
//       12   16  salt of the key derivation, new at every save
//       28   12  nonce, new at every save
//       40   48  the 32-byte seed under ChaCha20-Poly1305, then its 16-byte tag
//
// The key is Argon2id (v 0x13, 19,456 KiB, 2 passes, 1 lane, 32 bytes) of the
// passphrase's UTF-8 bytes and the salt; no associated data anywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "crypto/secret_bytes.hpp"
#include "fesky_keystore/error.hpp"

namespace crypto {
class RandomSource;
}

namespace fesky_keystore {

inline constexpr std::size_t ENCRYPTED_SEED_BYTES = 88;
inline constexpr std::size_t SALT_BYTES = 16;
inline constexpr std::size_t NONCE_BYTES = 12;
inline constexpr std::size_t SEED_BYTES = 32;
inline constexpr std::size_t CIPHERTEXT_BYTES = SEED_BYTES + 16;
inline constexpr std::uint32_t SCHEMA_VERSION = 1;
inline constexpr std::array<std::uint8_t, 8> MAGIC = {'f', 'e', 's', 'k', 'y', 'k', 'e', 'y'};

// Argon2id costs of every derivation.
inline constexpr std::uint32_t ARGON2_MEMORY_KIB = 19456;
inline constexpr std::uint32_t ARGON2_PASSES = 2;
inline constexpr std::uint32_t ARGON2_LANES = 1;

struct EncryptedSeed {
  std::array<std::uint8_t, 8> magic = MAGIC;
  std::uint32_t version = SCHEMA_VERSION;
  std::array<std::uint8_t, SALT_BYTES> salt{};
  std::array<std::uint8_t, NONCE_BYTES> nonce{};
  std::array<std::uint8_t, CIPHERTEXT_BYTES> ciphertext{};

  // BadLength, then BadMagic, then UnsupportedVersion.
  static std::expected<EncryptedSeed, Error> from_bytes(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, ENCRYPTED_SEED_BYTES> to_bytes() const;
};

// The 32-byte key for `passphrase` (any text, the empty one included) and `salt`.
std::expected<crypto::SecretBytes, Error> derive_key(std::string_view passphrase,
                                                     std::span<const std::uint8_t, SALT_BYTES> salt);

// Seals `seed` with a fresh salt and then a fresh nonce drawn from `random`, in that order.
std::expected<EncryptedSeed, Error> encrypt_seed(std::span<const std::uint8_t, SEED_BYTES> seed,
                                                 std::string_view passphrase, crypto::RandomSource& random);

// The 32-byte seed; Authentication for a wrong passphrase or altered bytes.
std::expected<crypto::SecretBytes, Error> decrypt_seed(const EncryptedSeed& sealed,
                                                       std::string_view passphrase);

}  // namespace fesky_keystore
