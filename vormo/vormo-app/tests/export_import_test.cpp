// The bundle file: exporting the notes shown, importing them into another
// notebook, and the files and texts either leaves behind when it fails.

#include "vormo_app/export_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "crypto/hex.hpp"
#include "notebook.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/importing.hpp"
#include "vormo_app/notes_file.hpp"

namespace {

using namespace vormo_test;
using fesky_core::identity::Keypair;
using vormo_app::modelo::Msg;
using vormo_share::SignedBundle;
namespace msg = vormo_app::modelo::msg;
namespace sharing = vormo_app::sharing;

// A fixed time makes the sealed bytes predictable: the export test expects these seconds as the
// five varint bytes 80 e2 cf aa 06, seven bits to a byte with the lowest first.
constexpr std::uint64_t SEALED_AT = 1'700'000'000;

// RFC 8032, test 1: its public key starts d75a9801.
Keypair rfc_key() {
  std::array<std::uint8_t, 32> seed{};
  crypto::from_hex_into("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", seed);
  return Keypair::from_seed(seed);
}

env::FakeClock clock_at(std::uint64_t secs) {
  return env::FakeClock(std::chrono::system_clock::time_point{std::chrono::seconds{secs}});
}

// Export writes this path and import reads it, so a test hands a bundle from one to the other by
// leaving the file here.
fs::path bundle_in(const DataHome& home) {
  return home.folder() / "compartido.vormo";
}

// A notebook that can sign, with three tagged notes.
struct Signer : Notebook {
  // The notes enter the order as Café, Té, Pan, and the tests rely on those positions. The tags
  // are set through the store afterwards because note() is given only a title and a body here.
  Signer() {
    model.identity = rfc_key();
    struct Seed {
      const char *title, *body, *tag;
    };
    for (const Seed& seed : {Seed{"Café", "con leche", "bebida"}, Seed{"Té", "verde", "mañana"},
                             Seed{"Pan", "de ayer", "horno"}}) {
      const auto id = note(seed.title, seed.body);
      model.store.get_mut(id)->tags = {seed.tag};
    }
  }
};

// What should survive a trip through the bundle. Ids are left out because the importing notebook
// has its own; the tags compare in order, so an added tag has to come last.
struct Texts {
  std::string title, body;
  std::vector<std::string> tags;
  bool operator==(const Texts&) const = default;
};

// Follows the model's order rather than the store's own, so comparing two results also checks the
// sequence. Each id in the order must have a note in the store, since the pointer is used without
// a test.
std::vector<Texts> texts_in_order(const vormo_app::modelo::Model& model) {
  std::vector<Texts> texts;
  for (const auto id : model.order) {
    const auto* note = model.store.get(id);
    texts.push_back({note->title, note->body, note->tags});
  }
  return texts;
}

// The expected bytes are written out by hand instead of being produced by the sealing code, so a
// change of format shows here even if writing and reading still agree with each other.
TEST(Export, TheFileIsTheSealedEnvelopeNamedByItsContentAddress) {
  DataHome home;
  Notebook nb;
  nb.model.identity = rfc_key();
  const auto id = nb.note("a", "b");
  nb.model.store.get_mut(id)->tags = {"t"};
  const auto clock = clock_at(SEALED_AT);
  const std::string status = sharing::export_notebook(nb.model, clock);

  const Bytes bytes = read_file(bundle_in(home));
  // 38 is the 32-byte author key, 5 bytes of time and 1 of note count; 7 is the note itself (2 for
  // the title, 2 for the body, 3 for the tags); 64 is the signature. That makes 109 bytes.
  ASSERT_EQ(bytes.size(), 38u + 7u + 64u);
  const Bytes bundle(bytes.begin(), bytes.end() - 64);
  EXPECT_EQ(crypto::to_hex(bundle),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"  // author key
            "80e2cfaa06"                                                        // time as a varint
            "01"                                                                // one note
            "0161"
            "0162"
            "010174");  // title "a", body "b", tags ["t"]
  // What is signed is the BLAKE3 hash of the bundle, not the bundle bytes, and the signature is
  // not part of what is hashed. The hash comes from an outside tool, so the program's own hashing
  // is checked too.
  const auto signature = rfc_key().sign(crypto::Hash::from_hex(outside_tool::b3sum(bundle))->bytes);
  EXPECT_EQ(Bytes(bytes.end() - 64, bytes.end()), Bytes(signature.begin(), signature.end()));
  EXPECT_EQ(status, "exportadas 1 notas → compartido.vormo · " + outside_tool::b3sum(bundle).substr(0, 8));
  EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"compartido.vormo"});  // no temporary left

  // Sealing is deterministic: the same notes in the same second give the same file.
  EXPECT_EQ(sharing::export_notebook(nb.model, clock), status);
  EXPECT_EQ(read_file(bundle_in(home)), bytes);
}

// The sender's block ends before the receiving folder is set up; only the file's bytes and the
// expected texts are carried across.
TEST(Export, RoundTripIntoAFreshDataFolderAddsTheAuthorTagAndSkipsWhatExists) {
  Bytes exported;
  std::vector<Texts> sent;
  {
    DataHome home;
    Signer nb;
    // The editor's pending edit is written back before sealing.
    vormo_app::estado::select(nb.model, nb.model.order[0]);
    // This changes the input only; the note in the store still says "Café" until the export writes
    // the edit back.
    nb.model.title_input.set_text("Café solo");
    nb.send(msg::Export{});
    EXPECT_EQ(nb.model.status, "exportando…");
    nb.send(msg::Export{});
    EXPECT_EQ(nb.model.status, "ya hay una exportación en curso");
    nb.settle();
    EXPECT_FALSE(nb.sink.nth_of<msg::Exported>(2, std::chrono::seconds{1}));  // one export ran
    // Read after the export has settled, so the title written back from the editor is included.
    sent = texts_in_order(nb.model);
    ASSERT_EQ(sent[0].title, "Café solo");
    exported = read_file(bundle_in(home));
    const auto envelope = SignedBundle::from_bytes(exported);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(nb.model.status, "exportadas 3 notas → compartido.vormo · " +
                                   vormo_share::hex8(envelope->content_address()->bytes));
  }

  DataHome fresh;
  ASSERT_TRUE(vormo_app::estado::vormo_dir());
  write_file(bundle_in(fresh), exported);
  Notebook other;
  other.saving_to(fresh.notes());
  const auto kept = other.note("té", "ya lo tenía");  // same title, other case: skipped
  other.send(msg::Import{});
  EXPECT_EQ(other.model.status, "importando compartido.vormo…");
  other.settle();
  EXPECT_EQ(other.model.status, "importadas 2 · omitidas 1 (ya existían)");

  // Sent were Café solo, Té and Pan. Té is dropped as a duplicate, the other two gain the author
  // tag after their own, and the note already there stays first with its text and tags untouched.
  auto expected = sent;
  expected.erase(expected.begin() + 1);
  for (auto& texts : expected) texts.tags.push_back("de:d75a9801");
  expected.insert(expected.begin(), Texts{"té", "ya lo tenía", {}});
  EXPECT_EQ(texts_in_order(other.model), expected);
  EXPECT_EQ(other.model.order.front(), kept);

  // Both new notes come embedded, and the notebook is saved.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(other.model.field.index()->values(other.model.order[i]),
              other.model.embedder.embed_blocking(vormo_app::estado::embedding_text(
                  *other.model.store.get(other.model.order[i]))));
  }
  const auto saved = vormo_app::estado::load_state(fresh.notes());
  ASSERT_TRUE(std::holds_alternative<vormo_app::estado::PersistedState>(saved));
  EXPECT_EQ(std::get<vormo_app::estado::PersistedState>(saved).order, other.model.order);

  // By now all three titles are present, so the same file adds nothing. The author tag added by
  // the first import does not make those notes count as different.
  other.send_settled(msg::Import{});
  EXPECT_EQ(other.model.status, "importadas 0 · omitidas 3 (ya existían)");
  EXPECT_EQ(other.model.order.size(), 3u);
  EXPECT_EQ(other.model.store.notes().size(), 3u);
}

// The filter is trimmed before it is matched and before it is quoted in the status. Matching
// ignores case for accented letters as well, and looks at titles, bodies and tags.
TEST(Export, OnlyTheNotesTheTrimmedSearchShows) {
  DataHome home;
  Signer nb;
  nb.note("Otra", "sin café");  // a body match
  nb.model.search_input.set_text("  CAFÉ \t");
  EXPECT_TRUE(sharing::export_notebook(nb.model).starts_with(
      "exportadas 2 notas (filtro «CAFÉ») → compartido.vormo · "));
  const auto envelope = SignedBundle::from_bytes(read_file(bundle_in(home)));
  ASSERT_TRUE(envelope);
  ASSERT_EQ(envelope->bundle.notes.size(), 2u);
  EXPECT_EQ(envelope->bundle.notes[0].title, "Café");
  EXPECT_EQ(envelope->bundle.notes[1].title, "Otra");

  nb.model.search_input.set_text("MAÑANA");  // a tag match
  ASSERT_TRUE(sharing::seal_notebook(nb.model, nb.model.search_input.text(), 0));
  EXPECT_EQ(sharing::seal_notebook(nb.model, nb.model.search_input.text(), 0)->notes, 1u);
}

TEST(Export, RefusalsLeaveTheEarlierFileAsItWas) {
  DataHome home;
  Signer nb;
  ASSERT_TRUE(sharing::export_notebook(nb.model).starts_with("exportadas 3 notas"));
  const Bytes earlier = read_file(bundle_in(home));
  // With a fourth note a successful export would produce different bytes, so finding the earlier
  // ones shows that nothing was written.
  nb.note("Cuarta");

  {
    Unwritable folder(home.folder());
    // If the folder could still be written to, the refusal expected next would not be put to the
    // test.
    ASSERT_TRUE(folder.impose());
    EXPECT_EQ(sharing::export_notebook(nb.model), "no se pudo escribir el sobre");
  }
  EXPECT_EQ(read_file(bundle_in(home)), earlier);
  EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"compartido.vormo"});

  nb.model.search_input.set_text("nada coincide");
  EXPECT_EQ(sharing::export_notebook(nb.model), "no hay notas para exportar (¿el filtro no coincide?)");
  // The search that matches nothing is still set, so both reasons to refuse hold here; the missing
  // identity is the one reported.
  nb.model.identity.reset();
  EXPECT_EQ(sharing::export_notebook(nb.model), "sin identidad para firmar");
  EXPECT_EQ(read_file(bundle_in(home)), earlier);

  Notebook empty;
  empty.model.identity = rfc_key();
  EXPECT_EQ(sharing::export_notebook(empty.model), "no hay notas para exportar (¿el filtro no coincide?)");
  EXPECT_EQ(read_file(bundle_in(home)), earlier);
}

// The message is kept in the model to be sent again after the unlock, and until then no file
// appears.
TEST(Export, WithoutAnIdentityTheMessageWaitsForTheUnlock) {
  DataHome home;
  Notebook nb;
  nb.note("a");
  nb.send(msg::Export{});
  EXPECT_TRUE(nb.model.unlock_open);
  EXPECT_EQ(nb.model.after_unlock, Msg{msg::Export{}});
  EXPECT_FALSE(fs::exists(bundle_in(home)));
}

TEST(Import, BadFilesAddNothing) {
  DataHome home;
  Signer author;
  ASSERT_TRUE(sharing::export_notebook(author.model, clock_at(SEALED_AT)).starts_with("exportadas"));
  const Bytes good = read_file(bundle_in(home));
  // Gives the offset of the text's first occurrence. The text must be in the bundle: otherwise the
  // result is the file's size, one past the last valid index.
  const auto at = [&](std::string_view text) {
    auto found = std::search(good.begin(), good.end(), text.begin(), text.end());
    return static_cast<std::size_t>(found - good.begin());
  };
  Bytes flipped = good;
  flipped[at("de ayer")] ^= 0x01;  // "de ayer" becomes "ee ayer": still decodes
  Bytes signature_flipped = good;
  signature_flipped.back() ^= 0x80;

  struct Case {
    const char* what;
    std::optional<Bytes> file;  // none: no file
    std::string status;
  };
  // A file that decodes but does not verify is told apart from one that cannot be decoded; one
  // byte short leaves only 63 for the signature, so it is the second kind. The oversized bundle is
  // properly signed, leaving its note count as the only ground for refusal.
  const Case cases[] = {
      {"one byte of a body", flipped, "firma inválida — sobre rechazado"},
      {"one byte of the signature", signature_flipped, "firma inválida — sobre rechazado"},
      {"truncated", Bytes(good.begin(), good.end() - 1), "sobre ilegible"},
      {"empty", Bytes{}, "sobre ilegible"},
      {"missing", std::nullopt, "no hay compartido.vormo para importar"},
      {"a million notes and one", *vormo_share::seal(rfc_key(), std::vector<vormo_share::SharedNote>(1'000'001),
                                                     SEALED_AT)->to_bytes(),
       "sobre con demasiadas notas (más de 1000000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's file, without which the "missing" case would find one.
    fs::remove(bundle_in(home));
    if (c.file) write_file(bundle_in(home), *c.file);
    Notebook nb;
    nb.note("mía");
    nb.send_settled(msg::Import{});
    EXPECT_EQ(nb.model.status, c.status);
    // A failed import must also clear this flag, or later imports would be refused as already
    // running.
    EXPECT_FALSE(nb.model.importing);
    EXPECT_EQ(nb.model.order.size(), 1u);
    EXPECT_EQ(nb.model.store.notes().size(), 1u);
  }

  // A file of 64 MiB is read (the bytes after the envelope are ignored); one
  // byte more is refused.
  for (const std::size_t size : {vormo_app::sharing::MAX_BUNDLE_BYTES, vormo_app::sharing::MAX_BUNDLE_BYTES + 1}) {
    write_file(bundle_in(home), good);
    // Growing the file pads it with zero bytes after the signature. The limit is inclusive, and
    // the good envelope is rewritten for each size so that only the length differs.
    fs::resize_file(bundle_in(home), size);
    Notebook nb;
    nb.send_settled(msg::Import{});
    EXPECT_EQ(nb.model.status, size == vormo_app::sharing::MAX_BUNDLE_BYTES
                                   ? "importadas 3 · omitidas 0 (ya existían)"
                                   : "sobre demasiado grande (más de 64 MiB)");
  }

  // A folder in the file's place is not read (nor waited on).
  fs::remove(bundle_in(home));
  fs::create_directory(bundle_in(home));
  Notebook nb;
  EXPECT_EQ(sharing::import_notebook(nb.model), "no hay compartido.vormo para importar");
}

// The identity and the notes are in place, so the absent folder is the only thing that can stop
// either operation.
TEST(ExportImport, WithoutADataFolder) {
  env::ScopedEnv nothing{env::FakeEnv{}};
  Signer nb;
  EXPECT_EQ(sharing::export_notebook(nb.model), "sin directorio de datos");
  EXPECT_EQ(sharing::import_notebook(nb.model), "sin directorio de datos");
  EXPECT_EQ(nb.model.order.size(), 3u);
}

}  // namespace
