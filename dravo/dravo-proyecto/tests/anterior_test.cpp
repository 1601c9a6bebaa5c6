// Project files of versions 1 to 7: each form's reader and upgrade step, the
// whole chain through abrir, and the reports.
#include <gtest/gtest.h>

#include "archivo.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/upgrade.hpp"
#include "fixture.hpp"
#include "old_forms.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using namespace dravo_proyecto;
using dravo_cuerpo::Rol;
using dravo_estilo::EstiloTexto;
using dravo_seccion::Corte;
using dravo_seccion::derivada;
using dravo_transform::TipoTransformacion;
using fixture::id;
using old_forms::body;
using Bytes = compact::Bytes;

// The parentheses matter: braces would be read as a list of two values.
Bytes repeated(std::size_t n, std::uint8_t b) {
  return Bytes(n, b);
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A UUID as the file holds it: its length, 16, then sixteen bytes, here all the same.
Bytes uuid(std::uint8_t b) {
  return concat({{0x10}, repeated(16, b)});
}

struct AnteriorTest : ::testing::Test {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};

  // Writes the bytes to a file and opens it, so the reader and all the steps run. The check is an
  // EXPECT because a fatal ASSERT cannot be used in a function that returns a value; on failure
  // the caller goes on with an empty result.
  ProyectoAbierto open(const Bytes& bytes) {
    const auto opened = Proyecto::abrir_con_informe(dir.write("viejo.dravo", bytes));
    EXPECT_TRUE(opened) << debug_string(opened.error());
    return opened ? *opened : ProyectoAbierto{};
  }
};

// The bytes are spelled out here and not made by old_forms, so the reader is held to the layout
// itself.
TEST_F(AnteriorTest, AHandWrittenVersion1FileOpensInTheCurrentForm) {
  // The first byte is the paragraph index. The body below has two atoms, so index 1 is the second
  // of them and index 7 points past the end.
  const Bytes zone_1 = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};  // marca_1 true
  const Bytes zone_7 = {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};  // marca_3 false
  // Texts and lists begin with their length: 0x09 stands before the nine letters of "principal",
  // 0x02 before the two atoms.
  const Bytes bytes = concat({
      {'D', 'R', 'A', 'V', 'O', 'P', 'R', 'Y', 0x01},
      {0x01, 'v', 0x00, 0x00, 0x00, 0x09, 'p', 'r', 'i', 'n', 'c', 'i', 'p', 'a', 'l'},
      {0x01},
      uuid(0xD1),
      {0x01, 'd'},               // titulo
      {0x01},                    // one body
      uuid(0x11),                // id
      {0x01, 'o', 0x01, 'n'},    // origen, nombre
      {0x00, 0x02, 0x01, 'x'},   // no descripcion, intent Tono "x"
      {0x00, 0x00, 0x05, 0x06},  // no derivation, creado, modificado
      {0x02},
      uuid(0x22),
      uuid(0x33),          // atomos
      {0x00, 0x00, 0x00},  // no atoms, charts or transformations
      {0x01},
      uuid(0x11),         // one style, of that body
      repeated(8, 0x00),  // its base
      {0x02},
      zone_1,
      zone_7,
      {0x00},  // no spans
  });
  const auto [proyecto, informe] = open(bytes);

  EXPECT_EQ(proyecto.nombre, "v");
  EXPECT_EQ(proyecto.head, (Head{Head::Rama{"principal"}}));
  ASSERT_EQ(proyecto.trabajo.size(), 1u);
  dravo_cuerpo::Cuerpo cuerpo;
  cuerpo.id = id(0x11);
  cuerpo.origen = "o";
  // The last two values are not in the file: the step from version 1 sets the cut to Atomo, and
  // the step from version 2 makes the role Hebrado because the intent is a Tono.
  cuerpo.meta = {"n",          std::nullopt, dravo_cuerpo::Tono{"x"}, std::nullopt, std::nullopt, 5, 6,
                 Corte::Atomo, Rol::Hebrado};
  cuerpo.atomos = {id(0x22), id(0x33)};
  // Each atom gets the section derived from its own id, since version 1 stored none.
  cuerpo.secciones.asignacion = {{id(0x22), derivada(id(0x22))}, {id(0x33), derivada(id(0x33))}};
  auto expected = DocEstado::vacio("d");
  expected.cuerpos = {cuerpo};
  EstiloTexto marked;
  marked.marca_1 = true;
  // Zone 1 ends at the section of the second atom, 0x33; zone 7 leaves no trace in the style.
  expected.estilos = {{id(0x11), {{}, {{derivada(id(0x33)), marked}}, {}}}};
  EXPECT_EQ(proyecto.trabajo.at(id(0xD1)), expected);

  // The two sections are those of the two atoms, and the one discarded style is zone 7.
  EXPECT_EQ(informe.resumen(),
            "formato v1 → v8: 1 documento(s), 1 lienzo(s), 2 sección(es) · 1 estilo(s) de zona descartados "
            "(apuntaban a un párrafo que no existe)");
  EXPECT_EQ(informe.zonas_descartadas, (std::vector<std::pair<Uuid, std::uint64_t>>{{id(0x11), 7}}));
}

// Calls the single step and not the chain, so the sections and styles are seen as version 2 holds
// them.
TEST(FormaV1, ZoneStylesBecomeTheStylesOfTheirParagraphsSections) {
  EstiloTexto red, blue, green, sized;
  red.color = dravo_estilo::Color{255, 0, 0, 255};
  blue.color = dravo_estilo::Color{0, 0, 255, 255};
  blue.size_px = 16.0f;
  green.color = dravo_estilo::Color{0, 255, 0, 255};
  sized.size_px = 9.0f;
  const std::vector<dravo_estilo::SpanEstilo> spans = {{0, 2, red}};
  v1::DocEstadoV1 doc;
  doc.titulo = "zonas";
  // Atom 0x0A twice: positions 0 and 2 share its derived section.
  doc.cuerpos = {old_forms::body_v1(id(0xB1), {id(0x0A), id(0x0B), id(0x0A)}),
                 old_forms::body_v1(id(0xB2), {id(0x0C)})};
  // Body 0xB1 has positions 0 to 2, so its zone 3 has no place. The zones of 0xCC are listed as 1,
  // 0 to show the order in which they are reported.
  doc.estilos = {
      {id(0xB1), {{}, {{0, red}, {2, blue}, {3, green}}, {}}},
      {id(0xCC), {sized, {{1, red}, {0, blue}}, {{id(0x0A), spans}}}},  // no such body
      {id(0xB2), {{}, {{0, green}}, {}}},
  };
  const auto [upgraded, informe] = std::move(doc).a_v2();

  ASSERT_EQ(upgraded.estilos.size(), 3u);
  // Zones 0 and 2 fall on the same section, so their styles are merged into one entry, the later
  // position over the call on the earlier.
  EXPECT_EQ(upgraded.estilos[0], (std::pair<Uuid, dravo_estilo::EstiloLienzo>{
                                     id(0xB1), {{}, {{derivada(id(0x0A)), red.merge(blue)}}, {}}}));
  // A style without its body loses its zones but keeps its base and spans.
  EXPECT_EQ(upgraded.estilos[1],
            (std::pair<Uuid, dravo_estilo::EstiloLienzo>{id(0xCC), {sized, {}, {{id(0x0A), spans}}}}));
  EXPECT_EQ(upgraded.estilos[2],
            (std::pair<Uuid, dravo_estilo::EstiloLienzo>{id(0xB2), {{}, {{derivada(id(0x0C)), green}}, {}}}));
  // The entries follow the order of the styles, and within 0xCC the zones come in ascending order
  // although they were given as 1, 0.
  EXPECT_EQ(informe.zonas_descartadas,
            (std::vector<std::pair<Uuid, std::uint64_t>>{{id(0xB1), 3}, {id(0xCC), 0}, {id(0xCC), 1}}));
  EXPECT_EQ(informe.secciones_contadas, 4u);  // three runs, then one
  EXPECT_EQ(upgraded.cuerpos[0].meta.corte, Corte::Atomo);
}

TEST(FormaV2, TheRoleComesFromTheIntent) {
  using namespace dravo_cuerpo;
  // Only Ninguna gives Base. A new kind of intent needs a row here.
  const std::pair<Intencion, Rol> cases[] = {
      {Ninguna{}, Rol::Base},      {Tono{"seco"}, Rol::Hebrado},     {Reservada1{}, Rol::Hebrado},
      {Resumen{3}, Rol::Hebrado},  {Reescritura{"r"}, Rol::Hebrado}, {Reservada5{}, Rol::Hebrado},
      {Custom{"c"}, Rol::Hebrado},
  };
  v2::DocEstadoV2 doc;
  for (const auto& [intencion, rol] : cases) {
    v2::CuerpoV2 cuerpo;
    cuerpo.meta.intencion = intencion;
    // Continuo differs from the cut that the step from version 1 sets, so the check below shows
    // that this step passes the cut on.
    cuerpo.meta.corte = Corte::Continuo;
    doc.cuerpos.push_back(cuerpo);
  }
  const auto upgraded = std::move(doc).a_v3().doc;
  // The bodies keep their order through the step, so index i pairs each with its case.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(upgraded.cuerpos[i].meta.rol, cases[i].second) << i;
    EXPECT_EQ(upgraded.cuerpos[i].meta.corte, Corte::Continuo);
  }
}

TEST(FormaV3, ChartsLackingACanvasOrRepeatingAPairAreDroppedAndCounted) {
  // x is the larger id, so a chart from x to y has its pair turned round in the key.
  const Uuid x = id(0x21), y = id(0x12);
  v3::DocEstadoV3 doc;
  // The first chart lacks a canvas. The other two join the same canvases in opposite directions,
  // so they share a key and the last one stays: one dropped and one replaced make 2.
  doc.cartas = {old_forms::chart(x, std::nullopt, 1), old_forms::chart(x, y, 2), old_forms::chart(y, x, 3)};
  // Runs the whole chain, so the report also holds what the later steps count.
  const auto [upgraded, informe] = migracion::upgrade(std::move(doc));
  ASSERT_EQ(upgraded.urdimbre.cartas.size(), 1u);
  const auto& [key, carta] = *upgraded.urdimbre.cartas.begin();
  // The nil axis id comes from the step to version 7, as this document has no transformations to
  // make axes from.
  EXPECT_EQ(key, (dravo_urdimbre::ChartKey{{y, x}, Uuid{}}));  // smaller id first
  EXPECT_EQ(carta, old_forms::chart(y, x, 3));
  EXPECT_EQ(informe.cartas_descartadas, 2u);
  EXPECT_EQ(informe.cartas_sin_eje, 1u);  // no axes to hold it later on
  EXPECT_EQ(informe.versiones, (std::pair<std::uint32_t, std::uint32_t>{3, 8}));
}

TEST_F(AnteriorTest, Version5TransformationsBecomeAxesWhileObjectsKeepTheirBytes) {
  v5::DocEstadoV5 doc;
  doc.titulo = "ejes";
  // Body 0x10 is the source of each transformation below. Body 3 differs from the other targets in
  // its cut, and there is no body 9.
  doc.cuerpos = {body(id(0x10)), body(id(1), Rol::Hebrado), body(id(2), Rol::Hebrado),
                 body(id(3), Rol::Hebrado, Corte::Continuo), body(id(4), Rol::Hebrado)};
  // The transformations differ only in target and kind.
  auto t = [](std::uint8_t destino, TipoTransformacion tipo) {
    return dravo_transform::Transformacion{id(0x99), id(0x10), id(destino), std::move(tipo), "", 0, {}};
  };
  // Both "en" targets share the axis idioma and get planes en and en-2. The "fr" target has
  // another cut and goes to idioma-2. The Custom one finds the name prosa taken and becomes
  // prosa-2, and the Tono one has no target body.
  doc.transformaciones = {
      t(1, {TipoTransformacion::Traducir{"en"}}), t(2, {TipoTransformacion::Traducir{"en"}}),
      t(3, {TipoTransformacion::Traducir{"fr"}}), t(4, {TipoTransformacion::Custom{"Prosa", ""}}),
      t(9, {TipoTransformacion::Tono{"seco"}})};
  doc.prestamos = {dravo_biblioteca::Prestamo{"lib", "lib.dravo", std::nullopt, {}}};
  // Three arbitrary bytes are enough, because objects must come back as stored and are not
  // upgraded on opening.
  const std::map<crypto::Hash, Bytes> objetos = {{fixture::hash(0x0B), {5, 4, 3}}};
  const auto [proyecto, informe] =
      open(old_forms::file(5, std::map<Uuid, v5::DocEstadoV5>{{id(0xD1), doc}}, objetos));

  EXPECT_EQ(proyecto.objetos, objetos);
  EXPECT_EQ(proyecto.ramas.at("principal"), fixture::hash(0xC0));
  const auto& upgraded = proyecto.trabajo.at(id(0xD1));
  std::vector<std::string> axes;
  for (const auto& eje : upgraded.ejes) axes.push_back(eje.nombre);
  EXPECT_EQ(axes, (std::vector<std::string>{"prosa", "idioma", "idioma-2", "prosa-2"}));
  // Reduces an axis to plane names and canvases, so the comparisons leave out the other fields of
  // a plane.
  auto planes = [&](std::size_t axis) {
    std::vector<std::pair<std::string, std::vector<Uuid>>> list;
    for (const auto& plano : upgraded.ejes[axis].planos) list.emplace_back(plano.nombre, plano.lienzos);
    return list;
  };
  using Planes = std::vector<std::pair<std::string, std::vector<Uuid>>>;
  EXPECT_EQ(planes(0), (Planes{{"base", {id(0x10)}}}));
  EXPECT_EQ(planes(1), (Planes{{"base", {id(0x10)}}, {"en", {id(1)}}, {"en-2", {id(2)}}}));
  EXPECT_EQ(planes(2), (Planes{{"base", {id(0x10)}}, {"fr", {id(3)}}}));
  EXPECT_EQ(planes(3), (Planes{{"base", {id(0x10)}}, {"Prosa", {id(4)}}}));
  EXPECT_EQ(informe.ejes_sintetizados, 4u);
  EXPECT_EQ(informe.conflictos_eje, 3u);  // idioma-2, prosa-2 and the missing target

  // The axes are added beside the transformations they were made from, not in their place.
  EXPECT_EQ(upgraded.transformaciones, doc.transformaciones);
  EXPECT_EQ(upgraded.prestamos, doc.prestamos);
  // Fields that came after version 5 start empty.
  EXPECT_TRUE(upgraded.secciones_del_haz.mapa.empty());
  EXPECT_TRUE(upgraded.recortes.empty());
  EXPECT_TRUE(upgraded.reglas_celda.empty());
}

TEST(FormaV6, ChartsGoUnderTheAxisHoldingBothCanvasesElseNilAndCounted) {
  const Uuid x = id(0x11), y = id(0x22), z = id(0x33);
  auto eje = dravo_dimension::eje::Eje::nuevo(0, "idioma", Rol::Hebrado, Corte::Atomo);
  // The axis holds x in its base and y in the plane "en"; z is in none of its planes.
  eje.poner_en_base(x);
  eje.poner_lienzo(eje.agregar_plano("en", std::nullopt), y);
  v6::DocEstadoV6 doc;
  doc.ejes = {eje};
  // The pair x, y lies on the axis as a whole, while x, z has only one canvas there.
  doc.urdimbre.cartas = {{{x, y}, old_forms::chart(y, x, 1)}, {{x, z}, old_forms::chart(x, z, 2)}};
  // The link also ends with a nil axis below, yet the count stays at 1: it covers charts alone.
  doc.urdimbre.vinculos = {{id(0x50), y, dravo_urdimbre::ClaseVinculo::Contiene}};
  doc.recortes = {dravo_recorte::Recorte{}};
  const auto [upgraded, informe] = std::move(doc).a_v7();
  using dravo_urdimbre::ChartKey;
  ASSERT_EQ(upgraded.urdimbre.cartas.size(), 2u);
  // The map is ordered by key and y is smaller than z, so the chart of x and y comes first.
  EXPECT_EQ(upgraded.urdimbre.cartas.begin()->first, (ChartKey{{x, y}, eje.id}));
  EXPECT_EQ(std::next(upgraded.urdimbre.cartas.begin())->first, (ChartKey{{x, z}, Uuid{}}));
  EXPECT_EQ(
      upgraded.urdimbre.vinculos,
      (std::vector<dravo_urdimbre::Vinculo>{{id(0x50), y, dravo_urdimbre::ClaseVinculo::Contiene, Uuid{}}}));
  EXPECT_EQ(informe.cartas_sin_eje, 1u);
  EXPECT_EQ(upgraded.recortes.size(), 1u);
  EXPECT_EQ(upgraded.ejes, std::vector{eje});
}

TEST_F(AnteriorTest, FileReportsAbsorbEachDocumentsChain) {
  v7::DocEstadoV7 three;
  three.cuerpos = old_forms::bodies(3);
  const auto [doc, informe] = migracion::upgrade(three);
  // Counts that are zero are left out of the text, so only documents and canvases appear.
  EXPECT_EQ(informe.resumen(), "formato v7 → v8: 1 documento(s), 3 lienzo(s)");
  EXPECT_TRUE(doc.reglas_celda.empty());

  v4::DocEstadoV4 one, two;
  one.cuerpos = old_forms::bodies(1);
  two.cuerpos = old_forms::bodies(2);
  // Two documents go through their own chains, and the file's report joins both.
  const auto v4 = open(old_forms::file(4, std::map<Uuid, v4::DocEstadoV4>{{id(1), one}, {id(2), two}}));
  // The version range is not added up: both documents went from 4 to 8. Documents and canvases
  // are, 1 + 1 and 1 + 2.
  EXPECT_EQ(v4.informe.versiones, (std::pair<std::uint32_t, std::uint32_t>{4, 8}));
  EXPECT_EQ(v4.informe.documentos, 2u);
  EXPECT_EQ(v4.informe.lienzos, 3u);
  EXPECT_TRUE(v4.proyecto.trabajo.at(id(2)).prestamos.empty());
  EXPECT_EQ(v4.proyecto.trabajo.at(id(2)).cuerpos, old_forms::bodies(2));

  // An old file without documents runs no step, so its report equals an empty one and does not
  // tell that the file was old.
  EXPECT_EQ(open(old_forms::file(2, std::map<Uuid, v2::DocEstadoV2>{})).informe,
            migracion::InformeMigracion{});
  crypto::SeededRandom random(1);
  // A file in the current form needs no upgrade and gives the same empty report.
  EXPECT_EQ(open(*archivo::encode(fixture::full_project(random))).informe, migracion::InformeMigracion{});
}

TEST_F(AnteriorTest, ABadBodyOfEachVersionIsNamedInTheError) {
  // Dropping the last byte leaves the start of the file whole, so the version is still known when
  // the body turns out too short.
  auto cut = [](Bytes bytes) {
    bytes.pop_back();
    return bytes;
  };
  v1::DocEstadoV1 d1;
  d1.cuerpos = {old_forms::body_v1(id(1), {id(2)})};
  v2::DocEstadoV2 d2;
  d2.cuerpos = {v2::CuerpoV2{}};
  v3::DocEstadoV3 d3;
  d3.cartas = {old_forms::chart(id(1), id(2), 1)};
  v4::DocEstadoV4 d4;
  v5::DocEstadoV5 d5;
  v6::DocEstadoV6 d6;
  v7::DocEstadoV7 d7;
  const Bytes files[] = {
      cut(old_forms::file(1, std::map<Uuid, v1::DocEstadoV1>{{id(1), d1}})),
      cut(old_forms::file(2, std::map<Uuid, v2::DocEstadoV2>{{id(1), d2}})),
      cut(old_forms::file(3, std::map<Uuid, v3::DocEstadoV3>{{id(1), d3}})),
      cut(old_forms::file(4, std::map<Uuid, v4::DocEstadoV4>{{id(1), d4}})),
      cut(old_forms::file(5, std::map<Uuid, v5::DocEstadoV5>{{id(1), d5}})),
      cut(old_forms::file(6, std::map<Uuid, v6::DocEstadoV6>{{id(1), d6}})),
      cut(old_forms::file(7, std::map<Uuid, v7::DocEstadoV7>{{id(1), d7}})),
  };
  // files counts from 0 and versions from 1; the error text must carry the number of the version
  // that failed.
  for (std::uint32_t v = 1; v <= 7; ++v) {
    const auto opened = Proyecto::abrir(dir.write("malo.dravo", files[v - 1]));
    ASSERT_FALSE(opened) << v;
    EXPECT_EQ(opened.error(),
              (ProyectoError{ProyectoError::Codificacion{"deserializar archivo v" + std::to_string(v)}}));
  }
  // The same version 7 document opens when it is not cut, so the missing byte is what made it fail
  // above.
  EXPECT_TRUE(Proyecto::abrir(
      dir.write("bueno.dravo", old_forms::file(7, std::map<Uuid, v7::DocEstadoV7>{{id(1), d7}}))));
}

}  // namespace
