// The signed notebook envelope as a bundle file, a TCP frame body or a stream
// body delivers it, and its import into a store. Encodings are minimal: an
// envelope that reads re-encodes to at most its own size and reads back equal.
// Its notes, sealed afresh by a known key, open and import as the rules say:
// each note created or skipped, no two created with one title, every created
// note tagged with its author, and a second import creating only untitled notes.

#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>

#include "fesky_core/identity.hpp"
#include "fuzzing/target.hpp"
#include "unicode/unicode.hpp"
#include "vormo_core/note_store.hpp"
#include "vormo_share/bundle.hpp"

namespace {

using fuzzing::check;
using namespace vormo_share;

const fesky_core::identity::Keypair& envelope_sealing_key() {
  static const auto key = [] {
    std::array<std::uint8_t, fesky_core::identity::SEED_BYTES> seed{};
    seed.fill(0x42);
    return fesky_core::identity::Keypair::from_seed(seed);
  }();
  return key;
}

// A store that already holds a note, as an import usually meets one.
vormo_core::store::NoteStore store_with_an_idea() {
  vormo_core::store::NoteStore store;
  (void)store.create("Idea", "", {}, 1);
  return store;
}

void check_envelope_import(const OpenedBundle& opened) {
  auto store = store_with_an_idea();
  const std::size_t before = store.notes().size();
  const auto first = import_into(store, opened, 100);
  const auto& notes = opened->notes;
  check(first.created.size() + first.skipped + first.too_big == notes.size(),
        "each note is created, skipped or too big");
  check(store.notes().size() == before + first.created.size(), "the store gains the created notes");

  const std::string tag = tag_de(opened->author);
  std::unordered_set<std::string> titles;
  for (const auto& [id, note] : store.notes()) {
    if (id == 1) continue;
    check(note.has_tag(tag) && note.created == 100, "a created note is tagged with its author and time");
    const std::string key = unicode::to_lower(note.title);
    check(note.title.empty() || titles.insert(key).second, "no two created notes share a title");
  }
  check(!titles.contains("idea"), "a title the store had is skipped");

  // Untitled notes within the limits are created every time; the rest meet their titles.
  std::size_t untitled = 0;
  for (const std::uint64_t id : first.created) untitled += store.get(id)->title.empty() ? 1 : 0;
  const auto second = import_into(store, opened, 200);
  check(second.too_big == first.too_big, "a second import finds the same notes too big");
  check(second.created.size() == untitled && second.skipped == notes.size() - first.too_big - untitled,
        "a second import creates only untitled notes");
}

}  // namespace

FUZZ_TARGET(envelope) {
  const auto envelope = SignedBundle::from_bytes(fuzzing::as_bytes(data, size));
  if (!envelope) {
    check(envelope.error() == ShareError::Serializacion, "a bad envelope is Serializacion");
    return 0;
  }
  const auto bytes = envelope->to_bytes();
  check(bytes && bytes->size() <= size, "an envelope re-encodes to at most its own size");
  const auto again = SignedBundle::from_bytes(*bytes);
  check(again && *again == *envelope, "an envelope reads back from its encoding");
  check(again->content_address() == envelope->content_address(), "equal envelopes share their address");

  if (const auto opened = open(*envelope)) {
    check(&opened->bundle() == &envelope->bundle, "an opened bundle is the envelope's own");
    check_envelope_import(*opened);
  } else {
    check(opened.error() == ShareError::FirmaInvalida, "an envelope that reads but fails to open is FirmaInvalida");
  }

  auto sealed = seal(envelope_sealing_key(), envelope->bundle.notes, envelope->bundle.time);
  check(sealed.has_value(), "readable notes can be sealed");
  const auto opened = open(*sealed);
  check(opened.has_value(), "a sealed envelope opens");
  check_envelope_import(*opened);
  SignedBundle forged = *sealed;
  forged.signature[size % forged.signature.size()] ^= 1;
  check(!open(forged), "a changed signature does not open");
  return 0;
}
