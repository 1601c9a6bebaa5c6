/*
 * Tests the digests of lent axes and the pins that loans keep of borrowed entries and axes. The
 * helpers build bodies, axes and library catalogues; the cases then pin the current keys into
 * loans, change the content and check which pins are reported as expired. Entry pins and axis pins
 * live in the same map of a loan, so several cases check how the two kinds affect each other and
 * in which order they must be written.
 */
#include "dravo_biblioteca/ejes.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace dravo_biblioteca;
using dravo_cuerpo::Rol;
using dravo_dimension::eje::Eje;
using dravo_dimension::eje::Plano;
using fixture::Doc;

// The id of a new body of plain one-section prose with these atoms (none: an
// atom the document lacks).
crypto::Uuid prose(Doc& doc, std::vector<std::optional<std::string>> texts) {
  doc.add_body(Rol::Base, {{std::nullopt, std::move(texts)}});
  return doc.bodies.back().id;
}

Eje axis(std::string name, Rol rol, std::vector<std::vector<crypto::Uuid>> planes) {
  Eje eje;
  // The id comes from the name's length in bytes: "vacío" gives 6 and "índice" 7, since the
  // accented letters take two bytes each. Names of equal length share an id.
  eje.id.bytes[0] = static_cast<std::uint8_t>(name.size());
  eje.nombre = std::move(name);
  eje.rol = rol;
  for (auto& lienzos : planes) eje.planos.push_back(Plano{{}, "plano", std::move(lienzos), std::nullopt});
  return eje;
}

crypto::Hash key(std::uint8_t b) {
  crypto::Hash h;
  h.bytes.fill(b);
  return h;
}

TEST(Ejes, TheAxisKeyIsTheDigestOfRoleAndTextsWithTheirMarks) {
  Doc doc;
  const auto a = prose(doc, {"uno", std::nullopt, "dos"});
  const auto b = prose(doc, {"tres"});
  const crypto::Uuid nowhere{};
  // The first axis lists only an unknown body and an empty plane. The second adds the edge cases
  // of the key: an unknown body between two known ones, an empty plane and a body listed twice.
  const std::vector<Eje> ejes = {
      axis("vacío", Rol::Catalogo, {{nowhere}, {}}),
      axis("índice", Rol::Catalogo, {{a, nowhere, b}, {}, {a}}),
  };
  const auto lent = ejes::prestar_ejes("lib", ejes, doc.bodies, doc.atoms);

  // An axis listing no body of the document is not lent.
  ASSERT_EQ(lent.size(), 1u);
  const auto& e = lent[0];
  EXPECT_EQ(e.biblioteca, "lib");
  EXPECT_EQ(e.eje, ejes[1]);
  EXPECT_EQ(e.nombre_fijado(), "eje:índice");
  ASSERT_EQ(e.cuerpos.size(), 3u);  // a listed twice is copied twice
  EXPECT_EQ(e.cuerpos[0].id, a);
  EXPECT_EQ(e.cuerpos[1].id, b);
  EXPECT_EQ(e.cuerpos[2].id, a);
  EXPECT_EQ(e.textos.size(), 3u);  // the missing atom has no text

  std::vector<std::uint8_t> input = fixture::tag();
  fixture::append(input, "catálogo");
  // The two zeros in a row are the end of "uno" and the missing atom, which adds its mark but no
  // text; 0x01 closes the body.
  const std::vector<std::uint8_t> marks_a = {'u', 'n', 'o', 0x00, 0x00, 'd', 'o', 's', 0x00, 0x01};
  input.insert(input.end(), marks_a.begin(), marks_a.end());
  fixture::append(input, "tres");
  // The unknown body between a and b has left no bytes.
  input.insert(input.end(), {0x00, 0x01, 0x02, 0x02});  // b, then the first plane; the empty plane
  input.insert(input.end(), marks_a.begin(), marks_a.end());
  input.push_back(0x02);
  EXPECT_EQ(e.clave.to_hex(), fixture::b3sum(input));

  // The role and every listed atom's text are covered.
  auto other_role = ejes;
  other_role[1].rol = Rol::Indice;
  // The edited axis is at index 1 of the input but at 0 of the result, because the first one is
  // not lent.
  EXPECT_NE(ejes::prestar_ejes("lib", other_role, doc.bodies, doc.atoms)[0].clave, e.clave);
  Doc edited = doc;
  edited.atoms.at(doc.bodies[1].atomos[0]).text = dravo_core::SharedText("TRES");
  EXPECT_NE(ejes::prestar_ejes("lib", ejes, edited.bodies, edited.atoms)[0].clave, e.clave);
}

// A library catalogue of these entries, borrowed through each loan in turn.
Catalogo borrowing(const std::vector<std::pair<std::string, Catalogo>>& libraries) {
  return Catalogo::con_prestados({}, {}, libraries);
}

Catalogo library(const std::vector<std::pair<std::string, std::string>>& entries) {
  Doc doc;
  doc.add_entries(entries);
  return doc.catalogue();
}

TEST(Fijar, PinsExactlyTheEntriesBorrowedThroughEachLoan) {
  // Once qualified, the entry y/foo becomes x/y/foo, which reads like an entry foo of the loan
  // x/y. Pins must therefore follow the library recorded in each entry and not the prefix of its
  // name.
  const auto x = library({{"a", "de x"}, {"y/foo", "de x, con barra"}});
  const auto xy = library({{"b", "de x/y"}});
  const auto catalogo = borrowing({{"x", x}, {"x/y", xy}});
  EXPECT_EQ(x.fijado(), (std::map<std::string, crypto::Hash>{{"a", x.entradas.at("a").clave},
                                                             {"y/foo", x.entradas.at("y/foo").clave}}));

  std::vector<Prestamo> loans = {{"x", "x.dravo", std::nullopt, {{"viejo", key(1)}, {"eje:e", key(2)}}},
                                 {"x/y", "xy.dravo", std::nullopt, {}},
                                 {"z", "z.dravo", std::nullopt, {{"a", key(3)}}}};
  // Pinning entries replaces a loan's whole map: the old pin and the axis pin of x disappear, and
  // z, which lends nothing here, ends up empty.
  catalogo.fijar(loans);
  EXPECT_EQ(loans[0].fijados, x.fijado());
  EXPECT_EQ(loans[1].fijados, xy.fijado());
  EXPECT_TRUE(loans[2].fijados.empty());
  EXPECT_TRUE(catalogo.caducarian(loans).empty());
}

TEST(Fijar, EntryAndAxisPinsTogetherOnlyInThatOrder) {
  Doc doc;
  const auto body = prose(doc, {"texto"});
  const auto lent =
      ejes::prestar_ejes("lib", std::vector{axis("e", Rol::Base, {{body}})}, doc.bodies, doc.atoms);
  const auto catalogo = borrowing({{"lib", library({{"a", "hoja"}})}});

  std::vector<Prestamo> loans = {{"lib", "lib.dravo", std::nullopt, {}}};
  catalogo.fijar(loans);
  ejes::fijar_ejes(lent, loans);
  EXPECT_EQ(loans[0].fijados, (std::map<std::string, crypto::Hash>{{"a", catalogo.entradas.at("lib/a").clave},
                                                                   {"eje:e", lent[0].clave}}));
  // Axis expiry looks only at names with the axis prefix, so the pin of entry a does not disturb
  // it.
  EXPECT_TRUE(ejes::caducarian_ejes(lent, loans).empty());
  // Entry expiry checks every pin: the axis pin names no entry.
  EXPECT_EQ(catalogo.caducarian(loans),
            (std::vector<Caducidad>{{"lib", "eje:e", lent[0].clave, std::nullopt}}));

  // In the reverse order the entry pins wipe out the axis pin just written.
  ejes::fijar_ejes(lent, loans);
  catalogo.fijar(loans);
  EXPECT_EQ(loans[0].fijados,
            (std::map<std::string, crypto::Hash>{{"a", catalogo.entradas.at("lib/a").clave}}));
}

TEST(Caducarian, EditedDeletedAndUnchangedEntries) {
  const auto before = borrowing({{"lib", library({{"editada", "v1"}, {"borrada", "x"}, {"igual", "y"}})}});
  std::vector<Prestamo> loans = {{"lib", "lib.dravo", std::nullopt, {}}};
  before.fijar(loans);

  const auto after = borrowing({{"lib", library({{"editada", "v2"}, {"igual", "y"}})}});
  // Expired pins come in name order. The deleted entry has no current key, the edited one shows
  // both, and the unchanged one is left out.
  EXPECT_EQ(
      after.caducarian(loans),
      (std::vector<Caducidad>{
          {"lib", "borrada", before.entradas.at("lib/borrada").clave, std::nullopt},
          {"lib", "editada", before.entradas.at("lib/editada").clave, after.entradas.at("lib/editada").clave},
      }));
  // An own entry of the qualified name is not what the loan borrowed.
  Doc own;
  own.add_entries({{"lib/borrada", "propia"}});
  const auto replaced = own.catalogue();
  // All three pins expire, because this catalogue borrows nothing; the first is borrada, whose own
  // namesake does not count.
  EXPECT_EQ(replaced.caducarian(loans).size(), 3u);
  EXPECT_FALSE(replaced.caducarian(loans)[0].actual);
}

TEST(Caducarian, AxesOfOneNameCompareWithThePinnedOne) {
  Doc first, second;
  const std::vector<Eje> one = {axis("e", Rol::Base, {{prose(first, {"primero"})}})};
  const std::vector<Eje> two = {axis("e", Rol::Base, {{prose(second, {"segundo"})}})};
  auto lent = ejes::prestar_ejes("lib", one, first.bodies, first.atoms);
  const auto more = ejes::prestar_ejes("lib", two, second.bodies, second.atoms);
  lent.insert(lent.end(), more.begin(), more.end());
  // The checks below tell the two axes apart by key, so they would prove nothing if the keys were
  // equal.
  ASSERT_NE(lent[0].clave, lent[1].clave);

  std::vector<Prestamo> loans = {{"lib", "lib.dravo", std::nullopt, {{"entrada", key(7)}}}};
  ejes::fijar_ejes(lent, loans);
  // Both axes write the same pin name and the later one overwrites the earlier.
  EXPECT_EQ(loans[0].fijados.at("eje:e"), lent[1].clave);
  EXPECT_TRUE(ejes::caducarian_ejes(lent, loans).empty());  // the entry pin is ignored

  // With only the first axis left, the pin still holds the key of the second, so it expires and
  // the first one's key is given as current.
  const std::vector<ejes::EjePrestado> changed = {lent[0]};
  EXPECT_EQ(ejes::caducarian_ejes(changed, loans),
            (std::vector<Caducidad>{{"lib", "eje:e", lent[1].clave, lent[0].clave}}));
  EXPECT_EQ(ejes::caducarian_ejes({}, loans),
            (std::vector<Caducidad>{{"lib", "eje:e", lent[1].clave, std::nullopt}}));
  // Another loan's axis of that name is not this one's.
  auto elsewhere = changed;
  // Only the library changes; the name still matches, so the loan's pin finds no current axis.
  elsewhere[0].biblioteca = "otra";
  EXPECT_FALSE(ejes::caducarian_ejes(elsewhere, loans).at(0).actual);
}

}  // namespace
