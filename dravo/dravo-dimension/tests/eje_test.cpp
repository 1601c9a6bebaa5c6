/*
 * Checks axes, their planes and the section maps kept for each pair of axis and canvas. Ids are
 * derived from a seed and a name, so they are compared with values that a Python script computes
 * at run time. The encoding tests build the expected bytes by hand and compare them in both
 * directions, which pins the stored layout as well as the round trip.
 */
#include "dravo_dimension/eje.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "fixture.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using namespace dravo_dimension_test;

using namespace dravo_dimension::eje;
using dravo_dimension::Param;
using dravo_dimension::Regla;

const Uuid X = id(0x11), Y = id(0x22), Z = id(0x33);

// FNV-1a-128 with the offset basis XORed with a seed, as an independent
// implementation computes it.
constexpr const char* PYTHON_FNV = R"(
P = (1 << 88) + 0x13B
BASIS = 0x6c62272e07bb014262b821756295c58d
def fnv(seed, data):
    h = BASIS ^ seed
    for byte in data:
        h = ((h ^ byte) * P) % (1 << 128)
    return h
axis = fnv(0, "prosa".encode())
print("%032x %032x %032x" % (axis, fnv(axis, b"base"), fnv(0, "año".encode())))
)";

TEST(Eje, IdsAreSeededFnv1a128AsPythonComputesThem) {
  const auto run = outside_tool::run_tool({"python3", "-c", PYTHON_FNV});
  ASSERT_EQ(run.exit_code, 0) << "python3 (Debian package python3) is needed: " << run.error;
  const auto expected = outside_tool::words(run.out);
  ASSERT_EQ(expected.size(), 3u);

  const auto prosa = Eje::nuevo(0, "prosa", Rol::Base, Corte::Atomo);
  EXPECT_EQ(crypto::to_hex(prosa.id.bytes), expected[0]);
  ASSERT_EQ(prosa.planos.size(), 1u);
  EXPECT_EQ(prosa.planos[0].nombre, "base");
  // The id of the axis seeds the ids of its planes, so "base" hashes differently under each axis.
  EXPECT_EQ(crypto::to_hex(prosa.planos[0].id.bytes), expected[1]);
  // The accented letter checks that the hash runs over UTF-8 bytes, as the script does with its
  // encoded string.
  EXPECT_EQ(crypto::to_hex(id_semillado(0, "año").bytes), expected[2]);
}

TEST(Eje, EqualNamesGiveEqualIdsAndBasePlanesDifferByAxis) {
  const auto a = Eje::nuevo(0, "idioma", Rol::Hebrado, Corte::Atomo);
  const auto b = Eje::nuevo(0, "idioma", Rol::Catalogo, Corte::Continuo);
  const auto c = Eje::nuevo(0, "tono", Rol::Hebrado, Corte::Atomo);
  // Role and cut differ between these two axes, so only seed and name can enter the id.
  EXPECT_EQ(a.id, b.id);
  EXPECT_NE(a.id, Eje::nuevo(1, "idioma", Rol::Hebrado, Corte::Atomo).id);
  EXPECT_NE(a.planos[0].id, c.planos[0].id);
  EXPECT_EQ(semilla_de(a.id) >> 64, semilla_de(b.id) >> 64);

  auto eje = a;
  const auto en = eje.agregar_plano("en", std::nullopt);
  EXPECT_EQ(eje.agregar_plano("en", Regla{"TRADUCIR", {}}), en);  // not refused
  EXPECT_EQ(en, id_semillado(semilla_de(eje.id), "en"));
  // The base plane and two planes called "en" with the same id. Keeping plane names distinct is
  // therefore up to the caller.
  EXPECT_EQ(eje.planos.size(), 3u);
}

TEST(Eje, CanvasesMoveBetweenPlanes) {
  auto eje = Eje::nuevo(0, "idioma", Rol::Hebrado, Corte::Atomo);
  const auto en = eje.agregar_plano("en", std::nullopt);
  const auto fr = eje.agregar_plano("fr", std::nullopt);
  eje.poner_en_base(X);
  eje.poner_lienzo(en, Y);
  eje.poner_lienzo(en, Z);
  eje.poner_lienzo(en, Y);  // already there: to the end
  EXPECT_EQ(eje.planos[1].lienzos, (std::vector{Z, Y}));

  eje.poner_lienzo(id(0x99), X);  // no such plane: nothing moves
  EXPECT_EQ(eje.planos[0].lienzos, (std::vector{X}));

  eje.poner_lienzo(fr, X);
  // Placing a canvas in one plane takes it out of the plane that held it, so a canvas has one
  // place within the axis.
  EXPECT_TRUE(eje.planos[0].lienzos.empty());
  EXPECT_EQ(eje.plano_de(X)->id, fr);
  eje.poner_en_base(Z);
  EXPECT_EQ(eje.planos[0].lienzos, (std::vector{Z}));
  EXPECT_EQ(eje.planos[1].lienzos, (std::vector{Y}));
  EXPECT_EQ(eje.plano_de(id(0x99)), nullptr);
}

// Writes the length, 0x10 for sixteen bytes, and then the bytes, so an id takes 17 bytes in the
// encoding.
void append_uuid(std::vector<std::uint8_t>& b, const Uuid& u) {
  b.push_back(0x10);
  b.insert(b.end(), u.bytes.begin(), u.bytes.end());
}

// An axis "t" (Catalogo, Continuo) with one plane "p" holding X and a rule
// using every parameter kind.
std::vector<std::uint8_t> axis_fixture(std::uint8_t plane_count) {
  std::vector<std::uint8_t> b;
  append_uuid(b, id(0xE0));
  // Name length and name, role, cut, then the number of planes. After the 17 bytes of the id these
  // start at offset 17, which puts the role at 19 and the cut at 20.
  b.insert(b.end(), {0x01, 't', 0x02, 0x02, plane_count});
  for (std::uint8_t i = 0; i < plane_count; ++i) {
    append_uuid(b, id(0xF0));
    // Plane name with its length, then a count of one canvas. The 0x01 that opens the bytes after
    // X marks the rule as present.
    b.insert(b.end(), {0x01, 'p', 0x01});
    append_uuid(b, X);
    b.insert(b.end(), {0x01, 0x01, 'R', 0x03, 0x00});  // a rule "R": 3 params, Lienzo
    append_uuid(b, Y);
    b.push_back(0x01);  // Recorte
    append_uuid(b, Z);
    b.insert(b.end(), {0x02, 0x02, 'e', 'n'});  // Texto "en"
  }
  return b;
}

TEST(EjeEncoding, AxisFixtureRoundTrips) {
  Eje eje{id(0xE0), "t", Rol::Catalogo, Corte::Continuo, {}};
  eje.planos.push_back(
      Plano{id(0xF0), "p", {X}, Regla{"R", {{Param::Lienzo{Y}}, {Param::Recorte{Z}}, {Param::Texto{"en"}}}}});
  EXPECT_EQ(compact::encode_compact(eje), axis_fixture(1));
  EXPECT_EQ(compact::decode_compact<Eje>(axis_fixture(1)), eje);

  const auto fixture = axis_fixture(1);
  auto bad_rol = fixture, bad_corte = fixture;
  // Overwrites the role byte, and below it the cut byte, with values the decoder must refuse
  // instead of turning them into an enumerator.
  bad_rol[19] = 0x04;
  bad_corte[20] = 0x03;
  EXPECT_FALSE(compact::decode_compact<Eje>(bad_rol));
  EXPECT_FALSE(compact::decode_compact<Eje>(bad_corte));
}

TEST(EjeEncoding, AnAxisReadWithoutPlanesIsKeptAndLeftAlone) {
  auto eje = compact::decode_compact<Eje>(axis_fixture(0));
  ASSERT_TRUE(eje);
  EXPECT_TRUE(eje->planos.empty());
  // The base plane is missing here, so placing a canvas must do nothing instead of indexing the
  // first plane.
  eje->poner_en_base(X);
  eje->poner_lienzo(id(0xF0), X);
  EXPECT_TRUE(eje->planos.empty());
  EXPECT_EQ(eje->plano_de(X), nullptr);
}

TEST(SeccionesDelHaz, ViewsConnectionsAndReapplying) {
  SeccionesDelHaz haz;
  EXPECT_EQ(haz.ver(X, Y), nullptr);
  // Asking for a connection creates its entry when there is none, whereas viewing it returned null
  // just above and created nothing.
  haz.conexion(X, Y).etiquetar(Z, Z);
  ASSERT_NE(haz.ver(X, Y), nullptr);
  EXPECT_EQ(haz.ver(X, Y)->de(Z), Z);
  // The key is ordered, axis first and canvas second, so the swapped pair finds nothing.
  EXPECT_EQ(haz.ver(Y, X), nullptr);

  crypto::SeededRandom random(1);
  const auto eje = Eje::nuevo(0, "resumen", Rol::Hebrado, Corte::Continuo);
  const std::vector atomos{X, Y, Z};
  haz.reaplicar(eje, Y, atomos, random);
  const auto* secciones = haz.ver(eje.id, Y);
  ASSERT_NE(secciones, nullptr);
  EXPECT_EQ(secciones->secciones(atomos).size(), 1u);  // a continuous cut makes one section

  // Encoded as the map alone: count, then axis, canvas and the section map.
  SeccionesDelHaz one;
  // Merely asking for the connection is enough to store an entry with an empty section map.
  one.conexion(X, Y);
  std::vector<std::uint8_t> expected{0x01};
  append_uuid(expected, X);
  append_uuid(expected, Y);
  expected.insert(expected.end(), {0x00, 0x00});
  EXPECT_EQ(compact::encode_compact(one), expected);
  EXPECT_EQ(compact::decode_compact<SeccionesDelHaz>(expected), one);
}

}  // namespace
