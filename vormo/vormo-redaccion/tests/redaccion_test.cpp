// Building a cord's draft: which notes, in which order, with which texts and names.
#include "vormo_redaccion/redaccion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo_core/narrative_atom.hpp"

namespace {
using namespace vormo_redaccion;

using vormo_core::note::Note;
using vormo_core::store::NoteStore;

// Far from the creation times of the notes below (50 to 400), so a body stamped with a note's time
// would be noticed.
constexpr std::uint64_t NOW = 1'700'000'000;

// Copies each view into a string, so the list can be compared with plain literals in atom order.
std::vector<std::string> atom_texts(const Redaccion& r) {
  std::vector<std::string> texts;
  for (const auto& atom : r.documento.atoms) texts.emplace_back(atom.text.view());
  return texts;
}

TEST(NombreDeArchivo, IsAnAsciiSlugOfAtMost48CharactersThenTheId) {
  // Cut from 200 to 48 characters, with no dash to trim.
  const std::string long_name(200, 'x');
  // The space becomes the 48th character of the slug, so the cut ends on "-" and only the 47
  // letters remain.
  const std::string dash_at_cut = std::string(47, 'a') + " bcd";  // the cut falls just after the "-"
  const struct {
    std::string titulo;
    std::uint64_t id;
    std::string nombre;
  } cases[] = {
      {"Ideas sueltas: ¿qué?", 7, "ideas-sueltas-qu-7"},
      {"vormo", 1, "vormo-1"},
      {"Canción de ÁRBOL", 2, "canci-n-de-rbol-2"},  // accented letters are separators
      {"🧵 hilo 🧵 rojo", 4, "hilo-rojo-4"},
      {"../x", 5, "x-5"},
      {"/etc/passwd", 5, "etc-passwd-5"},
      {"a\\b.c\td\ne\x01"
       "f",
       6, "a-b-c-d-e-f-6"},
      {"İstanbul", 8, "istanbul-8"},  // the first character of "i̇"
      {"\xff\xfe"
       "bad",
       9, "bad-9"},  // ill-formed bytes are separators too
      {"cuerda 7", 7, "cuerda-7-7"},
      {"", 3, "cuerda-3"},
      {"¿¡…!?", 3, "cuerda-3"},
      {long_name, 10, std::string(48, 'x') + "-10"},
      {dash_at_cut, 11, std::string(47, 'a') + "-11"},
      {"x", 18446744073709551615u, "x-18446744073709551615"},
  };
  // The title is printed on failure to tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(nombre_de_archivo(c.titulo, c.id), c.nombre) << c.titulo;
}

TEST(TextoDe, JoinsTitleAndBodyUnlessTheBodyOpensWithTheTitle) {
  // The fourth row shows that trimming applies to the outer ends only: the spaces and "\r" after
  // the body's first line are ignored in the comparison but stay in the text. The fifth shows that
  // a first line merely starting with the title does not count as the title.
  const struct {
    std::string title, body, texto;
  } cases[] = {
      {"Título", "el cuerpo", "Título\nel cuerpo"},
      {"  Título \t", "\n el cuerpo \n", "Título\nel cuerpo"},
      {"Título", "Título\nsigue", "Título\nsigue"},
      {"Título", "  Título  \r\nsigue", "Título  \r\nsigue"},
      {"Título", "Título y más\nsigue", "Título\nTítulo y más\nsigue"},
      {"Título", "título\nsigue", "Título\ntítulo\nsigue"},  // compared exactly
      {"", "solo cuerpo", "solo cuerpo"},
      {" ", "solo cuerpo\n", "solo cuerpo"},
      {"solo título", "", "solo título"},
      {"solo título", " \n\t", "solo título"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    Note note;
    note.title = c.title;
    note.body = c.body;
    EXPECT_EQ(texto_de(note), c.texto) << c.title << " / " << c.body;
  }
}

// Starts each test with an empty store, where cord ids count up from 1.
struct Drafting : ::testing::Test {
  NoteStore store;
  crypto::SeededRandom random{42};

  // Creates a note and ties it to the cord. The id is returned so that a test can also name the
  // note as the cord's woven one.
  std::uint64_t note(std::string title, std::string body, std::uint64_t created, std::uint64_t cuerda) {
    const auto id = *store.create(std::move(title), std::move(body), {}, created);
    store.anudar(id, cuerda);
    return id;
  }
};

TEST_F(Drafting, TheWovenNoteComesFirstThenTheNotesByCreationAndId) {
  // The padding checks that the trimmed name reaches both the document title and the body's name.
  const auto cuerda = *store.crear_cuerda("  Ideas sueltas  ", 10);
  const auto otra = *store.crear_cuerda("otra", 10);
  // Stored before "temprano" though created later, so insertion order alone would fail the test.
  note("tarde", "c", 300, cuerda);
  note("temprano", "a", 100, cuerda);
  // The earliest note of all, but on another cord: it would come first if cords were mixed.
  note("ajena", "x", 50, otra);
  note("empate", "b", 100, cuerda);  // same time as "temprano", later id
  // The latest of the cord's notes, so its place at the front can only come from being the woven
  // one.
  const auto woven = note("tejido · Ideas", "## Lo que se repite", 400, cuerda);
  // The woven note is tied to the cord like the others and named here as well, which is why
  // redactar has to take it out of the list.
  store.cuerda_mut(cuerda)->tejido = woven;

  const auto r = redactar(store, cuerda, NOW, random);
  ASSERT_TRUE(r);
  EXPECT_EQ(atom_texts(*r), (std::vector<std::string>{"tejido · Ideas\n## Lo que se repite", "temprano\na",
                                                      "empate\nb", "tarde\nc"}));
  // Four notes are tied to the cord; the woven one is left out of the count.
  EXPECT_EQ(r->nudos, 3u);
  EXPECT_TRUE(r->con_tejido);
  EXPECT_EQ(cuenta(*r), "3 nudos + el tejido");

  const auto& doc = r->documento;
  EXPECT_EQ(doc.titulo, "Ideas sueltas");
  ASSERT_EQ(doc.cuerpos.size(), 1u);
  const auto& cuerpo = doc.cuerpos[0];
  EXPECT_EQ(cuerpo.origen, "vormo");
  EXPECT_EQ(cuerpo.meta.nombre, "Ideas sueltas");
  EXPECT_EQ(cuerpo.meta.intencion, dravo_cuerpo::Intencion{dravo_cuerpo::Ninguna{}});
  EXPECT_EQ(cuerpo.meta.rol, dravo_cuerpo::Rol::Base);
  EXPECT_EQ(cuerpo.meta.creado, NOW);
  // Adding four atoms leaves this equal to creado, because each agregar is given the same time.
  EXPECT_EQ(cuerpo.meta.modificado, NOW);
  std::vector<crypto::Uuid> ids;
  for (const auto& atom : doc.atoms) {
    ids.push_back(atom.id);
    EXPECT_EQ(atom.origin, "vormo");
    EXPECT_TRUE(atom.hash_matches());
  }
  // The body refers to its atoms by id, in the same order as the document's list.
  EXPECT_EQ(cuerpo.atomos, ids);
  for (const auto& id : ids) EXPECT_TRUE(cuerpo.secciones.de(id)) << "sections normalised for every atom";
  // Every other part stays as in an empty document.
  auto rest = doc;
  // With the two parts that redactar fills removed, the remainder must equal an untouched document
  // of the same title.
  rest.cuerpos.clear();
  rest.atoms.clear();
  EXPECT_EQ(rest, dravo_proyecto::DocEstado::vacio("Ideas sueltas"));
}

TEST_F(Drafting, ACordWithOnlyItsWovenNoteStillGivesADraft) {
  const auto cuerda = *store.crear_cuerda("sola", 10);
  // The right side of an assignment is evaluated first, so the note is already stored when the
  // cord's pointer is fetched.
  store.cuerda_mut(cuerda)->tejido = note("tejido", "encuadre", 100, cuerda);
  // Taking the woven note out leaves an empty list, yet this is no SinNudos: that error needs both
  // to be missing.
  const auto r = redactar(store, cuerda, NOW, random);
  ASSERT_TRUE(r);
  EXPECT_EQ(atom_texts(*r), std::vector<std::string>{"tejido\nencuadre"});
  EXPECT_EQ(cuenta(*r), "0 nudos + el tejido");
}

TEST_F(Drafting, ABlankNameBecomesCuerdaAndTheId) {
  // Six cords use up ids 1 to 6, so the blank one gets 7.
  for (int i = 0; i < 6; ++i) store.crear_cuerda("x", 10);
  const auto cuerda = *store.crear_cuerda(" \t ", 10);
  ASSERT_EQ(cuerda, 7u);
  note("uno", "", 100, cuerda);
  const auto r = redactar(store, cuerda, NOW, random);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->documento.titulo, "cuerda 7");
  // The 7 appears twice: once from the substitute title, once as the id that ends every file name.
  EXPECT_EQ(nombre_de_archivo(r->documento.titulo, cuerda), "cuerda-7-7");
  EXPECT_EQ(cuenta(*r), "1 nudo");
  EXPECT_FALSE(r->con_tejido);
}

TEST_F(Drafting, AMissingOrEmptyCordGivesNoDraft) {
  const auto vacia = *store.crear_cuerda("vacía", 10);
  // No cord has id 99; the lookup fails before any note is read.
  EXPECT_EQ(redactar(store, 99, NOW, random), std::unexpected(ErrorRedaccion::SinCuerda));
  // This cord exists but has neither a woven note nor a tied one.
  EXPECT_EQ(redactar(store, vacia, NOW, random), std::unexpected(ErrorRedaccion::SinNudos));
  EXPECT_EQ(to_string(ErrorRedaccion::SinCuerda), "esa cuerda ya no está");
  EXPECT_EQ(to_string(ErrorRedaccion::SinNudos), "la cuerda no tiene nudos: no hay qué redactar");
}

TEST(Cuenta, CountsTheNotesAndNamesTheWovenNote) {
  // The last row shows that singular or plural follows nudos alone, whatever con_tejido says.
  const struct {
    std::uint64_t nudos;
    bool con_tejido;
    std::string texto;
  } cases[] = {
      {1, false, "1 nudo"}, {0, false, "0 nudos"}, {2, false, "2 nudos"}, {1, true, "1 nudo + el tejido"}};
  for (const auto& c : cases) {
    // An empty document is enough, since cuenta reads only the two fields beside it.
    EXPECT_EQ(cuenta(Redaccion{{}, c.nudos, c.con_tejido}), c.texto);
  }
}

}  // namespace
