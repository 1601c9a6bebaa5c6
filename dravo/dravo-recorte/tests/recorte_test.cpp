/*
 * Exercises cutting, label checking, label indexing and the compact encoding of clippings. Small
 * helpers build ids from one repeated byte and clippings without pieces, so each case shows only
 * the id and label it depends on. The encoding test spells out the expected bytes, then damages
 * copies of them to see decoding fail.
 */
#include "dravo_recorte/recorte.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_recorte::Recorte;
using dravo_recorte::RotuloRechazado;
using dravo_recorte::Trozo;
using dravo_recorte::Uuid;

Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

Recorte labelled(std::uint8_t b, std::optional<std::string> rotulo) {
  return Recorte{id(b), std::move(rotulo), {}};
}

TEST(Trozo, CutsCharacterRanges) {
  // Characters 1 and 2 are "ñe", three bytes long; the text has five characters, so an end of 6 is
  // refused.
  const auto trozo = Trozo::acunar(id(1), "añejo", 1, 3);
  ASSERT_TRUE(trozo);
  EXPECT_EQ(*trozo, (Trozo{id(1), 1, 3, "ñe"}));
  EXPECT_EQ(Trozo::acunar(id(1), "añejo", 2, 6), std::nullopt);
  EXPECT_EQ(Trozo::acunar(id(1), "añejo", 3, 2), std::nullopt);
}

TEST(Recorte, AcunarGivesAFreshUnlabelledClipping) {
  crypto::SeededRandom random(4);
  // Atom 2 comes twice and before atom 1, so the checks tell the kept order of the pieces from the
  // set of distinct atoms.
  const std::vector<Trozo> trozos = {{id(2), 0, 1, "a"}, {id(1), 0, 1, "b"}, {id(2), 1, 2, "c"}};
  const auto recorte = Recorte::acunar(trozos, random);
  // Draws from the same source again, which has moved on, so the ids must differ.
  const auto otro = Recorte::acunar(trozos, random);
  EXPECT_NE(recorte.id, otro.id);
  EXPECT_EQ(recorte.rotulo, std::nullopt);
  EXPECT_EQ(recorte.trozos, trozos);
  EXPECT_TRUE(recorte.toca(id(1)));
  EXPECT_FALSE(recorte.toca(id(3)));
  EXPECT_EQ(recorte.atomos(), (std::set{id(1), id(2)}));
}

TEST(RevisarRotulo, TrimsAndRefuses) {
  // "Cita " is stored untrimmed, so a match also proves that stored labels are trimmed before
  // comparing.
  const std::vector<Recorte> recortes = {labelled(1, "Cita "), labelled(2, std::nullopt),
                                         labelled(3, "Otra")};
  struct Case {
    std::uint8_t own;
    std::string_view rotulo;
    std::expected<std::string, RotuloRechazado> expected;
  };
  // The UUID cases cover the hyphenated, bare, braced and URN forms. The last label is one digit
  // short of a UUID and passes as ordinary text.
  const Case cases[] = {
      {2, "  ", std::unexpected(RotuloRechazado::Vacio)},
      {2, "\u3000\n", std::unexpected(RotuloRechazado::Vacio)},
      {2, " Cita ", std::unexpected(RotuloRechazado::Repetido)},
      {1, " Cita ", "Cita"},  // only the own clipping has it
      {2, "cita", "cita"},    // case-sensitive
      {2, "\u00A0Nueva\u2028", "Nueva"},
      {2, "123e4567-e89b-12d3-a456-426614174000", std::unexpected(RotuloRechazado::PareceUuid)},
      {2, " 123E4567E89B12D3A456426614174000 ", std::unexpected(RotuloRechazado::PareceUuid)},
      {2, "{123e4567-e89b-12d3-a456-426614174000}", std::unexpected(RotuloRechazado::PareceUuid)},
      {2, "urn:uuid:123e4567-e89b-12d3-a456-426614174000", std::unexpected(RotuloRechazado::PareceUuid)},
      {2, "123e4567-e89b-12d3-a456-42661417400", "123e4567-e89b-12d3-a456-42661417400"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(revisar_rotulo(recortes, id(c.own), c.rotulo), c.expected) << c.rotulo;
  EXPECT_EQ(to_string(RotuloRechazado::Repetido), "otro recorte ya tiene ese rótulo");
}

TEST(IndicePorRotulo, KeepsOnlyLabelsOneClippingHas) {
  // "A" and "A " become the same label once trimmed, so neither clipping is indexed. The blank
  // label and the missing one are skipped, and "Á" stays distinct from "A".
  const std::vector<Recorte> recortes = {labelled(1, "A"),   labelled(2, " B"),         labelled(3, "A "),
                                         labelled(4, "   "), labelled(5, std::nullopt), labelled(6, "Á")};
  EXPECT_EQ(indice_por_rotulo(recortes), (std::map<std::string, Uuid>{{"B", id(2)}, {"Á", id(6)}}));
  EXPECT_EQ(rotulos_unicos(recortes), (std::map<Uuid, std::string>{{id(2), "B"}, {id(6), "Á"}}));
}

TEST(RecorteEncoding, FieldsInOrder) {
  const Recorte recorte{id(7), "r", {{id(1), 1, 300, "ñ"}}};
  // The id is written as its length, 16, and then its bytes.
  std::vector<std::uint8_t> expected = {0x10};
  expected.insert(expected.end(), 16, 0x07);
  // In order: label present, label length 1, the letter, one piece, and the length of the atom id.
  expected.insert(expected.end(), {0x01, 0x01, 'r', 0x01, 0x10});
  expected.insert(expected.end(), 16, 0x01);
  // 300 takes two bytes, low seven bits first: 0xAC gives 44 and 0x02 gives 2 * 128 = 256. The
  // text's length of 2 counts bytes, not characters.
  expected.insert(expected.end(), {0x01, 0xAC, 0x02, 0x02, 0xC3, 0xB1});
  EXPECT_EQ(compact::encode_compact(recorte), expected);
  EXPECT_EQ(compact::decode_compact<Recorte>(expected), recorte);

  auto bad_option = expected;
  // Index 17 follows the length byte and the 16 id bytes, so it is the marker for the optional
  // label; 2 is not a valid one.
  bad_option[17] = 0x02;
  EXPECT_FALSE(compact::decode_compact<Recorte>(bad_option));
  auto bad_text = expected;
  bad_text.back() = 0x28;  // C3 28 is not UTF-8
  EXPECT_FALSE(compact::decode_compact<Recorte>(bad_text));
  // Without its last byte the text is shorter than its stated length.
  EXPECT_FALSE(compact::decode_compact<Recorte>(std::span(expected).first(expected.size() - 1)));
}

}  // namespace
