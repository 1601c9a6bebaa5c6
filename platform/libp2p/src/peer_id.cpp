/*
 * Converts between public keys, peer ids and their text forms. A PeerId wraps a multihash:
 * from_public_key builds one from the encoded key record, from_bytes checks one received from
 * elsewhere, and parse turns base58 or CID text into bytes that also end up in from_bytes. Records
 * of up to 42 bytes are kept whole, so public_key can read the key back; of a longer one only the
 * SHA-256 digest remains.
 */
#include "libp2p/peer_id.hpp"

#include <algorithm>

#include "crypto/sha256.hpp"
#include "libp2p/multibase.hpp"
#include "libp2p/protobuf.hpp"
#include "libp2p/varint.hpp"

namespace libp2p {
namespace {

constexpr std::uint8_t MULTIHASH_IDENTITY = 0x00;
constexpr std::uint8_t MULTIHASH_SHA2_256 = 0x12;
constexpr std::uint64_t CODEC_LIBP2P_KEY = 0x72;
// Records longer than this are hashed rather than kept whole.
constexpr std::size_t MAX_INLINE_KEY = 42;

// Reads the version, then the codec, and leaves the rest to from_bytes. A bad prefix gives
// BadText, whereas a bad multihash behind a good prefix gives BadMultihash.
std::expected<PeerId, PeerIdError> from_cid(std::span<const std::uint8_t> cid) {
  const auto version = varint::decode(cid);
  if (!version || version->value != 1) return std::unexpected(PeerIdError::BadText);
  cid = cid.subspan(version->size);
  const auto codec = varint::decode(cid);
  if (!codec || codec->value != CODEC_LIBP2P_KEY) return std::unexpected(PeerIdError::BadText);
  return PeerId::from_bytes(cid.subspan(codec->size));
}

}  // namespace

std::string_view to_string(KeyType type) {
  switch (type) {
    case KeyType::Rsa:
      return "RSA";
    case KeyType::Ed25519:
      return "Ed25519";
    case KeyType::Secp256k1:
      return "Secp256k1";
    case KeyType::Ecdsa:
      return "ECDSA";
  }
  return "?";
}

std::string_view to_string(PeerIdError e) {
  switch (e) {
    case PeerIdError::BadKeyRecord:
      return "registro de clave pública inválido";
    case PeerIdError::UnsupportedKeyType:
      return "tipo de clave no admitido: solo se aceptan claves Ed25519";
    case PeerIdError::BadEd25519Key:
      return "clave Ed25519 inválida";
    case PeerIdError::BadMultihash:
      return "multihash de id de par inválido";
    case PeerIdError::BadText:
      return "texto de id de par inválido";
  }
  return "id de par inválido";
}

PublicKey PublicKey::ed25519(const crypto::Ed25519PublicKey& key) {
  return PublicKey{KeyType::Ed25519, std::vector<std::uint8_t>(key.begin(), key.end())};
}

std::vector<std::uint8_t> PublicKey::encode() const {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint8_t>(type)).bytes(2, data);
  return w.take();
}

std::expected<PublicKey, PeerIdError> PublicKey::decode(std::span<const std::uint8_t> record) {
  protobuf::Reader reader(record);
  std::optional<std::uint64_t> type;
  std::optional<std::span<const std::uint8_t>> data;
  for (;;) {
    const auto field = reader.next();
    if (!field) return std::unexpected(PeerIdError::BadKeyRecord);
    if (!*field) break;
    const auto& f = **field;
    if (f.number == 1 && f.type == protobuf::WireType::Varint) type = f.value;
    if (f.number == 2 && f.type == protobuf::WireType::Bytes) data = f.bytes;
  }
  // The range is tested before the cast, so a number above Ecdsa does not become a KeyType. The
  // key bytes themselves are not examined here; as_ed25519 does that.
  if (!type || !data || *type > static_cast<std::uint8_t>(KeyType::Ecdsa)) {
    return std::unexpected(PeerIdError::BadKeyRecord);
  }
  // Copies the bytes, since `data` is a view into the caller's record.
  return PublicKey{static_cast<KeyType>(*type), std::vector<std::uint8_t>(data->begin(), data->end())};
}

std::expected<crypto::Ed25519PublicKey, PeerIdError> PublicKey::as_ed25519() const {
  if (type != KeyType::Ed25519) return std::unexpected(PeerIdError::UnsupportedKeyType);
  crypto::Ed25519PublicKey key{};
  if (data.size() != key.size()) return std::unexpected(PeerIdError::BadEd25519Key);
  std::copy(data.begin(), data.end(), key.begin());
  // The right length is not enough: the 32 bytes must also pass the curve library's validity
  // check.
  if (!crypto::ed25519_public_key_is_valid(key)) return std::unexpected(PeerIdError::BadEd25519Key);
  return key;
}

PeerId PeerId::from_public_key(const PublicKey& key) {
  // Encodes the key afresh, so extra or reordered fields in a received record do not change the
  // id.
  const auto record = key.encode();
  std::vector<std::uint8_t> multihash;
  // An Ed25519 record takes 2 bytes for the type, 2 for the key's header and 32 for the key: 36 in
  // all, so it is kept whole. The multihash is then 0x00, 0x24 and the record, 38 bytes.
  if (record.size() <= MAX_INLINE_KEY) {
    multihash.push_back(MULTIHASH_IDENTITY);
    varint::append(multihash, record.size());
    multihash.insert(multihash.end(), record.begin(), record.end());
  } else {
    const auto digest = crypto::sha256(record);
    multihash.push_back(MULTIHASH_SHA2_256);
    // The digest has 32 bytes, below 0x80, so a single byte is already its varint.
    multihash.push_back(static_cast<std::uint8_t>(digest.bytes.size()));
    multihash.insert(multihash.end(), digest.bytes.begin(), digest.bytes.end());
  }
  return PeerId(std::move(multihash));
}

std::expected<PeerId, PeerIdError> PeerId::from_bytes(std::span<const std::uint8_t> multihash) {
  const auto code = varint::decode(multihash);
  if (!code) return std::unexpected(PeerIdError::BadMultihash);
  const auto length = varint::decode(multihash.subspan(code->size));
  if (!length) return std::unexpected(PeerIdError::BadMultihash);
  const auto digest = multihash.subspan(code->size + length->size);
  // The stated length must match what is left exactly, so both truncated input and trailing bytes
  // are refused.
  if (digest.size() != length->value) return std::unexpected(PeerIdError::BadMultihash);
  if (code->value == MULTIHASH_SHA2_256) {
    if (digest.size() != crypto::Hash::SIZE) return std::unexpected(PeerIdError::BadMultihash);
  } else if (code->value == MULTIHASH_IDENTITY) {
    // An inline record must decode as a key of a known type, though not necessarily Ed25519.
    if (!PublicKey::decode(digest)) return std::unexpected(PeerIdError::BadMultihash);
  } else {
    return std::unexpected(PeerIdError::BadMultihash);
  }
  return PeerId(std::vector<std::uint8_t>(multihash.begin(), multihash.end()));
}

std::expected<PeerId, PeerIdError> PeerId::parse(std::string_view text) {
  // Plain base58 ids are recognised by how they begin: a leading zero byte, the identity code, is
  // written '1', and a SHA-256 multihash of 32 bytes begins with "Qm".
  if (text.starts_with('1') || text.starts_with("Qm")) {
    const auto bytes = multibase::base58btc_decode(text);
    if (!bytes) return std::unexpected(PeerIdError::BadText);
    return from_bytes(*bytes);
  }
  std::optional<std::vector<std::uint8_t>> cid;
  // The first character names the base and is not part of the data. An unknown prefix and a failed
  // decode both leave `cid` empty and give BadText.
  if (text.starts_with('b') || text.starts_with('B')) cid = multibase::base32_decode(text.substr(1));
  if (text.starts_with('z')) cid = multibase::base58btc_decode(text.substr(1));
  if (!cid) return std::unexpected(PeerIdError::BadText);
  return from_cid(*cid);
}

std::string PeerId::to_string() const {
  return multibase::base58btc_encode(multihash_);
}

// Gives nothing for a hashed id, because a digest cannot be turned back into a key.
std::optional<PublicKey> PeerId::public_key() const {
  if (multihash_.empty() || multihash_[0] != MULTIHASH_IDENTITY) return std::nullopt;
  // The identity code takes one byte, so the length starts at index 1.
  const auto length = varint::decode(std::span(multihash_).subspan(1));
  if (!length) return std::nullopt;
  const auto key = PublicKey::decode(std::span(multihash_).subspan(1 + length->size));
  if (!key) return std::nullopt;
  return *key;
}

}  // namespace libp2p

std::size_t std::hash<libp2p::PeerId>::operator()(const libp2p::PeerId& id) const noexcept {
  // FNV-1a over the multihash; its tail is a key or a digest, so well spread.
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : id.bytes()) h = (h ^ b) * 1099511628211ull;
  return static_cast<std::size_t>(h);
}
