#include "vormo_share/bundle.hpp"

#include <algorithm>
#include <unordered_set>

#include "crypto/blake3.hpp"
#include "crypto/hex.hpp"
#include "unicode/unicode.hpp"
#include "vormo_core/note.hpp"
#include "vormo_core/note_store.hpp"

namespace vormo_share {

using fesky_core::identity::Keypair;

std::string_view to_string(ShareError error) {
  switch (error) {
    case ShareError::Serializacion:
      return "no se pudo (de)serializar el sobre";
    case ShareError::FirmaInvalida:
      return "la firma no corresponde al contenido y la clave del autor";
  }
  return "error de sobre desconocido";
}

std::string_view debug_name(ShareError error) {
  switch (error) {
    case ShareError::Serializacion:
      return "Serializacion";
    case ShareError::FirmaInvalida:
      return "FirmaInvalida";
  }
  return "?";
}

SharedNote SharedNote::from_note(const vormo_core::note::Note& note) {
  return SharedNote{note.title, note.body, note.tags};
}

// The compact encoding of these records cannot fail; the expected results keep
// the envelope's contract for callers.
std::expected<crypto::Hash, ShareError> Bundle::content_hash() const {
  return crypto::blake3(compact::encode_compact(*this));
}

crypto::Hash SignedBundle::bundle_hash() const {
  if (!encoded_.empty() && compact::encodes_as(bundle, encoded_)) return crypto::blake3(encoded_);
  return crypto::blake3(compact::encode_compact(bundle));
}

std::expected<crypto::Hash, ShareError> SignedBundle::content_address() const {
  return bundle_hash();
}

std::expected<Bytes, ShareError> SignedBundle::to_bytes() const {
  return compact::encode_compact(*this);
}

std::expected<SignedBundle, ShareError> SignedBundle::from_bytes(std::span<const std::uint8_t> bytes) {
  compact::Reader r(bytes);
  SignedBundle envelope;
  r.read(envelope.bundle);
  const std::size_t bundle_size = r.position();
  const bool shortest = r.all_shortest();
  r.read(envelope.signature);
  if (!r.ok()) return std::unexpected(ShareError::Serializacion);
  // Bytes in the shortest form are the encoding of what was read.
  if (shortest) envelope.encoded_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bundle_size));
  return envelope;
}

std::expected<SignedBundle, ShareError> seal(const Keypair& key, std::vector<SharedNote> notes,
                                             std::uint64_t time) {
  SignedBundle envelope;
  envelope.bundle = Bundle{key.public_key(), time, std::move(notes)};
  // Encoded once: hashed now, kept for opening.
  envelope.encoded_ = compact::encode_compact(envelope.bundle);
  envelope.signature = key.sign(crypto::blake3(envelope.encoded_).bytes);
  return envelope;
}

std::expected<OpenedBundle, ShareError> open(const SignedBundle& envelope) {
  // Hashed from the decoded values: bytes written in a longer form than
  // necessary re-encode differently and no longer match the signature.
  const auto hash = envelope.content_address();
  if (!hash) return std::unexpected(hash.error());
  if (!fesky_core::identity::verify_signature(envelope.bundle.author, hash->bytes, envelope.signature)) {
    return std::unexpected(ShareError::FirmaInvalida);
  }
  return OpenedBundle(envelope.bundle);
}

namespace {

constexpr std::string_view AUTHOR_TAG_PREFIX = "de:";

// A note's tags as the signer may give them: an author tag ("de:…") names who
// wrote the note, and only the signer's is vouched for, so the others are
// dropped; the signer's is kept, or added when missing.
std::vector<std::string> signed_tags(const std::vector<std::string>& tags, const std::string& author_tag) {
  std::vector<std::string> kept;
  kept.reserve(tags.size() + 1);
  for (const auto& tag : tags) {
    if (!tag.starts_with(AUTHOR_TAG_PREFIX) || tag == author_tag) kept.push_back(tag);
  }
  if (std::find(kept.begin(), kept.end(), author_tag) == kept.end()) kept.push_back(author_tag);
  return kept;
}

// Whether `text` has at most `limit` code points; stops counting past it.
bool at_most_chars(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return true;
  std::size_t chars = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars > limit) return false;
  }
  return true;
}

}  // namespace

bool within(const SharedNote& note, const ImportLimits& limits) {
  if (!at_most_chars(note.title, limits.title_chars) || note.body.size() > limits.body_bytes ||
      note.tags.size() > limits.tags) {
    return false;
  }
  return std::all_of(note.tags.begin(), note.tags.end(),
                     [&](const std::string& tag) { return at_most_chars(tag, limits.tag_chars); });
}

ImportResult import_into(vormo_core::store::NoteStore& store, const OpenedBundle& opened, std::uint64_t now,
                         const ImportLimits& limits) {
  std::unordered_set<std::string> known;
  for (const auto& [id, note] : store.notes()) known.insert(unicode::to_lower(note.title));
  const std::string author_tag = tag_de(opened->author);

  ImportResult result;
  for (const SharedNote& shared : opened->notes) {
    if (!within(shared, limits)) {
      ++result.too_big;
      continue;
    }
    std::string key = unicode::to_lower(shared.title);
    if (!shared.title.empty() && known.contains(key)) {
      ++result.skipped;
      continue;
    }
    std::vector<std::string> tags = signed_tags(shared.tags, author_tag);
    // Nothing only when the store has used up every id; the note is then not added.
    const auto id = store.create(shared.title, shared.body, std::move(tags), now);
    if (!id) continue;
    known.insert(std::move(key));
    result.created.push_back(*id);
  }
  return result;
}

std::string hex8(std::span<const std::uint8_t, 32> bytes) {
  return crypto::to_hex(bytes.first<4>());
}

std::string tag_de(const PublicKey& author) {
  return std::string(AUTHOR_TAG_PREFIX) + hex8(author);
}

}  // namespace vormo_share
