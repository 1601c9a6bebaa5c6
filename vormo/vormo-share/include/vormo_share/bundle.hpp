#pragma once
// The signed notebook envelope ("sobre"): shared notes, the author's public key
// and a time, signed by the author. The same bytes are the bundle file, the
// TCP frame body and the peer-to-peer frame body; they carry no magic or
// version, the channel says what they are.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "fesky_core/identity.hpp"

namespace vormo_core::note {
struct Note;
}
namespace vormo_core::store {
class NoteStore;
}

namespace vormo_share {

using Bytes = std::vector<std::uint8_t>;
using PublicKey = fesky_core::identity::PublicKey;
using Signature = fesky_core::identity::Signature;

enum class ShareError : std::uint8_t {
  Serializacion,
  FirmaInvalida,
};

// "no se pudo (de)serializar el sobre" or "la firma no corresponde al contenido y la clave del autor".
std::string_view to_string(ShareError error);
// The bare variant name, "Serializacion" or "FirmaInvalida", for messages that quote the error.
std::string_view debug_name(ShareError error);

// One note as it travels: nothing of it but its texts.
struct SharedNote {
  std::string title;
  std::string body;
  std::vector<std::string> tags;

  static SharedNote from_note(const vormo_core::note::Note& note);

  friend bool operator==(const SharedNote&, const SharedNote&) = default;
  COMPACT_FIELDS(title, body, tags)
};

// The unsigned notebook.
struct Bundle {
  PublicKey author{};      // the signer's Ed25519 public key
  std::uint64_t time = 0;  // Unix seconds, as passed to `seal`
  std::vector<SharedNote> notes;

  // BLAKE3 of the bundle's encoding: what the signature covers.
  std::expected<crypto::Hash, ShareError> content_hash() const;

  friend bool operator==(const Bundle&, const Bundle&) = default;
  COMPACT_FIELDS(author, time, notes)
};

struct SignedBundle {
  Bundle bundle;
  Signature signature{};

  // The bundle's content hash; the signature takes no part, so two envelopes
  // of one bundle share their address.
  std::expected<crypto::Hash, ShareError> content_address() const;
  std::expected<Bytes, ShareError> to_bytes() const;
  // Bytes after the signature are ignored; every other problem is Serializacion.
  static std::expected<SignedBundle, ShareError> from_bytes(std::span<const std::uint8_t> bytes);

  // The bundle and the signature; the kept bytes take no part.
  friend bool operator==(const SignedBundle& a, const SignedBundle& b) {
    return a.bundle == b.bundle && a.signature == b.signature;
  }
  COMPACT_FIELDS(bundle, signature)

 private:
  friend std::expected<SignedBundle, ShareError> seal(const fesky_core::identity::Keypair& key,
                                                      std::vector<SharedNote> notes, std::uint64_t time);
  // BLAKE3 of the bundle's encoding, hashed from the kept bytes while the
  // bundle still encodes to them, re-encoded otherwise.
  crypto::Hash bundle_hash() const;

  // The bundle's bytes as sealed, or as received when every varint in them
  // was in its shortest form; empty otherwise. `bundle` may have changed
  // since, which `bundle_hash` checks.
  Bytes encoded_;
};

// Signs the bundle (the keypair's public key, `notes` in order, `time`): the
// signature is over the 32-byte content hash, not over the encoding itself.
std::expected<SignedBundle, ShareError> seal(const fesky_core::identity::Keypair& key,
                                             std::vector<SharedNote> notes, std::uint64_t time);

// A bundle whose signature was checked: only `open` makes one. It points into
// the envelope it came from, which must outlive it.
class OpenedBundle {
 public:
  const Bundle& bundle() const { return *bundle_; }
  const Bundle* operator->() const { return bundle_; }

 private:
  friend std::expected<OpenedBundle, ShareError> open(const SignedBundle& envelope);
  explicit OpenedBundle(const Bundle& bundle) : bundle_(&bundle) {}
  const Bundle* bundle_;
};

// Hashes the bundle's encoding and checks the signature with `author` as the
// key: a key that is not a valid public key, or a signature that does not
// match, is FirmaInvalida. The hash is of the decoded values: an envelope
// received with a varint longer than needed is re-encoded, and fails. Nothing
// is copied.
std::expected<OpenedBundle, ShareError> open(const SignedBundle& envelope);

// Sizes past any capture or editor of the notebook: a shared note beyond one
// of them is not imported (a signature vouches for who sent it, not for what
// it costs to keep and show). Shared notes carry no drawing.
struct ImportLimits {
  std::size_t title_chars = 1'000;    // code points
  std::size_t body_bytes = 1u << 20;  // 1 MiB
  std::size_t tags = 64;
  std::size_t tag_chars = 1'000;  // code points, each
};

// Whether the note is within every limit. Text is counted by code points as
// UTF-8 leading bytes; bytes that are not UTF-8 count one each.
bool within(const SharedNote& note, const ImportLimits& limits = {});

struct ImportResult {
  std::vector<std::uint64_t> created;  // ids of the new notes, in envelope order
  std::size_t skipped = 0;  // notes whose title the store (or an earlier note of the envelope) already had
  std::size_t too_big = 0;  // notes past `limits`, not added
};

// Adds the notes within `limits` whose title, fully lower-cased, is new to the
// store; notes with an empty title are always added. Each new note gets the
// author's tag (`tag_de`) unless it already carries it, and `now` as its
// times. Other "de:" tags are dropped: the signature vouches for no author but
// the signer.
ImportResult import_into(vormo_core::store::NoteStore& store, const OpenedBundle& opened, std::uint64_t now,
                         const ImportLimits& limits = {});

// The first 4 bytes as 8 lowercase hex digits.
std::string hex8(std::span<const std::uint8_t, 32> bytes);
// "de:" followed by hex8 of the author key.
std::string tag_de(const PublicKey& author);

}  // namespace vormo_share
