/*
 * Converts a sealed seed between its 88 file bytes and its fields, and seals or opens the seed
 * itself. Sealing draws the salt and nonce, derives a key from passphrase and salt, and encrypts;
 * to_bytes then lays the fields out. On the way back from_bytes checks only the form, and
 * decrypt_seed derives the key again from the stored salt and lets the tag decide. A value that
 * from_bytes accepts is therefore well formed but not yet known to be genuine.
 */
#include "fesky_keystore/encrypted_seed.hpp"

#include <algorithm>
#include <cstdlib>

#include "crypto/argon2id.hpp"
#include "crypto/bytes.hpp"
#include "crypto/chacha20poly1305.hpp"
#include "crypto/random.hpp"

namespace fesky_keystore {
namespace {

// Each offset is the previous one plus that field's size: 0+8, 8+4, 12+16, 28+12, and 40+48 ends
// at 88.
constexpr std::size_t MAGIC_AT = 0;
constexpr std::size_t VERSION_AT = 8;
constexpr std::size_t SALT_AT = 12;
constexpr std::size_t NONCE_AT = 28;
constexpr std::size_t CIPHERTEXT_AT = 40;
static_assert(CIPHERTEXT_AT + CIPHERTEXT_BYTES == ENCRYPTED_SEED_BYTES);

// N comes from the destination array. Nothing is bounds-checked here: the caller must ensure that
// at + N lies within `from`.
template <std::size_t N>
void copy_out(std::span<const std::uint8_t> from, std::size_t at, std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

template <std::size_t N>
void copy_in(const std::array<std::uint8_t, N>& from, std::span<std::uint8_t> to, std::size_t at) {
  std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::expected<EncryptedSeed, Error> EncryptedSeed::from_bytes(std::span<const std::uint8_t> bytes) {
  // Must come first, since the fixed offsets below are read without further checks.
  if (bytes.size() != ENCRYPTED_SEED_BYTES) return std::unexpected(Error{Error::BadLength{bytes.size()}});
  EncryptedSeed sealed;
  copy_out(bytes, MAGIC_AT, sealed.magic);
  if (sealed.magic != MAGIC) return std::unexpected(Error{Error::BadMagic{}});
  // The field starts as SCHEMA_VERSION, and the loop ORs bits in, so it has to be cleared first.
  sealed.version = 0;
  // Bytes 02 01 00 00 give 2 | 1 << 8 = 258. Widening before the shift keeps the top byte out of a
  // signed int's sign bit.
  for (std::size_t i = 0; i < 4; ++i) sealed.version |= std::uint32_t{bytes[VERSION_AT + i]} << (8 * i);
  if (sealed.version != SCHEMA_VERSION)
    return std::unexpected(Error{Error::UnsupportedVersion{sealed.version}});
  copy_out(bytes, SALT_AT, sealed.salt);
  copy_out(bytes, NONCE_AT, sealed.nonce);
  copy_out(bytes, CIPHERTEXT_AT, sealed.ciphertext);
  return sealed;
}

std::array<std::uint8_t, ENCRYPTED_SEED_BYTES> EncryptedSeed::to_bytes() const {
  std::array<std::uint8_t, ENCRYPTED_SEED_BYTES> out{};
  copy_in(magic, out, MAGIC_AT);
  for (std::size_t i = 0; i < 4; ++i) out[VERSION_AT + i] = static_cast<std::uint8_t>(version >> (8 * i));
  copy_in(salt, out, SALT_AT);
  copy_in(nonce, out, NONCE_AT);
  copy_in(ciphertext, out, CIPHERTEXT_AT);
  return out;
}

std::expected<crypto::SecretBytes, Error> derive_key(std::string_view passphrase,
                                                     std::span<const std::uint8_t, SALT_BYTES> salt) {
  const crypto::Argon2idParams params{.memory_kib = ARGON2_MEMORY_KIB,
                                      .iterations = ARGON2_PASSES,
                                      .parallelism = ARGON2_LANES,
                                      .output_bytes = crypto::CHACHA20POLY1305_KEY_BYTES};
  auto key = crypto::argon2id(crypto::bytes_of(passphrase), salt, params);
  if (!key) return std::unexpected(Error{Error::KeyDerivation{std::string(crypto::to_string(key.error()))}});
  // `*key` is an lvalue; without the move this would ask for a copy of the secret.
  return std::move(*key);
}

std::expected<EncryptedSeed, Error> encrypt_seed(std::span<const std::uint8_t, SEED_BYTES> seed,
                                                 std::string_view passphrase, crypto::RandomSource& random) {
  EncryptedSeed sealed;
  random.fill(sealed.salt);
  random.fill(sealed.nonce);
  auto key = derive_key(passphrase, sealed.salt);
  if (!key) return std::unexpected(key.error());
  const auto ciphertext =
      crypto::chacha20poly1305_seal(key->fixed<crypto::CHACHA20POLY1305_KEY_BYTES>(), sealed.nonce, seed);
  // The destination is a fixed 48-byte array, so a longer result would overrun it in the copy
  // below.
  if (ciphertext.size() != CIPHERTEXT_BYTES) std::abort();  // the cipher adds exactly its tag
  std::copy(ciphertext.begin(), ciphertext.end(), sealed.ciphertext.begin());
  return sealed;
}

std::expected<crypto::SecretBytes, Error> decrypt_seed(const EncryptedSeed& sealed,
                                                       std::string_view passphrase) {
  // The fields are public and may not have come through from_bytes; checking here also spares a
  // costly derivation.
  if (sealed.magic != MAGIC) return std::unexpected(Error{Error::BadMagic{}});
  auto key = derive_key(passphrase, sealed.salt);
  if (!key) return std::unexpected(key.error());
  auto seed = crypto::chacha20poly1305_open(key->fixed<crypto::CHACHA20POLY1305_KEY_BYTES>(), sealed.nonce,
                                            sealed.ciphertext);
  if (!seed || seed->size() != SEED_BYTES) return std::unexpected(Error{Error::Authentication{}});
  return std::move(*seed);
}

}  // namespace fesky_keystore
