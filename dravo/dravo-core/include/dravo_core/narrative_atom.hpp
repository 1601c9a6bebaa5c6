#pragma once
// The narrative atom: a paragraph-sized text with a stable identity and the
// SHA-256 of its text. Documents list their atoms; bodies order them by id;
// clippings cut character ranges out of them.
//
// Copying an atom copies every field but shares the text buffer.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_core/shared_text.hpp"

namespace dravo_core {

// Coherence states; every new atom starts Unchecked.
struct Unchecked {
  friend bool operator==(const Unchecked&, const Unchecked&) = default;
};
struct InConflict {
  crypto::Uuid with;  // the other atom
  std::string reason;
  COMPACT_FIELDS(with, reason)
  friend bool operator==(const InConflict&, const InConflict&) = default;
};
// Stored and read; no operation here sets it.
struct Reserved {
  friend bool operator==(const Reserved&, const Reserved&) = default;
};
using CoherenceState = std::variant<Unchecked, InConflict, Reserved>;

// The SHA-256 digest of the bytes (FIPS 180-4, standard byte order).
crypto::Hash sha256(std::span<const std::uint8_t> bytes);
crypto::Hash sha256(std::string_view bytes);

struct NarrativeAtom {
  crypto::Uuid id;
  crypto::Hash hash;  // SHA-256 of `text` at creation; a decoded record may say otherwise
  SharedText text;    // never changed once made
  // Ordered by key bytes, so equal atoms always encode to equal bytes.
  std::map<std::string, float> scores;
  std::vector<crypto::Uuid> depends_on;
  std::string origin;  // the producer's tag ("vormo" for drafted cords)
  CoherenceState coherence;

  // Nil id, empty text and a zero hash: what a decoder fills in.
  NarrativeAtom() = default;
  // A new atom with a fresh random id and the SHA-256 of `text`.
  NarrativeAtom(std::string text, std::string_view origin,
                crypto::RandomSource& random = crypto::system_random());

  // Whether `hash` is still the SHA-256 of `text`.
  bool hash_matches() const;

  friend bool operator==(const NarrativeAtom&, const NarrativeAtom&) = default;
  COMPACT_FIELDS(id, hash, text, scores, depends_on, origin, coherence)
};

// The atom with `id` appended to its dependencies, unless already there.
NarrativeAtom depends_on(NarrativeAtom atom, const crypto::Uuid& id);

}  // namespace dravo_core
