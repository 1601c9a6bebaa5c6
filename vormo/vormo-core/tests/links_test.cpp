/*
 * Pins which link texts are read out of a note body and how a store turns them into note ids. The
 * parse table works on plain strings. The store tests build a small notebook through store_of,
 * whose notes get ids 1, 2, 3 and so on in list order, so the expected id lists depend on the
 * order of each initializer.
 */
#include "vormo_core/links.hpp"

#include <gtest/gtest.h>

#include "vormo_core/note_store.hpp"

namespace {

using vormo_core::links::parse_links;
using vormo_core::store::NoteStore;
using Texts = std::vector<std::string>;
using Ids = std::vector<std::uint64_t>;

TEST(ParseLinks, Table) {
  struct Case {
    std::string text;
    Texts want;
  };
  // Texts are trimmed, wide Unicode spaces included, and a blank one gives no link. Repeats drop
  // by exact bytes, so "A" and "a" both stay. An opening met inside an open link starts over: "[[a
  // [[b]] c]]" gives just "b".
  const Case cases[] = {
      {"[[a", {}},
      {"[[a]]", {"a"}},
      {"[[ ]]", {}},
      {"[[]]", {}},
      {"[[  Idea  ]]", {"Idea"}},
      {"[[\u00A0Idea\u3000]]", {"Idea"}},
      {"[[a]] and [[a]]", {"a"}},
      {"[[A]] [[a]]", {"A", "a"}},
      {"[[a [[b]] c]]", {"b"}},
      {"[[a]", {}},
      {"[[línea\notra]]", {"línea\notra"}},
      {"[[[a]]", {"[a"}},
      {"[[[[a]]", {"[a"}},  // the outer openings are given up one byte at a time
      {"[[a]]]", {"a"}},
      {"[[a]b]] y [[ñ]]", {"a]b", "ñ"}},
      {"ñ[[é]]", {"é"}},
      {"[[\xFF]]", {"\xFF"}},  // ill-formed bytes are kept, never read past
  };
  for (const auto& c : cases) EXPECT_EQ(parse_links(c.text), c.want) << c.text;
}

NoteStore store_of(std::initializer_list<std::pair<const char*, const char*>> notes) {
  NoteStore s;
  for (const auto& [title, body] : notes) s.create(title, body, {}, 1);
  return s;
}

TEST(StoreLinks, ResolveTitleIgnoresAsciiCaseOnly) {
  // Notes 1 and 4 differ in ASCII case alone and answer together; the trailing space keeps note 2
  // apart.
  const NoteStore s = store_of({{"Idea", ""}, {"Idea ", ""}, {"Árbol", ""}, {"idea", ""}});
  EXPECT_EQ(s.resolve_title("idea"), (Ids{1, 4}));
  EXPECT_EQ(s.resolve_title("IDEA"), (Ids{1, 4}));
  EXPECT_EQ(s.resolve_title("Idea "), (Ids{2}));
  EXPECT_TRUE(s.resolve_title("árbol").empty());
}

TEST(StoreLinks, ForwardAndBacklinks) {
  const NoteStore s = store_of({
      {"plan", "mi [[plan]]"},           // 1 links to itself
      {"otro", "[[Plan]] y [[PLAN]]"},  // 2
      {"plan", ""},                      // 3
      {"suelta", "[[nada]]"},            // 4
  });
  // Both spellings in note 2 resolve to the same two "plan" notes, and each id is listed once.
  EXPECT_EQ(s.forward_links(2), (Ids{1, 3}));
  EXPECT_EQ(s.forward_links(1), (Ids{1, 3}));
  EXPECT_TRUE(s.forward_links(4).empty());
  EXPECT_TRUE(s.forward_links(99).empty());

  EXPECT_EQ(s.backlinks(1), (Ids{2}));  // not itself
  EXPECT_EQ(s.backlinks(3), (Ids{1, 2}));
  EXPECT_TRUE(s.backlinks(2).empty());
  EXPECT_TRUE(s.backlinks(99).empty());
}

TEST(StoreLinks, DanglingFirstFormOnce) {
  // "[[a]]" and "[[A]]" both find note 1. "Nada" and "nada" count as one missing title, reported
  // as first written.
  const NoteStore s = store_of({{"a", "[[Nada]] [[a]]"}, {"b", "[[nada]] [[Otra]] [[A]]"}});
  EXPECT_EQ(s.dangling_links(), (Texts{"Nada", "Otra"}));
}

TEST(StoreLinks, OrphansAreNotesNoOtherNoteLinksTo) {
  const NoteStore s = store_of({
      {"uno", "[[uno]] [[DOS]]"},  // links only to itself: still an orphan
      {"dos", ""},
      {"tres", "[[dos]]"},
      {"dos", "[[Tres]]"},
  });
  std::vector<std::uint64_t> got;
  for (const auto* n : s.orphans()) got.push_back(n->id);
  // Both "dos" notes are linked by 1 and 3; "tres" by 4.
  EXPECT_EQ(got, (Ids{1}));

  // Same answer as asking backlinks of every note.
  Ids by_backlinks;
  for (const auto& [id, n] : s.notes()) {
    if (s.backlinks(id).empty()) by_backlinks.push_back(id);
  }
  EXPECT_EQ(got, by_backlinks);
}

}  // namespace
