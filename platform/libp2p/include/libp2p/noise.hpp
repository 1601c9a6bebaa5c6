#pragma once
// The Noise handshake libp2p secures connections with:
// "Noise_XX_25519_ChaChaPoly_SHA256", where each side's payload carries its
// Ed25519 identity key and a signature over "noise-libp2p-static-key:" and its
// Noise static key. Messages travel as a 2-byte big-endian length and at most
// 65,535 bytes. This is the handshake and the transport ciphers over bytes; the
// connection code moves the messages.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/secret_bytes.hpp"
#include "crypto/x25519.hpp"
#include "libp2p/error.hpp"
#include "libp2p/peer_id.hpp"

namespace crypto {
class RandomSource;
}

namespace libp2p::noise {

inline constexpr std::string_view PROTOCOL_ID = "/noise";
inline constexpr std::string_view PROTOCOL_NAME = "Noise_XX_25519_ChaChaPoly_SHA256";
inline constexpr std::string_view STATIC_KEY_DOMAIN = "noise-libp2p-static-key:";
inline constexpr std::size_t MAX_MESSAGE = 65535;
inline constexpr std::size_t TAG_BYTES = 16;
inline constexpr std::size_t MAX_PLAINTEXT = MAX_MESSAGE - TAG_BYTES;

// One direction of the secured channel: a key and a message counter.
class CipherState {
 public:
  explicit CipherState(crypto::SecretBytes key) : key_(std::move(key)) {}

  // `out` is plaintext.size() + 16 bytes and may start at plaintext (in place).
  // Fails (Handshake) when the counter is exhausted.
  std::expected<void, Error> encrypt(std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out,
                                     std::span<const std::uint8_t> associated_data = {});
  // `out` is ciphertext.size() - 16 bytes and may start at ciphertext.
  std::expected<void, Error> decrypt(std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out,
                                     std::span<const std::uint8_t> associated_data = {});
  std::uint64_t nonce() const { return nonce_; }

 private:
  crypto::SecretBytes key_;
  std::uint64_t nonce_ = 0;
};

enum class Role { Initiator, Responder };

struct HandshakeResult {
  PeerId remote_peer;
  CipherState send;
  CipherState receive;
};

class Handshake {
 public:
  // `identity` signs our static key; `random` draws the static and ephemeral
  // keys; both must outlive the handshake. With `expected_peer`, a handshake proving another key fails
  // (PeerMismatch).
  Handshake(Role role, const crypto::Ed25519KeyPair& identity, crypto::RandomSource& random,
            std::optional<PeerId> expected_peer = std::nullopt);
  ~Handshake();
  Handshake(Handshake&&) noexcept;
  Handshake& operator=(Handshake&&) noexcept;

  // Whose turn it is: the initiator writes messages 1 and 3, the responder message 2.
  bool writes_next() const;
  bool finished() const;
  // The next message, without the length prefix.
  std::expected<std::vector<std::uint8_t>, Error> write_message();
  // A received message, without the length prefix.
  std::expected<void, Error> read_message(std::span<const std::uint8_t> message);
  // Once finished: the remote peer and the two transport ciphers.
  HandshakeResult result() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The payload each side sends: its identity key record and the signature of its static key.
std::vector<std::uint8_t> make_payload(const crypto::Ed25519KeyPair& identity,
                                       const crypto::X25519PublicKey& static_key);
// The peer a payload proves for `static_key`: fails with UnsupportedKey for
// non-Ed25519 identities and Handshake for a bad record or signature.
std::expected<PeerId, Error> verify_payload(std::span<const std::uint8_t> payload,
                                            const crypto::X25519PublicKey& static_key);

}  // namespace libp2p::noise
