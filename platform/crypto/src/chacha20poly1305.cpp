/*
 * Encrypts and authenticates messages with libsodium's IETF ChaCha20-Poly1305, in an allocating
 * form and a form that writes to the caller's buffer. Sealed data is the ciphertext followed by
 * the tag; the nonce is not stored in it, so both sides must know it. Bad sealed input comes back
 * as an AeadError, while a caller's mistake, such as a wrongly sized buffer, ends the process
 * through detail::fail.
 */
#include "crypto/chacha20poly1305.hpp"

#include <sodium.h>

#include "sodium_init.hpp"

namespace crypto {

// The fixed-size spans below are passed to libsodium as bare pointers, so these sizes must agree
// or it would read past them.
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == CHACHA20POLY1305_KEY_BYTES);
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == CHACHA20POLY1305_NONCE_BYTES);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == CHACHA20POLY1305_TAG_BYTES);

std::string_view to_string(AeadError e) {
  switch (e) {
    case AeadError::TooShort:
      return "el texto cifrado es demasiado corto";
    case AeadError::Forged:
      return "el texto cifrado no es auténtico o está dañado";
  }
  // Reached only by a value that is not one of the enumerators.
  return "error de cifrado desconocido";
}

// The caller must supply a nonce not yet used with this key, since nothing here generates or
// tracks nonces. The associated data is authenticated but not put in the output, so opening needs
// the same bytes again.
std::vector<std::uint8_t> chacha20poly1305_seal(
    std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
    std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> associated_data) {
  detail::ensure_sodium();
  if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    detail::fail("ChaCha20-Poly1305 message too long");
  }
  std::vector<std::uint8_t> sealed(plaintext.size() + CHACHA20POLY1305_TAG_BYTES);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &written, plaintext.data(), plaintext.size(),
                                            associated_data.data(), associated_data.size(), nullptr,
                                            nonce.data(), key.data());
  if (written != sealed.size()) detail::fail("ChaCha20-Poly1305 wrote an unexpected length");
  return sealed;
}

// The result is a SecretBytes, so the plaintext is wiped when its owner is destroyed.
std::expected<SecretBytes, AeadError> chacha20poly1305_open(
    std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
    std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce, std::span<const std::uint8_t> sealed,
    std::span<const std::uint8_t> associated_data) {
  detail::ensure_sodium();
  // Must come before the subtraction, which would wrap round to a huge size for 15 - 16. Exactly
  // 16 bytes is valid: a tag over an empty message.
  if (sealed.size() < CHACHA20POLY1305_TAG_BYTES) return std::unexpected(AeadError::TooShort);
  SecretBytes plaintext(sealed.size() - CHACHA20POLY1305_TAG_BYTES);
  unsigned long long written = 0;
  // libsodium checks the tag before it writes any plaintext.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr, sealed.data(),
                                                sealed.size(), associated_data.data(), associated_data.size(),
                                                nonce.data(), key.data()) != 0) {
    // A wrong key, nonce or associated data ends here just as altered bytes do; the caller cannot
    // tell them apart.
    return std::unexpected(AeadError::Forged);
  }
  return plaintext;
}

void chacha20poly1305_seal_into(std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
                                std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce,
                                std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out,
                                std::span<const std::uint8_t> associated_data) {
  detail::ensure_sodium();
  if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    detail::fail("ChaCha20-Poly1305 message too long");
  }
  // The size must match exactly, not merely suffice: a 100-byte plaintext needs a 116-byte buffer.
  if (out.size() != plaintext.size() + CHACHA20POLY1305_TAG_BYTES) {
    detail::fail("ChaCha20-Poly1305 output buffer of the wrong size");
  }
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                            associated_data.data(), associated_data.size(), nullptr,
                                            nonce.data(), key.data());
}

// As chacha20poly1305_open, but the caller owns the buffer and its wiping. On an error, out must
// not be read as plaintext.
std::expected<void, AeadError> chacha20poly1305_open_into(
    std::span<const std::uint8_t, CHACHA20POLY1305_KEY_BYTES> key,
    std::span<const std::uint8_t, CHACHA20POLY1305_NONCE_BYTES> nonce, std::span<const std::uint8_t> sealed,
    std::span<std::uint8_t> out, std::span<const std::uint8_t> associated_data) {
  detail::ensure_sodium();
  if (sealed.size() < CHACHA20POLY1305_TAG_BYTES) return std::unexpected(AeadError::TooShort);
  // The TooShort check above has already ruled out a wrapped subtraction. A sealed length of 116
  // calls for an out of 100.
  if (out.size() != sealed.size() - CHACHA20POLY1305_TAG_BYTES) {
    detail::fail("ChaCha20-Poly1305 output buffer of the wrong size");
  }
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(), sealed.size(),
                                                associated_data.data(), associated_data.size(), nonce.data(),
                                                key.data()) != 0) {
    return std::unexpected(AeadError::Forged);
  }
  return {};
}

}  // namespace crypto
