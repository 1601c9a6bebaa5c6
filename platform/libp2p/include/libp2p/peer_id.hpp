#pragma once
// Peer ids: the multihash of a peer's public key record. Ed25519 records are
// short enough to be kept whole (the identity multihash, texts beginning
// "12D3KooW"); longer keys are hashed with SHA-256 (texts beginning "Qm").

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ed25519.hpp"

namespace libp2p {

enum class KeyType : std::uint8_t { Rsa = 0, Ed25519 = 1, Secp256k1 = 2, Ecdsa = 3 };
std::string_view to_string(KeyType type);

enum class PeerIdError {
  BadKeyRecord,        // not a PublicKey record
  UnsupportedKeyType,  // a key type this node cannot verify (only Ed25519 is)
  BadEd25519Key,       // an Ed25519 record whose key is not 32 bytes of a valid point
  BadMultihash,        // not an identity or SHA-256 multihash of the right length
  BadText,             // neither base58btc nor a libp2p-key CID
};
std::string_view to_string(PeerIdError e);

// The PublicKey record: a key type and the key's bytes in that type's encoding.
struct PublicKey {
  KeyType type = KeyType::Ed25519;
  std::vector<std::uint8_t> data;

  static PublicKey ed25519(const crypto::Ed25519PublicKey& key);
  // The record as protobuf bytes: field 1 the type, field 2 the data, in that order.
  std::vector<std::uint8_t> encode() const;
  static std::expected<PublicKey, PeerIdError> decode(std::span<const std::uint8_t> record);
  // The Ed25519 key, or UnsupportedKeyType / BadEd25519Key.
  std::expected<crypto::Ed25519PublicKey, PeerIdError> as_ed25519() const;

  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

class PeerId {
 public:
  static PeerId from_public_key(const PublicKey& key);
  static PeerId from_ed25519(const crypto::Ed25519PublicKey& key) {
    return from_public_key(PublicKey::ed25519(key));
  }
  // A multihash: identity (holding a key record) or SHA-256.
  static std::expected<PeerId, PeerIdError> from_bytes(std::span<const std::uint8_t> multihash);
  // The base58btc text, or a CIDv1 with the libp2p-key codec in base32 ("b...") or base58btc ("z...").
  static std::expected<PeerId, PeerIdError> parse(std::string_view text);

  // base58btc text of the multihash.
  std::string to_string() const;
  const std::vector<std::uint8_t>& bytes() const { return multihash_; }
  // The key an identity id holds; nullopt for a hashed id.
  std::optional<PublicKey> public_key() const;

  friend auto operator<=>(const PeerId&, const PeerId&) = default;

 private:
  explicit PeerId(std::vector<std::uint8_t> multihash) : multihash_(std::move(multihash)) {}
  std::vector<std::uint8_t> multihash_;
};

}  // namespace libp2p

template <>
struct std::hash<libp2p::PeerId> {
  std::size_t operator()(const libp2p::PeerId& id) const noexcept;
};
