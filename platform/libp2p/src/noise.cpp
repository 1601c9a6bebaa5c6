/*
 * Carries out a three-message key agreement that leaves both sides with two transport ciphers and
 * the other side's verified PeerId. Handshake guards the turns, picks a step by the number of
 * messages done, and lets one failure end the run. The steps in Handshake::State feed public keys,
 * ciphertexts and Diffie-Hellman secrets into one SymmetricState, so both sides must mix the same
 * bytes in the same order or the next decryption fails. The identity key signs the static key,
 * which ties the PeerId to the channel. Moving the messages between the peers is left to the
 * caller.
 */
#include "libp2p/noise.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypto/bytes.hpp"
#include "crypto/chacha20poly1305.hpp"
#include "crypto/hmac_sha256.hpp"
#include "crypto/random.hpp"
#include "crypto/sha256.hpp"
#include "fail.hpp"
#include "libp2p/protobuf.hpp"

namespace libp2p::noise {
namespace {

// Length of a public key, a cipher key and a hash alike; the size checks and offsets of the
// message parsers build on it.
constexpr std::size_t KEY = 32;
using Bytes = std::vector<std::uint8_t>;

Error handshake_error(std::string detail) {
  return Error{ErrorKind::Handshake, std::move(detail)};
}

// The first four bytes stay zero and the counter follows in little-endian order. For n = 258
// (0x0102), nonce[4] is 2, nonce[5] is 1 and the rest is zero.
std::array<std::uint8_t, crypto::CHACHA20POLY1305_NONCE_BYTES> nonce_bytes(std::uint64_t n) {
  std::array<std::uint8_t, crypto::CHACHA20POLY1305_NONCE_BYTES> nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return nonce;
}

// HKDF with the chaining key as salt and empty info, two outputs.
std::pair<crypto::Hash, crypto::Hash> hkdf2(std::span<const std::uint8_t> chaining_key,
                                            std::span<const std::uint8_t> input) {
  // Extract step: the chaining key is the HMAC key and the input its message. The two outputs are
  // then HMAC(temp, 0x01) and HMAC(temp, first || 0x02), so the second cannot be computed before
  // the first.
  const crypto::Hash temp = crypto::hmac_sha256(chaining_key, input);
  const std::uint8_t one = 1;
  const crypto::Hash first = crypto::hmac_sha256(temp.bytes, {&one, 1});
  const std::uint8_t two = 2;
  crypto::HmacSha256 h(temp.bytes);
  const crypto::Hash second = h.update(first.bytes).update({&two, 1}).finalize();
  return {first, second};
}

crypto::SecretBytes secret_of(const crypto::Hash& h) {
  return crypto::SecretBytes::copy_of(h.bytes);
}

// The symmetric half of the handshake: chaining key, transcript hash and the
// current handshake key.
class SymmetricState {
 public:
  // Both sides start from the same public value: the hash and the chaining key are each the
  // protocol name, and no cipher exists yet.
  SymmetricState() {
    static_assert(PROTOCOL_NAME.size() == KEY, "the name is exactly HASHLEN bytes, so it is used unhashed");
    std::memcpy(h_.bytes.data(), PROTOCOL_NAME.data(), KEY);
    ck_ = secret_of(h_);
    // Mixing in nothing still changes the hash, which becomes SHA-256 of the 32 name bytes.
    // Without this call the transcript would differ from that of a peer which mixes its empty
    // prologue.
    mix_hash({});  // empty prologue
  }

  // The new hash covers the old one followed by the data, so it commits to everything mixed so far
  // and to its order.
  void mix_hash(std::span<const std::uint8_t> data) {
    h_ = crypto::Sha256().update(h_.bytes).update(data).finalize();
  }

  // Advances the chaining key and replaces the cipher. The new CipherState has its own message
  // counter, so the count under the old key is not carried over.
  void mix_key(std::span<const std::uint8_t> input) {
    auto [ck, k] = hkdf2(ck_.bytes(), input);
    ck_ = secret_of(ck);
    cipher_.emplace(secret_of(k));
  }

  // Before the first mix_key there is no cipher and the plaintext goes out as it is; after it the
  // result is longer by TAG_BYTES. In both cases what was sent is what gets hashed.
  std::expected<Bytes, Error> encrypt_and_hash(std::span<const std::uint8_t> plaintext) {
    Bytes out;
    if (!cipher_) {
      out.assign(plaintext.begin(), plaintext.end());
    } else {
      out.resize(plaintext.size() + TAG_BYTES);
      // The associated data is the transcript hash before this part is mixed in. The reader uses
      // its own hash at the same point, so a change to an earlier byte makes this tag fail on the
      // other side.
      if (auto ok = cipher_->encrypt(plaintext, out, h_.bytes); !ok) return std::unexpected(ok.error());
    }
    mix_hash(out);
    return out;
  }

  std::expected<Bytes, Error> decrypt_and_hash(std::span<const std::uint8_t> ciphertext) {
    Bytes out;
    if (!cipher_) {
      out.assign(ciphertext.begin(), ciphertext.end());
    } else {
      // Guards the unsigned subtraction below, which would wrap to a huge size for input shorter
      // than a tag.
      if (ciphertext.size() < TAG_BYTES) return std::unexpected(handshake_error("mensaje demasiado corto"));
      out.resize(ciphertext.size() - TAG_BYTES);
      if (auto ok = cipher_->decrypt(ciphertext, out, h_.bytes); !ok) return std::unexpected(ok.error());
    }
    // Hashes the ciphertext, not the plaintext, because encrypt_and_hash mixes what it sends. A
    // failed decryption has returned by now and leaves the hash untouched.
    mix_hash(ciphertext);
    return out;
  }

  bool has_key() const { return cipher_.has_value(); }

  // Derives both transport keys from the final chaining key with empty input. The first is for
  // initiator to responder, the second for the way back; Handshake::result hands them out by role.
  std::pair<CipherState, CipherState> split() const {
    auto [k1, k2] = hkdf2(ck_.bytes(), {});
    return {CipherState(secret_of(k1)), CipherState(secret_of(k2))};
  }

 private:
  crypto::SecretBytes ck_;
  crypto::Hash h_;
  // Empty until the first Diffie-Hellman result is mixed in, which is what lets the opening
  // message travel in clear.
  std::optional<CipherState> cipher_;
};

}  // namespace

// The caller sizes `out` for the plaintext plus the tag, as encrypt_and_hash does. The counter is
// not part of the output: the other side keeps its own count.
std::expected<void, Error> CipherState::encrypt(std::span<const std::uint8_t> plaintext,
                                                std::span<std::uint8_t> out,
                                                std::span<const std::uint8_t> associated_data) {
  // The largest counter is reserved; a connection this long must end instead.
  if (nonce_ == UINT64_MAX) return std::unexpected(handshake_error("contador de mensajes agotado"));
  const auto nonce = nonce_bytes(nonce_);
  crypto::chacha20poly1305_seal_into(key_.fixed<KEY>(), nonce, plaintext, out, associated_data);
  // Two messages under one key must not share a nonce, since ChaCha20 would then reuse its
  // keystream; hence one step per sealed message.
  ++nonce_;
  return {};
}

std::expected<void, Error> CipherState::decrypt(std::span<const std::uint8_t> ciphertext,
                                                std::span<std::uint8_t> out,
                                                std::span<const std::uint8_t> associated_data) {
  if (nonce_ == UINT64_MAX) return std::unexpected(handshake_error("contador de mensajes agotado"));
  const auto nonce = nonce_bytes(nonce_);
  // The nonce comes from the local count, so a message that was dropped, repeated or reordered is
  // opened with the wrong nonce and rejected.
  if (!crypto::chacha20poly1305_open_into(key_.fixed<KEY>(), nonce, ciphertext, out, associated_data)) {
    return std::unexpected(handshake_error("mensaje cifrado no auténtico"));
  }
  // Reached after a valid tag, so a rejected message does not use up a counter value.
  ++nonce_;
  return {};
}

// Signs the domain prefix followed by the static key, then writes the encoded identity key as
// field 1 and the signature as field 2. The prefix keeps this signature from standing for one made
// in another context. verify_payload must rebuild the same bytes.
std::vector<std::uint8_t> make_payload(const crypto::Ed25519KeyPair& identity,
                                       const crypto::X25519PublicKey& static_key) {
  Bytes signed_data(STATIC_KEY_DOMAIN.begin(), STATIC_KEY_DOMAIN.end());
  signed_data.insert(signed_data.end(), static_key.begin(), static_key.end());
  const auto signature = identity.sign(signed_data);
  protobuf::Writer w;
  w.bytes(1, PublicKey::ed25519(identity.public_key()).encode()).bytes(2, signature);
  return w.take();
}

std::expected<PeerId, Error> verify_payload(std::span<const std::uint8_t> payload,
                                            const crypto::X25519PublicKey& static_key) {
  // Both spans point into `payload` and are used up before this function returns.
  std::optional<std::span<const std::uint8_t>> key_record;
  std::optional<std::span<const std::uint8_t>> signature;
  protobuf::Reader reader(payload);
  for (;;) {
    const auto field = reader.next();
    if (!field) return std::unexpected(handshake_error(std::string(protobuf::to_string(field.error()))));
    if (!*field) break;
    const auto& f = **field;
    // Field 4 (extensions) and anything newer are skipped.
    if (f.number == 1 && f.type == protobuf::WireType::Bytes) key_record = f.bytes;
    // A repeated field replaces the earlier one, so the last counts; a known number with another
    // wire type is passed over as if absent.
    if (f.number == 2 && f.type == protobuf::WireType::Bytes) signature = f.bytes;
  }
  if (!key_record || !signature)
    return std::unexpected(handshake_error("falta la clave de identidad o su firma"));
  const auto key = PublicKey::decode(*key_record);
  if (!key) return std::unexpected(handshake_error(std::string(to_string(key.error()))));
  const auto ed25519 = key->as_ed25519();
  if (!ed25519) {
    // A well-formed key of another type gets its own error kind, so the caller can tell it from a
    // broken handshake.
    if (ed25519.error() == PeerIdError::UnsupportedKeyType) {
      return std::unexpected(Error{ErrorKind::UnsupportedKey,
                                   std::string(to_string(key->type)) + "; solo se aceptan claves Ed25519"});
    }
    return std::unexpected(handshake_error(std::string(to_string(ed25519.error()))));
  }
  crypto::Ed25519Signature sig{};
  // The array has a fixed size, so the length must match before the copy.
  if (signature->size() != sig.size()) return std::unexpected(handshake_error("firma de tamaño inválido"));
  std::copy(signature->begin(), signature->end(), sig.begin());
  // Uses the static key received in this handshake, so a payload signed for a different static key
  // does not verify.
  Bytes signed_data(STATIC_KEY_DOMAIN.begin(), STATIC_KEY_DOMAIN.end());
  signed_data.insert(signed_data.end(), static_key.begin(), static_key.end());
  if (!crypto::ed25519_verify(*ed25519, signed_data, sig)) {
    return std::unexpected(handshake_error("la firma de la clave estática no es válida"));
  }
  return PeerId::from_public_key(*key);
}

struct Handshake::State {
  Role role;
  // Held by reference, like the random source, so both must outlive the Handshake.
  const crypto::Ed25519KeyPair& identity;
  crypto::RandomSource& random;
  // Empty when whoever answers is acceptable; otherwise accept_remote demands this id.
  std::optional<PeerId> expected_peer;
  // Generated anew in the constructor for each handshake; the identity key vouches for it through
  // make_payload.
  crypto::X25519KeyPair static_key;
  // Set when this side writes its first message. The read steps that dereference it come later in
  // the turn order.
  std::optional<crypto::X25519KeyPair> ephemeral;
  crypto::X25519PublicKey remote_ephemeral{};
  crypto::X25519PublicKey remote_static{};
  // Filled by accept_remote once the signature and the expected id have passed, so a value here
  // means a verified peer.
  std::optional<PeerId> remote_peer;
  SymmetricState symmetric;
  int message = 0;  // messages done: 0 to 3
  bool failed = false;

  State(Role r, const crypto::Ed25519KeyPair& id, crypto::RandomSource& rnd, std::optional<PeerId> expected)
      : role(r),
        identity(id),
        random(rnd),
        expected_peer(std::move(expected)),
        static_key(crypto::X25519KeyPair::generate(rnd)) {}

  // Each side pairs its own private key with the other's public key and gets the same secret. In
  // the second message the writer calls this with its static key and the remote ephemeral, while
  // the reader uses its ephemeral and the remote static. If the agreement fails, no key is mixed.
  std::expected<void, Error> mix_dh(const crypto::X25519KeyPair& ours,
                                    const crypto::X25519PublicKey& theirs) {
    const auto shared = ours.agree(theirs);
    if (!shared) return std::unexpected(handshake_error(std::string(crypto::to_string(shared.error()))));
    symmetric.mix_key(shared->bytes());
    return {};
  }

  // Must run after remote_static has been read, because the signature is checked against it.
  std::expected<void, Error> accept_remote(std::span<const std::uint8_t> payload) {
    auto peer = verify_payload(payload, remote_static);
    if (!peer) return std::unexpected(peer.error());
    if (expected_peer && *expected_peer != *peer) {
      return std::unexpected(Error{ErrorKind::PeerMismatch, "se esperaba " + expected_peer->to_string() +
                                                                ", respondió " + peer->to_string()});
    }
    remote_peer = std::move(*peer);
    return {};
  }

  void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

  // -> e
  std::expected<Bytes, Error> write_first() {
    ephemeral = crypto::X25519KeyPair::generate(random);
    Bytes out(ephemeral->public_key().begin(), ephemeral->public_key().end());
    symmetric.mix_hash(ephemeral->public_key());
    // There is no cipher yet, so this yields no bytes and the message is just the 32-byte key. The
    // call still mixes an empty string into the hash, matching the decrypt_and_hash in read_first.
    auto payload = symmetric.encrypt_and_hash({});
    if (!payload) return std::unexpected(payload.error());
    append(out, *payload);
    return out;
  }

  std::expected<void, Error> read_first(std::span<const std::uint8_t> m) {
    // A message of exactly 32 bytes is valid and carries an empty payload.
    if (m.size() < KEY) return std::unexpected(handshake_error("primer mensaje demasiado corto"));
    std::copy_n(m.begin(), KEY, remote_ephemeral.begin());
    symmetric.mix_hash(remote_ephemeral);
    // Any payload here is unauthenticated; it is hashed and otherwise ignored.
    if (auto p = symmetric.decrypt_and_hash(m.subspan(KEY)); !p) return std::unexpected(p.error());
    return {};
  }

  // <- e, ee, s, es
  std::expected<Bytes, Error> write_second() {
    ephemeral = crypto::X25519KeyPair::generate(random);
    Bytes out(ephemeral->public_key().begin(), ephemeral->public_key().end());
    symmetric.mix_hash(ephemeral->public_key());
    // This first shared secret creates the cipher, so the static key that follows is sent
    // encrypted.
    if (auto ok = mix_dh(*ephemeral, remote_ephemeral); !ok) return std::unexpected(ok.error());
    auto s = symmetric.encrypt_and_hash(static_key.public_key());
    if (!s) return std::unexpected(s.error());
    append(out, *s);
    // Changes the key again before the payload, which can then be opened only with a key that
    // depends on this side's static key.
    if (auto ok = mix_dh(static_key, remote_ephemeral); !ok) return std::unexpected(ok.error());
    auto payload = symmetric.encrypt_and_hash(make_payload(identity, static_key.public_key()));
    if (!payload) return std::unexpected(payload.error());
    append(out, *payload);
    return out;
  }

  std::expected<void, Error> read_second(std::span<const std::uint8_t> m) {
    // The least possible size is 32 + 32 + 16 + 16 = 96 bytes: the ephemeral key, the static key
    // with its tag, and the tag of an empty payload.
    if (m.size() < KEY + KEY + TAG_BYTES + TAG_BYTES)
      return std::unexpected(handshake_error("segundo mensaje demasiado corto"));
    std::copy_n(m.begin(), KEY, remote_ephemeral.begin());
    symmetric.mix_hash(remote_ephemeral);
    if (auto ok = mix_dh(*ephemeral, remote_ephemeral); !ok) return std::unexpected(ok.error());
    auto s = symmetric.decrypt_and_hash(m.subspan(KEY, KEY + TAG_BYTES));
    if (!s) return std::unexpected(s.error());
    std::copy(s->begin(), s->end(), remote_static.begin());
    // Mirrors the second mix_dh of write_second. It has to come between the static key and the
    // payload, as the two parts are sealed under different keys.
    if (auto ok = mix_dh(*ephemeral, remote_static); !ok) return std::unexpected(ok.error());
    auto payload = symmetric.decrypt_and_hash(m.subspan(KEY + KEY + TAG_BYTES));
    if (!payload) return std::unexpected(payload.error());
    return accept_remote(*payload);
  }

  // -> s, se
  std::expected<Bytes, Error> write_third() {
    // Sealed under the key left by read_second, so this message has no clear part.
    auto out = symmetric.encrypt_and_hash(static_key.public_key());
    if (!out) return std::unexpected(out.error());
    if (auto ok = mix_dh(static_key, remote_ephemeral); !ok) return std::unexpected(ok.error());
    auto payload = symmetric.encrypt_and_hash(make_payload(identity, static_key.public_key()));
    if (!payload) return std::unexpected(payload.error());
    append(*out, *payload);
    return out;
  }

  std::expected<void, Error> read_third(std::span<const std::uint8_t> m) {
    // At least 32 + 16 + 16 = 64 bytes: the sealed static key and the tag of an empty payload.
    if (m.size() < KEY + TAG_BYTES + TAG_BYTES)
      return std::unexpected(handshake_error("tercer mensaje demasiado corto"));
    auto s = symmetric.decrypt_and_hash(m.first(KEY + TAG_BYTES));
    if (!s) return std::unexpected(s.error());
    std::copy(s->begin(), s->end(), remote_static.begin());
    if (auto ok = mix_dh(*ephemeral, remote_static); !ok) return std::unexpected(ok.error());
    auto payload = symmetric.decrypt_and_hash(m.subspan(KEY + TAG_BYTES));
    if (!payload) return std::unexpected(payload.error());
    return accept_remote(*payload);
  }
};

Handshake::Handshake(Role role, const crypto::Ed25519KeyPair& identity, crypto::RandomSource& random,
                     std::optional<PeerId> expected_peer)
    : state_(std::make_unique<State>(role, identity, random, std::move(expected_peer))) {}
// Defined here because State is complete in this file, and unique_ptr needs the full type to
// delete it.
Handshake::~Handshake() = default;
Handshake::Handshake(Handshake&&) noexcept = default;
Handshake& Handshake::operator=(Handshake&&) noexcept = default;

// The initiator writes at counts 0 and 2, the responder at 1. For a responder with one message
// done, 1 % 2 == 0 is false and so is `initiator`; they are equal, so it writes. The answer does
// not reflect a failure, which is why write_message tests `failed` itself.
bool Handshake::writes_next() const {
  const bool initiator = state_->role == Role::Initiator;
  return !finished() && ((state_->message % 2 == 0) == initiator);
}

bool Handshake::finished() const {
  return state_->message == 3 && !state_->failed;
}

std::expected<std::vector<std::uint8_t>, Error> Handshake::write_message() {
  if (state_->failed || !writes_next()) detail::fail("Noise handshake message written out of turn");
  std::expected<Bytes, Error> out = state_->message == 0   ? state_->write_first()
                                    : state_->message == 1 ? state_->write_second()
                                                           : state_->write_third();
  if (!out) {
    // The hash and keys may have advanced halfway, so the step cannot be repeated; from here the
    // handshake is over.
    state_->failed = true;
    return out;
  }
  ++state_->message;
  return out;
}

std::expected<void, Error> Handshake::read_message(std::span<const std::uint8_t> message) {
  // Once finished, writes_next() is false for both roles, so finished() must be tested too or a
  // fourth message would reach read_third.
  if (state_->failed || writes_next() || finished()) detail::fail("Noise handshake message read out of turn");
  std::expected<void, Error> ok = state_->message == 0   ? state_->read_first(message)
                                  : state_->message == 1 ? state_->read_second(message)
                                                         : state_->read_third(message);
  if (!ok) {
    state_->failed = true;
    return ok;
  }
  ++state_->message;
  return ok;
}

// Callable on an rvalue because it moves the peer id out of the state; take the result once.
HandshakeResult Handshake::result() && {
  if (!finished() || !state_->remote_peer) detail::fail("Noise handshake result taken before the end");
  auto [initiator_to_responder, responder_to_initiator] = state_->symmetric.split();
  if (state_->role == Role::Initiator) {
    return HandshakeResult{std::move(*state_->remote_peer), std::move(initiator_to_responder),
                           std::move(responder_to_initiator)};
  }
  // The ciphers are swapped for the responder, so on either side the one for outgoing messages
  // comes first.
  return HandshakeResult{std::move(*state_->remote_peer), std::move(responder_to_initiator),
                         std::move(initiator_to_responder)};
}

}  // namespace libp2p::noise
