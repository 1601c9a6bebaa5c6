/*
 * Exercises a body from drafting through order edits and section rebuilds to its byte encoding.
 * Edit tests use small fixed times, so a changed `modificado` shows whether an operation stamped
 * it. The encoding tests hold a hand-written byte fixture against the same body built as an
 * object, then damage single bytes of that fixture to check that decoding refuses them.
 */
#include "dravo_cuerpo/cuerpo.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace dravo_cuerpo;

Uuid id(std::uint8_t b) {
  // One repeated byte makes each id easy to spot in the encoded fixture.
  Uuid u;
  u.bytes.fill(b);
  return u;
}

const Uuid A = id(0xA1), B = id(0xB2), C = id(0xC3);

TEST(Cuerpo, DraftingShapeGivesEachAtomADerivedSection) {
  // A seeded source keeps the run repeatable; the same one serves creation and normalising.
  crypto::SeededRandom random(1);
  auto cuerpo = Cuerpo::nuevo("vormo", "t", Ninguna{}, 1000, random);
  for (const auto& atomo : {A, B, C}) cuerpo.agregar(atomo, 1000);
  const auto informe = cuerpo.normalizar_secciones(random);

  EXPECT_EQ(cuerpo.meta.rol, Rol::Base);
  EXPECT_EQ(cuerpo.meta.corte, Corte::Atomo);
  EXPECT_EQ(cuerpo.origen, "vormo");
  EXPECT_EQ(cuerpo.meta.nombre, "t");
  EXPECT_EQ(cuerpo.meta.creado, 1000u);
  EXPECT_EQ(cuerpo.meta.modificado, 1000u);
  EXPECT_EQ(cuerpo.atomos, (std::vector{A, B, C}));
  // None of the three atoms had a section before normalising, so all are reported.
  EXPECT_EQ(informe.sin_asignar, 3u);
  const auto secciones = cuerpo.lista_secciones();
  ASSERT_EQ(secciones.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The section id follows from the atom's id, not from the random source, so it can be computed
    // here.
    EXPECT_EQ(secciones[i].id, dravo_seccion::derivada(cuerpo.atomos[i]));
    EXPECT_EQ(cuerpo.seccion_de(cuerpo.atomos[i]), secciones[i].id);  // stored
  }
  // Three atoms have two neighbouring pairs, hence two flags; no pair shares a section.
  EXPECT_EQ(cuerpo.junctions(), (std::vector<bool>{false, false}));
}

TEST(Cuerpo, RoleFollowsTheIntent) {
  const std::pair<Intencion, Rol> cases[] = {
      {Ninguna{}, Rol::Base},        {Tono{"seco"}, Rol::Hebrado}, {Resumen{}, Rol::Hebrado},
      {Reescritura{}, Rol::Hebrado}, {Custom{"x"}, Rol::Hebrado},  {Reservada1{}, Rol::Hebrado},
  };
  for (const auto& [intencion, rol] : cases) {
    // The intent is passed as a copy, which leaves the table's own value intact for the comparison
    // below.
    const auto cuerpo = Cuerpo::nuevo("o", "n", intencion, 5);
    EXPECT_EQ(cuerpo.meta.rol, rol) << intencion.index();
    EXPECT_EQ(cuerpo.meta.intencion, intencion);
  }
  EXPECT_EQ(tag(Rol::Catalogo), "catálogo");
  EXPECT_EQ(tag(Rol::Indice), "índice");
}

TEST(Cuerpo, OrderEditsClampAndStampTheModifiedTime) {
  // Each case gets its own body built at time 1 while the edits run at 9, so `modificado` is 9
  // after a real change and 1 after a refused or empty one.
  auto fresh = [] {
    auto cuerpo = Cuerpo::nuevo("o", "n", Ninguna{}, 1);
    for (const auto& atomo : {A, B, C}) cuerpo.agregar(atomo, 1);
    return cuerpo;
  };
  struct Case {
    const char* what;
    std::function<bool(Cuerpo&)> edit;
    bool result;
    std::vector<Uuid> order;
    std::uint64_t modificado;
  };
  const Case cases[] = {
      {"agregar a repeat",
       [](Cuerpo& c) {
         c.agregar(A, 9);
         // `agregar` and `insertar` return nothing; a fixed true lets them share the table with
         // the edits that report a result.
         return true;
       },
       true,
       {A, B, C, A},
       9},
      {"insertar past the end",
       [](Cuerpo& c) {
         c.insertar(99, A, 9);
         return true;
       },
       true,
       {A, B, C, A},
       9},
      {"insertar at 1",
       [](Cuerpo& c) {
         c.insertar(1, C, 9);
         return true;
       },
       true,
       {A, C, B, C},
       9},
      {"remover", [](Cuerpo& c) { return c.remover(B, 9); }, true, {A, C}, 9},
      {"remover absent", [](Cuerpo& c) { return c.remover(id(0x77), 9); }, false, {A, B, C}, 1},
      {"mover last to 1000", [](Cuerpo& c) { return c.mover(C, 1000, 9); }, true, {A, B, C}, 1},
      {"mover first to 1", [](Cuerpo& c) { return c.mover(A, 1, 9); }, true, {B, A, C}, 9},
      {"mover first to the end", [](Cuerpo& c) { return c.mover(A, 7, 9); }, true, {B, C, A}, 9},
      {"mover last to 0", [](Cuerpo& c) { return c.mover(C, 0, 9); }, true, {C, A, B}, 9},
      {"mover absent", [](Cuerpo& c) { return c.mover(id(0x77), 0, 9); }, false, {A, B, C}, 1},
  };
  for (const auto& c : cases) {
    auto cuerpo = fresh();
    EXPECT_EQ(c.edit(cuerpo), c.result) << c.what;
    EXPECT_EQ(cuerpo.atomos, c.order) << c.what;
    EXPECT_EQ(cuerpo.meta.modificado, c.modificado) << c.what;
    // No order edit may touch the creation time.
    EXPECT_EQ(cuerpo.meta.creado, 1u) << c.what;
  }
  EXPECT_EQ(fresh().posicion(C), 2u);
  EXPECT_EQ(fresh().posicion(id(0x77)), std::nullopt);
}

TEST(Cuerpo, SetCorteStampsAndRederivesTheSections) {
  crypto::SeededRandom random(2);
  auto cuerpo = Cuerpo::nuevo("o", "n", Ninguna{}, 1, random);
  for (const auto& atomo : {A, B, C}) cuerpo.agregar(atomo, 1);
  // Stores one section per atom first, so the new cut has something to replace.
  cuerpo.normalizar_secciones(random);
  cuerpo.set_corte(Corte::Continuo, 4, random);
  EXPECT_EQ(cuerpo.meta.corte, Corte::Continuo);
  EXPECT_EQ(cuerpo.meta.modificado, 4u);
  // Under Continuo the three single-atom sections become one.
  EXPECT_EQ(cuerpo.lista_secciones().size(), 1u);
  // Normalising takes no time argument, so the stamp must still be the 4 given to `set_corte`.
  cuerpo.normalizar_secciones(random);
  EXPECT_EQ(cuerpo.meta.modificado, 4u);
}

// A derived summary body laid out by hand.
std::vector<std::uint8_t> summary_fixture() {
  // Byte strings and lists are preceded by their length; 0x10 announces the 16 bytes of the id.
  std::vector<std::uint8_t> b = {0x10};
  b.insert(b.end(), 16, 0x42);                         // id
  b.insert(b.end(), {0x05, 'v', 'o', 'r', 'm', 'o'});  // origen
  b.insert(b.end(), {0x01, 't'});                      // nombre
  b.insert(b.end(), {0x01, 0x02, 'd', 'e'});           // descripcion
  // 0x03 is the position of Resumen in the Intencion variant, and 0x00 marks the optional limit as
  // absent.
  b.insert(b.end(), {0x03, 0x00});                     // Resumen without limite
  b.insert(b.end(), {0x01, 0x10});                     // derivado_de
  b.insert(b.end(), 16, 0x07);
  // After the presence byte, the number is stored seven bits per byte, low bits first: 0xAC gives
  // 44, 0x02 adds 2 * 128, making 300.
  b.insert(b.end(), {0x01, 0xAC, 0x02});        // derivado_en 300
  b.insert(b.end(), {0xAC, 0x02, 0xAD, 0x02});  // creado 300, modificado 301
  b.insert(b.end(), {0x02, 0x01});              // Continuo, Hebrado
  b.insert(b.end(), {0x01, 0x10});              // one atom
  b.insert(b.end(), 16, 0xA1);
  b.insert(b.end(), {0x01, 0x10});  // asignacion: one entry
  b.insert(b.end(), 16, 0xA1);
  b.push_back(0x10);
  b.insert(b.end(), 16, 0x51);
  b.push_back(0x00);  // no labels
  return b;
}

Cuerpo summary_body() {
  // The same body as `summary_fixture`, field by field; a change to one needs the matching change
  // in the other.
  Cuerpo c;
  c.id = id(0x42);
  c.origen = "vormo";
  c.meta.nombre = "t";
  c.meta.descripcion = "de";
  c.meta.intencion = Resumen{};
  c.meta.derivado_de = id(0x07);
  c.meta.derivado_en = 300;
  c.meta.creado = 300;
  c.meta.modificado = 301;
  c.meta.corte = Corte::Continuo;
  c.meta.rol = Rol::Hebrado;
  c.atomos = {A};
  // Yields the fixture's single assignment, atom A to section 0x51, without a label.
  c.secciones.etiquetar(A, id(0x51));
  return c;
}

TEST(CuerpoEncoding, WritesTheHeaderInlineAndReadsItBack) {
  // The comparison also fails when `serializar` returns an error, as an expected equals a plain
  // value only when it holds one.
  EXPECT_EQ(summary_body().serializar(), summary_fixture());
  auto bytes = summary_fixture();
  bytes.insert(bytes.end(), {0xFF, 0x00, 0x13});  // trailing bytes are ignored
  EXPECT_EQ(Cuerpo::deserializar(bytes), summary_body());

  crypto::SeededRandom random(3);
  auto drafted = Cuerpo::nuevo("vormo", "cuerda 3", Tono{"cálido"}, 1700000000, random);
  for (const auto& atomo : {A, B, C}) drafted.agregar(atomo, 1700000001);
  drafted.normalizar_secciones(random);
  // Adds a section label, which the hand-written fixture does not have, to the round trip.
  drafted.secciones.set_rotulo(dravo_seccion::derivada(B), "medio");
  const auto encoded = drafted.serializar();
  ASSERT_TRUE(encoded);
  EXPECT_EQ(Cuerpo::deserializar(*encoded), drafted);
}

TEST(CuerpoEncoding, IntentsCarryTheirPayloads) {
  // The first byte is the alternative's index in the variant, so reordering Intencion would change
  // the meaning of stored bodies.
  const std::pair<Intencion, std::vector<std::uint8_t>> cases[] = {
      {Ninguna{}, {0x00}},
      {Reservada1{}, {0x01}},
      {Tono{"a"}, {0x02, 0x01, 'a'}},
      {Resumen{}, {0x03, 0x00}},
      {Resumen{300}, {0x03, 0x01, 0xAC, 0x02}},
      {Reescritura{"b"}, {0x04, 0x01, 'b'}},
      {Reservada5{}, {0x05}},
      {Custom{"c"}, {0x06, 0x01, 'c'}},
  };
  for (const auto& [intencion, bytes] : cases) {
    EXPECT_EQ(compact::encode_compact(intencion), bytes) << intencion.index();
    EXPECT_EQ(compact::decode_compact<Intencion>(bytes), intencion) << intencion.index();
  }
}

TEST(CuerpoEncoding, RefusesMalformedBodiesWithOneText) {
  const auto good = summary_fixture();
  // Offsets into the fixture: 17 id, 6 origen, 2 nombre, 4 descripcion.
  const std::size_t descripcion = 17 + 6 + 2, intencion = descripcion + 4;
  // Skips the intent (2), `derivado_de` (18), `derivado_en` (3) and both times (4): 29 + 27 = 56,
  // with the role at 57.
  const std::size_t corte = intencion + 2 + 18 + 3 + 4, rol = corte + 1;
  // Checks the offset arithmetic, so a changed fixture stops the test here instead of damaging the
  // wrong byte.
  ASSERT_EQ(good[corte], 0x02);
  // Replaces one byte of a copy with a sequence of any length, leaving `good` intact for the next
  // case.
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto b = good;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return b;
  };
  // Each case breaks one thing. The oversized limit encodes 0x10 shifted left by 28 bits, which is
  // 2^32, one more than 32 bits can hold.
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"intent 7", with(intencion, {0x07})},
      {"option byte 2", with(descripcion, {0x02})},
      {"limite past 32 bits", with(intencion + 1, {0x01, 0x80, 0x80, 0x80, 0x80, 0x10})},
      {"corte 3", with(corte, {0x03})},
      {"rol 4", with(rol, {0x04})},
      {"id of length 17", with(0, {0x11})},
      {"cut short", {good.begin(), good.end() - 1}},
      {"empty", {}},
  };
  for (const auto& [what, bytes] : cases) {
    const auto decoded = Cuerpo::deserializar(bytes);
    // Must stop the test on success, because `error()` may be read only when there is no value.
    ASSERT_FALSE(decoded) << what;
    EXPECT_EQ(to_string(decoded.error()), "cuerpo :: deserializacion fallida") << what;
  }
  EXPECT_EQ(to_string(CuerpoError::Serializacion), "cuerpo :: serializacion fallida");
}

}  // namespace
