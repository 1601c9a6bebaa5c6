/*
 * Pins how a rule is built from a transformation, how its parameters are read back, and which
 * bytes it encodes to. A rule is a function name with an ordered list of parameters, and the tests
 * compare whole rules or whole byte strings. A change in parameter order or in the encoding
 * therefore shows up here.
 */
#include "dravo_dimension/regla.hpp"

#include <gtest/gtest.h>

#include "dravo_transform/transformacion.hpp"
#include "fixture.hpp"

namespace {

using namespace dravo_dimension_test;

using namespace dravo_dimension;
using dravo_transform::TipoTransformacion;
using dravo_transform::Transformacion;

const Uuid SOURCE = id(0x50);

TEST(Regla, DeTransformacionNamesTheKindAndTakesItsTexts) {
  using T = TipoTransformacion;
  // Each expected rule starts with the source canvas, followed by the kind's texts: the number 120
  // becomes the text "120", an unset number adds nothing, Traza gives one text per name, and
  // Custom's second string is left out.
  const std::pair<T, Regla> cases[] = {
      {{T::Identidad{}}, {"IDENTIDAD", {lienzo(SOURCE)}}},
      {{T::Traducir{"en"}}, {"TRADUCIR", {lienzo(SOURCE), texto("en")}}},
      {{T::Tono{"seco"}}, {"TONO", {lienzo(SOURCE), texto("seco")}}},
      {{T::Resumir{}}, {"RESUMIR", {lienzo(SOURCE)}}},
      {{T::Resumir{120}}, {"RESUMIR", {lienzo(SOURCE), texto("120")}}},
      {{T::Reescribir{"breve"}}, {"REESCRIBIR", {lienzo(SOURCE), texto("breve")}}},
      {{T::Custom{"Prosa", "ignorado"}}, {"CUSTOM", {lienzo(SOURCE), texto("Prosa")}}},
      {{T::Traza{{"ana", "luis"}}}, {"TRAZA", {lienzo(SOURCE), texto("ana"), texto("luis")}}},
      {{T::Esquema{}}, {"ESQUEMA", {lienzo(SOURCE)}}},
  };
  for (const auto& [tipo, regla] : cases) {
    const Transformacion t{id(1), SOURCE, id(2), tipo, "texto", 3, 4};
    EXPECT_EQ(Regla::de_transformacion(t), regla) << regla.funcion;
  }
}

TEST(Regla, AccessorsReadParametersInOrder) {
  const Regla regla{"F", {texto("a"), lienzo(id(1)), lienzo(id(2)), texto("b")}};
  EXPECT_EQ(regla.fuente(), id(1));
  EXPECT_EQ(regla.extras(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(regla.recortes().empty());

  // Adding the same clipping twice keeps both, so clippings behave as a list and not as a set.
  const auto cut = regla.con_recorte(id(9)).con_recorte(id(9));
  EXPECT_EQ(cut.recortes(), (std::vector{id(9), id(9)}));
  EXPECT_EQ(regla.params.size(), 4u);  // the copy was extended, not the original
  EXPECT_EQ((Regla{"F", {}}.fuente()), std::nullopt);
}

TEST(ReglaEncoding, RecordsAndTheirFailures) {
  EXPECT_EQ(compact::encode_compact(Regla{"AB", {}}), (compact::Bytes{0x02, 'A', 'B', 0x00}));

  const ReglaCelda celda{id(1), id(2), Regla{"F", {texto("x")}}, id(3)};
  // An id is a 0x10 length byte and 16 bytes, so two ids put the rule at offset 2 * 17 = 34.
  compact::Bytes expected{0x10};
  expected.insert(expected.end(), 16, 0x01);
  expected.push_back(0x10);
  expected.insert(expected.end(), 16, 0x02);
  expected.insert(expected.end(), {0x01, 'F', 0x01, 0x02, 0x01, 'x', 0x10});
  expected.insert(expected.end(), 16, 0x03);
  EXPECT_EQ(compact::encode_compact(celda), expected);
  EXPECT_EQ(compact::decode_compact<ReglaCelda>(expected), celda);

  auto bad_param = expected;
  // From offset 34 come the name length, 'F', the parameter count and, at 37, the kind byte: 0x02
  // is a text, 0x03 is refused.
  bad_param[34 + 3] = 0x03;
  auto bad_text = expected;
  // Offset 39 is the 'x'; 0xFF cannot occur in UTF-8.
  bad_text[34 + 5] = 0xFF;
  EXPECT_FALSE(compact::decode_compact<ReglaCelda>(bad_param));
  EXPECT_FALSE(compact::decode_compact<ReglaCelda>(bad_text));
}

}  // namespace
