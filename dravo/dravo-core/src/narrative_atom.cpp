/*
 * Makes atoms with a random id and the digest of their text, rechecks that digest, and adds
 * dependencies without duplicates.
 */
#include "dravo_core/narrative_atom.hpp"

#include <algorithm>

#include "crypto/sha256.hpp"

namespace dravo_core {

crypto::Hash sha256(std::span<const std::uint8_t> bytes) {
  return crypto::sha256(bytes);
}

crypto::Hash sha256(std::string_view bytes) {
  return crypto::sha256(bytes);
}

// Members are initialised in declaration order, `hash` before `text`, so the digest is taken
// before the string is moved away.
NarrativeAtom::NarrativeAtom(std::string text_bytes, std::string_view origin_tag,
                             crypto::RandomSource& random)
    : id(crypto::Uuid::new_v4(random)),
      hash(sha256(text_bytes)),
      text(std::move(text_bytes)),
      origin(origin_tag) {}

bool NarrativeAtom::hash_matches() const {
  return sha256(text.view()) == hash;
}

NarrativeAtom depends_on(NarrativeAtom atom, const crypto::Uuid& id) {
  if (std::find(atom.depends_on.begin(), atom.depends_on.end(), id) == atom.depends_on.end()) {
    atom.depends_on.push_back(id);
  }
  return atom;
}

}  // namespace dravo_core
