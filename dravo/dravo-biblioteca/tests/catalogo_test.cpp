/*
 * Tests how a catalogue is built from a document's bodies, how entries borrowed from libraries are
 * merged into it, and which keys and problems result. Most cases build a small document with the
 * fixture, take its catalogue and compare texts, names or problems. Expected keys are recomputed
 * by hand from the tag, the text and the mentioned names and keys, then hashed apart from the code
 * under test. The long chain calls the key walk directly on entries made by hand.
 */
#include "dravo_biblioteca/catalogo.hpp"

#include <gtest/gtest.h>

#include <set>

#include "crypto/blake3.hpp"
#include "dravo_biblioteca/clave.hpp"
#include "fixture.hpp"

namespace {

using namespace dravo_biblioteca;
using dravo_cuerpo::Rol;
using fixture::Doc;
using fixture::Section;

std::vector<std::string> texts(const std::vector<Reparo>& reparos) {
  std::vector<std::string> out;
  for (const auto& r : reparos) out.push_back(to_string(r));
  return out;
}

TEST(Catalogo, EntriesAndProblemsOfTheCanvasesInOrder) {
  Doc doc;
  // This body lacks the catalogue role, so its entry must appear in neither the names nor the
  // problems.
  doc.add_body(Rol::Base, {fixture::entry("Ignorada", "no es del catálogo")});
  const auto ids =
      doc.add_body(Rol::Catalogo, {
                                      {"Ficha", {"Datos de @Persona", "segundo"}},
                                      {std::nullopt, {"\n## @Persona\r\n  Vive en @Lugar.\n", "otro"}},
                                      {"  ", {" ## @@  \nresto"}},
                                      {"Ficha", {"repetida"}},
                                      fixture::entry("A", "ver @B"),
                                      fixture::entry("B", "ver @A"),
                                      {std::nullopt, {std::nullopt, "sin primer átomo"}},
                                  });
  const auto catalogo = doc.catalogue();

  // Problems of naming come first, in section order, and those of the key walk follow in name
  // order. The walk starts at A, goes to B and meets A again; later Ficha leads to Persona, whose
  // @Lugar is unknown. Section 2 has a blank label and a first line of only marks, and section 6
  // has no label and lacks its first atom, so its second atom cannot name it.
  EXPECT_EQ(texts(catalogo.reparos),
            (std::vector<std::string>{
                "una sección del catálogo (" + ids[2].to_string() + ") no se llama de ninguna manera",
                "hay dos entradas llamadas «Ficha»",
                "una sección del catálogo (" + ids[6].to_string() + ") no se llama de ninguna manera",
                "«A» entra en un ciclo de referencias",
                "«Persona» nombra a «@Lugar», que no existe",
            }));

  std::vector<std::string> names;
  for (const auto& [name, entrada] : catalogo.entradas) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Ficha", "Persona"}));

  const Entrada& ficha = catalogo.entradas.at("Ficha");
  // Atoms are joined by a blank line, and the first of the two sections called Ficha is the one
  // kept.
  EXPECT_EQ(ficha.texto.str(), "Datos de @Persona\n\nsegundo");
  EXPECT_EQ(ficha.rotulo, "Ficha");
  EXPECT_EQ(ficha.menciones, std::vector<std::string>{"Persona"});
  EXPECT_EQ(ficha.lienzo, doc.bodies[1].id);
  EXPECT_EQ(ficha.seccion, ids[0]);
  EXPECT_FALSE(ficha.biblioteca);
  const Entrada& persona = catalogo.entradas.at("Persona");
  // The heading line gave the name, so it is removed from the text, along with the indentation
  // after it and the final line break.
  EXPECT_EQ(persona.texto.str(), "Vive en @Lugar.\n\notro");
  EXPECT_EQ(persona.rotulo, std::nullopt);
  EXPECT_EQ(persona.seccion, ids[1]);
  // Zero only stands in for a mention that is unknown or closes a cycle; the entries themselves, A
  // and B included, get real digests.
  for (const auto& [name, entrada] : catalogo.entradas) EXPECT_NE(entrada.clave, crypto::Hash{}) << name;
}

TEST(Catalogo, BlankLabelFallsBackToTheFirstLine) {
  Doc doc;
  doc.add_body(Rol::Catalogo, {{" \t", {"  \n  # Título  \ncuerpo"}}, {"Otra", {std::nullopt}}});
  const auto catalogo = doc.catalogue();
  EXPECT_TRUE(catalogo.reparos.empty());
  const Entrada& titulo = catalogo.entradas.at("Título");
  // The label is kept as written even though it was too blank to serve as the name.
  EXPECT_EQ(titulo.rotulo, " \t");
  EXPECT_EQ(titulo.texto.str(), "cuerpo");
  // A labelled entry none of whose atoms the document has: the tag alone.
  EXPECT_EQ(catalogo.entradas.at("Otra").texto.str(), "");
  EXPECT_EQ(catalogo.entradas.at("Otra").clave.to_hex(), fixture::b3sum(fixture::tag()));
}

TEST(Catalogo, KeysAreTheDigestsOfTagTextAndMentionedKeys) {
  Doc doc;
  // B is a leaf, A mentions one known and one unknown name, and X and Y mention each other, which
  // covers each way a mention can get its key.
  doc.add_entries({{"B", "hoja"}, {"A", "sobre @B y @Nadie"}, {"X", "ver @Y"}, {"Y", "ver @X"}});
  const auto catalogo = doc.catalogue();
  const auto& e = catalogo.entradas;

  auto b_input = fixture::tag();
  fixture::append(b_input, "hoja");
  EXPECT_EQ(e.at("B").clave.to_hex(), fixture::b3sum(b_input));

  auto a_input = fixture::tag();
  fixture::append(a_input, "sobre @B y @Nadie");
  fixture::append(a_input, "B");
  fixture::append(a_input, e.at("B").clave);
  // An unknown mention still hashes its name, followed by zero in place of a key.
  fixture::append(a_input, "Nadie");
  fixture::append(a_input, crypto::Hash{});
  EXPECT_EQ(e.at("A").clave.to_hex(), fixture::b3sum(a_input));

  // X is reached first; Y, re-entering it, hashes zero in X's place.
  auto y_input = fixture::tag();
  fixture::append(y_input, "ver @X");
  fixture::append(y_input, "X");
  fixture::append(y_input, crypto::Hash{});
  EXPECT_EQ(e.at("Y").clave.to_hex(), fixture::b3sum(y_input));
  auto x_input = fixture::tag();
  fixture::append(x_input, "ver @Y");
  fixture::append(x_input, "Y");
  fixture::append(x_input, e.at("Y").clave);
  EXPECT_EQ(e.at("X").clave.to_hex(), fixture::b3sum(x_input));
}

// Mentions are visited in sorted order, not as written: A goes to B before X. Within B, @A closes
// the cycle and @Y is unknown, so both are reported before the walk returns to A and finds X
// missing. C mentions itself, which is the shortest cycle.
TEST(Catalogo, ProblemsComeInTheOrderTheKeyWalkMeetsThem) {
  Doc doc;
  doc.add_entries({{"A", "@X @B"}, {"B", "@A @Y"}, {"C", "@C"}});
  EXPECT_EQ(texts(doc.catalogue().reparos), (std::vector<std::string>{
                                                "«A» entra en un ciclo de referencias",
                                                "«B» nombra a «@Y», que no existe",
                                                "«A» nombra a «@X», que no existe",
                                                "«C» entra en un ciclo de referencias",
                                            }));
}

TEST(Catalogo, EditingAnEntryChangesExactlyTheKeysOfWhatReachesIt) {
  const std::vector<std::pair<std::string, std::string>> base = {
      {"A", "@B"}, {"B", "@C"}, {"C", "hoja"}, {"D", "@C"}, {"E", "sola"}, {"F", "@A @lib/x"},
  };
  // F also mentions a borrowed entry, so the comparison includes a key that comes from outside the
  // document.
  Doc library;
  library.add_entries({{"x", "prestada"}});
  const std::vector<Prestado> borrowed = {{"lib", library.catalogue()}};
  const auto keys = [&](const std::vector<std::pair<std::string, std::string>>& entries) {
    Doc doc;
    doc.add_entries(entries);
    std::map<std::string, crypto::Hash> out;
    for (const auto& [name, entrada] : doc.catalogue(borrowed).entradas) out[name] = entrada.clave;
    return out;
  };
  const auto before = keys(base);

  // Each case gives an index into base and the names whose keys must change. Editing index 2, C,
  // changes C, then B and D that mention it, A through B, and F through A; E stays as it was.
  const struct {
    std::size_t edited;
    std::set<std::string> changed;
  } cases[] = {
      {2, {"A", "B", "C", "D", "F"}},
      {1, {"A", "B", "F"}},
      {4, {"E"}},
      {5, {"F"}},
  };
  for (const auto& c : cases) {
    auto entries = base;
    // The added word contains no mention, so the graph stays the same and only the text differs.
    entries[c.edited].second += " editada";
    const auto after = keys(entries);
    std::set<std::string> changed;
    for (const auto& [name, key] : after) {
      if (before.at(name) != key) changed.insert(name);
    }
    EXPECT_EQ(changed, c.changed) << base[c.edited].first;
  }
}

TEST(Catalogo, ALongChainOfMentionsIsWalkedWithoutRecursion) {
  // Deep enough that one call frame per mention could exhaust a thread's stack.
  constexpr std::size_t LENGTH = 100'000;
  const auto name = [](std::size_t i) { return "e" + std::to_string(i); };
  Entradas entradas;
  for (std::size_t i = 0; i < LENGTH; ++i) {
    Entrada e;
    e.nombre = name(i);
    const std::string text = i + 1 < LENGTH ? "@" + name(i + 1) : "fin";
    e.texto = dravo_core::SharedText(text);
    // The mentions are filled in by hand because no catalogue is built here to extract them from
    // the text.
    if (i + 1 < LENGTH) e.menciones = {name(i + 1)};
    entradas.emplace(e.nombre, std::move(e));
  }
  clave::Conocidas conocidas;
  clave::EnCurso en_curso;
  std::vector<Reparo> reparos;
  const auto first = clave::clave_de(clave::ETIQUETA, name(0), entradas, conocidas, en_curso, reparos);

  // The chain's keys from its end: each hashes the next one's name and key.
  crypto::Hash expected;
  // The test runs before the decrement, so the unsigned index goes from 99,999 down to 0 without
  // wrapping. The first pass takes the else branch and does not read expected.
  for (std::size_t i = LENGTH; i-- > 0;) {
    crypto::Blake3Hasher hasher;
    hasher.update(clave::ETIQUETA);
    if (i + 1 < LENGTH) {
      const std::string next = name(i + 1);
      hasher.update("@" + next).update(next).update(expected.bytes);
    } else {
      hasher.update("fin");
    }
    expected = hasher.finalize();
  }
  EXPECT_EQ(first, expected);
  // One call leaves a key for each entry of the chain, and each finished frame has removed its
  // name from the set in progress.
  EXPECT_EQ(conocidas.size(), LENGTH);
  EXPECT_TRUE(en_curso.empty());
  EXPECT_TRUE(reparos.empty());
}

TEST(Catalogo, ShortNamesOfTwoLoansAreAmbiguousUntilAThirdOffersIt) {
  Doc a, b, c;
  a.add_entries({{"x", "de a"}, {"y", "solo de a"}});
  b.add_entries({{"x", "de b"}});
  c.add_entries({{"x", "de c"}});
  const std::vector<Prestado> two = {{"a", a.catalogue()}, {"b", b.catalogue()}};
  const auto catalogo = Doc{}.catalogue(two);
  EXPECT_EQ(texts(catalogo.reparos),
            std::vector<std::string>{"«@x» puede ser a/x o b/x — calificalo con la biblioteca"});
  // A short name offered by both loans finds nothing, while the qualified names still work.
  EXPECT_EQ(catalogo.get("x"), nullptr);
  ASSERT_NE(catalogo.get("b/x"), nullptr);
  EXPECT_EQ(catalogo.get("b/x")->texto.str(), "de b");
  // Only one loan offers y, so the short and the qualified name lead to the same entry.
  EXPECT_EQ(catalogo.get("y"), catalogo.get("a/y"));

  auto three = two;
  three.push_back({"c", c.catalogue()});
  const auto again = Doc{}.catalogue(three);
  // The problem raised by a and b remains, yet x now finds the entry of the third loan.
  EXPECT_EQ(again.reparos.size(), 1u);
  ASSERT_NE(again.get("x"), nullptr);
  EXPECT_EQ(again.get("x")->nombre, "c/x");
}

TEST(Catalogo, BorrowedEntriesAreQualifiedAndKeepTheirKeys) {
  Doc library;
  library.add_entries({{"x", "ver @y"}, {"y", "hoja"}});
  // A nameless section gives the library one problem of its own, to check that it travels with the
  // loan.
  library.add_body(Rol::Catalogo, {{std::nullopt, {"   "}}});
  const auto own = library.catalogue();

  Doc doc;
  // The first entry takes the very name that the library's x gets once qualified, and the borrowed
  // one wins.
  doc.add_entries({{"lib/x", "la propia, reemplazada"}, {"mía", "usa @x y @lib/y"}});
  const std::vector<Prestado> borrowed = {{"lib", own}};
  const auto catalogo = doc.catalogue(borrowed);

  // The library's problems follow its entries; the replaced own entry raises none.
  ASSERT_EQ(catalogo.reparos.size(), 2u);
  EXPECT_EQ(catalogo.reparos[0], own.reparos[0]);
  // The key walk looks mentions up by full name only, so @x is unknown here even though the short
  // name x leads to lib/x.
  EXPECT_EQ(to_string(catalogo.reparos[1]), "«mía» nombra a «@x», que no existe");

  const Entrada& x = catalogo.entradas.at("lib/x");
  EXPECT_EQ(x.biblioteca, "lib");
  EXPECT_EQ(x.menciones, std::vector<std::string>{"lib/y"});
  // Mentions are rewritten with the library's name but the key is carried over. Hashing again
  // would feed "lib/y" instead of "y" and give another key.
  EXPECT_EQ(x.clave, own.entradas.at("x").clave);
  EXPECT_TRUE(x.texto.shares_buffer_with(own.entradas.at("x").texto));
  EXPECT_EQ(catalogo.cortos.at("x"), "lib/x");

  EXPECT_TRUE(catalogo.editable("mía"));
  EXPECT_FALSE(catalogo.editable("lib/x"));
  EXPECT_FALSE(catalogo.editable("x"));  // found by its short name, still borrowed
  EXPECT_FALSE(catalogo.editable("nadie"));

  // A catalogue that already holds borrowed entries, merged again.
  Catalogo outer;
  outer.importar("fuera", catalogo);
  const Entrada& nested = outer.entradas.at("fuera/lib/x");
  // The new prefix goes before the library an entry already had; entries that had none, such as
  // mía, get "fuera" alone.
  EXPECT_EQ(nested.biblioteca, "fuera/lib");
  EXPECT_EQ(nested.menciones, std::vector<std::string>{"fuera/lib/y"});
  EXPECT_EQ(outer.entradas.at("fuera/mía").biblioteca, "fuera");
  EXPECT_EQ(outer.reparos, catalogo.reparos);
}

TEST(Catalogo, ConeHashesMentionsWithTheKeysTheyFind) {
  Doc library;
  library.add_entries({{"x", "prestada"}});
  Doc doc;
  doc.add_entries({{"propia", "hoja"}});
  const std::vector<Prestado> borrowed = {{"lib", library.catalogue()}};
  const auto catalogo = doc.catalogue(borrowed);

  // A lone @ is no mention, and a text without mentions has no cone rather than the digest of an
  // empty list.
  EXPECT_EQ(catalogo.cono("sin menciones, ni @ sola"), std::nullopt);
  // Names are hashed in sorted order and as written: "x" goes in under its short name, with the
  // key of lib/x that it finds.
  auto input = fixture::tag();
  fixture::append(input, "nadie");
  fixture::append(input, crypto::Hash{});
  fixture::append(input, "propia");
  fixture::append(input, catalogo.entradas.at("propia").clave);
  fixture::append(input, "x");
  fixture::append(input, catalogo.entradas.at("lib/x").clave);
  EXPECT_EQ(catalogo.cono("@x, @propia y @nadie")->to_hex(), fixture::b3sum(input));
}

// Blank lines before the first real line go with it, and so do the blank lines and indentation
// that follow. Line ends become a plain \n and a final one is dropped, but trailing spaces on the
// last line stay. A text of a single line or of blanks leaves nothing.
TEST(Catalogo, WithoutTheFirstLine) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\n  \nprimera\n  segunda\r\ntercera  ", "segunda\ntercera  "},
      {"a\n\n\n  b\n", "b"},
      {"solo", ""},
      {" \n\t", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sin_primer_renglon(c.text), c.expected) << c.text;
}

}  // namespace
