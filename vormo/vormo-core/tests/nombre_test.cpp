/*
 * Checks how text is cut into tokens and how a cord name is proposed from a group of notes. The
 * proposal tests pass pointers to notes built by titled, whose words sit in the title and tags
 * alone. The token held by the most list entries wins, a tie goes to the first in byte order, and
 * the winner comes back with its first letter uppercased.
 */
#include "vormo_core/nombre.hpp"

#include <gtest/gtest.h>

namespace {

using vormo_core::nombre::note_tokens;
using vormo_core::nombre::propose_cuerda_name;
using vormo_core::note::Note;
using Texts = std::vector<std::string>;

Note titled(const char* title, Texts tags = {}) {
  Note n;
  n.title = title;
  n.tags = std::move(tags);
  return n;
}

TEST(NoteTokens, Table) {
  struct Case {
    const char* text;
    Texts want;
  };
  // "más" goes while the equally long "año" stays, so it falls to the stopword list and not to its
  // length. "2024" goes as a pure number, but "x2024" is kept.
  const Case cases[] = {
      {"salud-mental", {"salud", "mental"}},
      {"rock&roll", {"rock", "roll"}},
      {"ÁRBOL", {"árbol"}},
      {"año 2024 más", {"año"}},
      {"el de la y", {}},
      {"Para los MAS sobre", {}},
      {"x2024 abc1", {"x2024", "abc1"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(note_tokens(c.text), c.want) << c.text;
}

TEST(ProposeCuerdaName, Table) {
  struct Case {
    const char* what;
    std::vector<Note> notes;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"no notes", {}, std::nullopt},
      {"only stopwords, short words, numbers", {titled("de la 2024", {"los"}), titled("y con")}, std::nullopt},
      {"most notes", {titled("café de la mañana"), titled("otro café")}, "Café"},
      {"notes beat occurrences", {titled("lluvia lluvia sol"), titled("sol")}, "Sol"},
      {"byte order breaks ties", {titled("perro"), titled("gato")}, "Gato"},
      {"tags count", {titled("uno", {"salud-mental"}), titled("dos", {"salud"})}, "Salud"},
      {"full uppercase mapping", {titled("ßtest")}, "SStest"},
      {"accented first letter", {titled("ÁRBOL")}, "Árbol"},
      {"repeat in one note counts one note", {titled("mar mar mar"), titled("sol"), titled("sol")}, "Sol"},
  };
  for (const auto& c : cases) {
    std::vector<const Note*> refs;
    for (const Note& n : c.notes) refs.push_back(&n);
    EXPECT_EQ(propose_cuerda_name(refs), c.want) << c.what;
  }
}

TEST(ProposeCuerdaName, NoteListedTwiceCountsTwice) {
  const Note a = titled("luna");
  const Note b = titled("sol");
  const Note c = titled("sol mar");
  // "luna" twice: two notes; "sol" in b and c: two notes, but "luna" is first in byte order.
  const std::vector<const Note*> refs{&a, &a, &b, &c};
  EXPECT_EQ(propose_cuerda_name(refs), "Luna");
  const std::vector<const Note*> thrice{&a, &a, &a, &b, &c};
  EXPECT_EQ(propose_cuerda_name(thrice), "Luna");
  // With a listed once, "luna" counts 1 against 2 for "sol", so the wins above came from the
  // repeated pointer.
  const std::vector<const Note*> once{&a, &b, &c};
  EXPECT_EQ(propose_cuerda_name(once), "Sol");
}

}  // namespace
