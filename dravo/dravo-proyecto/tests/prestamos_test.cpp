// Loans over real project files in a scratch folder: what resolves, what
// fails and with which text, and what is never followed.
#include "dravo_proyecto/prestamos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "dravo_proyecto/proyecto.hpp"
#include "fixture.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using namespace dravo_proyecto;
using namespace dravo_proyecto::prestamos;
using dravo_cuerpo::Rol;

// A document with one catalogue canvas of labelled one-atom entries and one
// axis over it.
DocEstado library_doc(crypto::RandomSource& random,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      std::string axis = "") {
  auto doc = DocEstado::vacio("biblioteca");
  auto cuerpo = dravo_cuerpo::Cuerpo::nuevo("vormo", "catálogo", dravo_cuerpo::Ninguna{}, 1, random);
  cuerpo.meta.rol = Rol::Catalogo;
  for (const auto& [label, text] : entries) {
    doc.atoms.emplace_back(text, "vormo", random);
    const Uuid atom = doc.atoms.back().id;
    cuerpo.atomos.push_back(atom);
    const Uuid seccion = Uuid::new_v4(random);
    cuerpo.secciones.etiquetar(atom, seccion);
    cuerpo.secciones.set_rotulo(seccion, label);
  }
  if (!axis.empty()) {
    auto eje = dravo_dimension::eje::Eje::nuevo({}, axis, Rol::Catalogo, dravo_dimension::eje::Corte::Atomo);
    eje.planos.at(0).lienzos.push_back(cuerpo.id);
    doc.ejes.push_back(std::move(eje));
  }
  doc.cuerpos.push_back(std::move(cuerpo));
  return doc;
}

struct Prestamos : ::testing::Test {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  crypto::SeededRandom random{11};

  // Saves a project of these documents as `name` in the scratch folder.
  std::vector<Uuid> save(const std::string& name, std::vector<DocEstado> docs) {
    auto p = Proyecto::nuevo(name);
    std::vector<Uuid> ids;
    for (auto& doc : docs) {
      ids.push_back(p.nuevo_documento(doc.titulo, random));
      p.set_documento(ids.back(), std::move(doc));
    }
    EXPECT_TRUE(p.guardar(dir.path() / name));
    return ids;
  }

  std::vector<std::string> names(const Catalogo& catalogo) {
    std::vector<std::string> out;
    for (const auto& [name, entrada] : catalogo.entradas) out.push_back(name);
    return out;
  }
};

TEST_F(Prestamos, EachLoanResolvesOrFailsOnItsOwn) {
  // Library a borrows from c itself; borrowing is one level deep.
  auto a_doc = library_doc(random, {{"x", "de a, ver @y"}});
  a_doc.prestamos.push_back({"c", "c.dravo", std::nullopt, {}});
  save("a.dravo", {std::move(a_doc)});
  save("c.dravo", {library_doc(random, {{"z", "de c"}})});
  const Uuid missing = fixture::id(0x5A);
  ASSERT_EQ(mkfifo((dir.path() / "fifo.dravo").c_str(), 0600), 0);

  auto doc = library_doc(random, {{"propia", "usa @x"}});
  doc.prestamos = {
      {"nada", "nada.dravo", std::nullopt, {}},          {"a", "a.dravo", std::nullopt, {}},
      {"sin", dir.path() / "c.dravo", missing, {}},      {"fifo", "fifo.dravo", std::nullopt, {}},
      {"abs", dir.path() / "c.dravo", std::nullopt, {}},
  };
  // The absolute path is opened whatever the base; the relative ones under it.
  const auto [catalogo, errores] = resolver(doc, dir.path());

  std::vector<std::string> texts;
  for (const auto& e : errores) texts.push_back(to_string(e));
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0],
            "la biblioteca «nada» no se pudo abrir: " + to_string(ProyectoError{ProyectoError::Io{ENOENT}}));
  EXPECT_EQ(texts[1],
            "la biblioteca «sin» no tiene el documento "
            "5a5a5a5a-5a5a-5a5a-5a5a-5a5a5a5a5a5a");
  // A FIFO is refused at once, not waited on for a writer.
  EXPECT_TRUE(texts[2].starts_with("la biblioteca «fifo» no se pudo abrir: io: ")) << texts[2];
  EXPECT_EQ(names(catalogo), (std::vector<std::string>{"a/x", "abs/z", "propia"}));
  EXPECT_EQ(catalogo.get("x")->nombre, "a/x");
  EXPECT_EQ(catalogo.entradas.at("a/x").menciones, std::vector<std::string>{"a/y"});
  EXPECT_EQ(catalogo_propio(doc).entradas.size(), 1u);

  // The same loans with another base find nothing relative.
  const auto [elsewhere, failed] = resolver(doc, dir.path() / "otra");
  EXPECT_EQ(names(elsewhere), (std::vector<std::string>{"abs/z", "propia"}));
  EXPECT_EQ(failed.size(), 4u);
}

TEST_F(Prestamos, ALoanPicksOneDocumentOrAllInUuidOrder) {
  const auto ids = save("lib.dravo", {library_doc(random, {{"x", "primero"}}, "e"),
                                      library_doc(random, {{"x", "segundo"}, {"w", "solo"}}, "e")});
  const bool first_is_lower = ids[0] < ids[1];
  const Prestamo all{"lib", "lib.dravo", std::nullopt, {}};
  const auto catalogo = leer_biblioteca(all, dir.path());
  ASSERT_TRUE(catalogo);
  // Both documents' canvases, in UUID order: the later "x" is a repeat.
  EXPECT_EQ(catalogo->entradas.at("x").texto.str(), first_is_lower ? "primero" : "segundo");
  EXPECT_EQ(catalogo->entradas.size(), 2u);
  ASSERT_EQ(catalogo->reparos.size(), 1u);

  const Prestamo one{"lib", "lib.dravo", ids[0], {}};
  EXPECT_EQ(leer_biblioteca(one, dir.path())->entradas.size(), 1u);

  const auto ejes = leer_ejes_biblioteca(all, dir.path());
  ASSERT_TRUE(ejes);
  ASSERT_EQ(ejes->size(), 2u);
  EXPECT_EQ((*ejes)[0].biblioteca, "lib");
  EXPECT_NE((*ejes)[0].clave, (*ejes)[1].clave);
  EXPECT_EQ(leer_ejes_biblioteca(one, dir.path())->size(), 1u);

  auto doc = DocEstado::vacio("usa");
  doc.prestamos = {{"nada", "nada.dravo", std::nullopt, {}}, one};
  const auto [lent, errores] = resolver_ejes(doc, dir.path());
  EXPECT_EQ(lent.size(), 1u);
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ErrorPrestamo::NoSePudoAbrir>(errores[0].tipo));
}

TEST(Texto, TheAtomsTextOrNothing) {
  auto doc = DocEstado::vacio("t");
  doc.atoms.emplace_back("hola", "vormo");
  const auto atomos = doc.atoms_map();
  EXPECT_EQ(texto(atomos, doc.atoms[0].id)->str(), "hola");
  EXPECT_EQ(texto(atomos, fixture::id(1)), std::nullopt);
}

}  // namespace
