/*
 * Checks the text forms of a rule and the parser that reads them. The formula form puts a cell
 * reference in place of the source canvas, while the full form writes every canvas and clipping as
 * a quoted "@lienzo:" or "@recorte:" reference, or with a label for a clipping. Only the full
 * forms are meant to read back, so a rule that would not survive the trip must yield no text at
 * all. The parser takes quoted arguments only and answers nullopt for anything malformed.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "dravo_dimension/regla.hpp"
#include "fixture.hpp"

namespace {

using namespace dravo_dimension_test;

using namespace dravo_dimension;
using narvo_core::cell::CellRef;

// The surrounding quotes are part of these constants, since references stand in a rule's text as
// quoted strings; the digits are those of id(2) and id(9).
const std::string L2 = "\"@lienzo:02020202-0202-0202-0202-020202020202\"";
const std::string R9 = "\"@recorte:09090909-0909-0909-0909-090909090909\"";

TEST(ReglaTexto, FormulaReadsTheSourceCellAndQuotesTheRest) {
  const CellRef b3 = *CellRef::from_str("B3");
  const CellRef fixed = *CellRef::from_str("$B$3");
  // Only the first canvas becomes the cell, wherever it stands among the parameters; a second
  // canvas is written by id. The reference keeps its dollar signs, and a quote inside a text is
  // doubled.
  const struct {
    Regla regla;
    CellRef cell;
    std::string text;
  } rows[] = {
      {{"TRADUCIR", {lienzo(id(1)), texto("en")}}, b3, "TRADUCIR(B3, \"en\")"},
      {{"TRADUCIR", {lienzo(id(1)), texto("en"), lienzo(id(2))}}, b3, "TRADUCIR(B3, \"en\", " + L2 + ")"},
      {{"F", {texto("x"), lienzo(id(1)), recorte(id(9))}}, fixed, "F(\"x\", $B$3, " + R9 + ")"},
      {{"TONO", {lienzo(id(1)), texto("di \"hola\"")}}, b3, "TONO(B3, \"di \"\"hola\"\"\")"},
      {{"VACIA", {}}, b3, "VACIA()"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.regla.formula(row.cell), row.text);
  // A name that is not a plain function name gives no formula.
  for (const char* name : {"F(Z9)+G", "", "A B", "F\"", "=F"})
    EXPECT_EQ((Regla{name, {lienzo(id(1))}}.formula(b3)), std::nullopt) << name;
}

TEST(ReglaTexto, FullFormReadsBackEqual) {
  // The awkward cases are a non-ASCII name, a comma and quotes inside a text, an empty text, and
  // texts that begin like a reference but lack the colon, which stay plain texts.
  const Regla rules[] = {
      {"TRADUCIR", {lienzo(id(1)), texto("en"), lienzo(id(2))}},
      {"Añadir_2", {recorte(id(9)), texto("di \"hola\", luego"), texto(""), texto("@lienzo")}},
      {"VACIA", {}},
      {"F", {texto("@recorteX0000")}},
  };
  for (const auto& regla : rules) {
    const std::optional<std::string> text = regla.formula_plena();
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(text) << regla.funcion;
    EXPECT_EQ(Regla::parsear(*text), regla) << *text;
  }
  const Regla traducir{"TRADUCIR", {lienzo(id(1)), texto("en")}};
  EXPECT_EQ(traducir.formula_plena(), "TRADUCIR(\"@lienzo:01010101-0101-0101-0101-010101010101\", \"en\")");
}

// Rules whose full text would read back as another rule, or not at all.
TEST(ReglaTexto, NoFullFormForRulesThatWouldNotReadBack) {
  // The first three names are not plain function names. The fourth rule's text would read back as
  // a canvas parameter, and the fifth's would be refused as a clipping with a bad id.
  const Regla rules[] = {
      {"", {texto("x")}},
      {"DOS PALABRAS", {}},
      {"F(", {}},
      {"F", {texto("@lienzo:02020202-0202-0202-0202-020202020202")}},
      {"F", {texto("@recorte:no es uuid")}},
  };
  for (const auto& regla : rules) EXPECT_EQ(regla.formula_plena(), std::nullopt) << regla.funcion;
}

TEST(ReglaTexto, LabelsStandForClippings) {
  const std::map<Uuid, std::string> labels = {{id(9), "cita \"A\""}};
  const Regla regla{"F", {lienzo(id(1)), recorte(id(9)), recorte(id(8))}};
  // Only id(9) has a label, so id(8) falls back to its written id. Quotes inside the label are
  // doubled as in any text.
  const auto text = regla.formula_plena_rotulada([&](const Uuid& u) -> std::optional<std::string> {
    auto it = labels.find(u);
    if (it == labels.end()) return std::nullopt;
    return it->second;
  });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "F(\"@lienzo:01010101-0101-0101-0101-010101010101\", \"@recorte:cita \"\"A\"\"\", "
            "\"@recorte:08080808-0808-0808-0808-080808080808\")");

  // The inverse of the labelling: it finds the id whose label matches. The id written for id(8)
  // matches no label and must still be read as an id.
  auto by_label = [&](std::string_view label) -> std::optional<Uuid> {
    for (const auto& [u, l] : labels) {
      if (l == label) return u;
    }
    return std::nullopt;
  };
  EXPECT_EQ(Regla::parsear_rotulada(*text, by_label), regla);
  EXPECT_EQ(Regla::parsear(*text), std::nullopt);  // the label is found by nobody
}

TEST(ReglaTexto, ParseRefusesMalformedTexts) {
  // Blanks, even the ideographic space U+3000, are accepted around the name, the parentheses and
  // the commas, and a braced id is accepted too. A trailing comma, a missing comma, an unclosed
  // quote or an unquoted argument such as B3 refuses the whole text.
  const struct {
    std::string text;
    std::optional<Regla> regla;
  } rows[] = {
      {"  F( )\n", Regla{"F", {}}},
      {"\u3000Fx (\"a\" ,  \"b\")", Regla{"Fx", {texto("a"), texto("b")}}},
      {"F(\"a\"\"\")", Regla{"F", {texto("a\"")}}},
      {"F(\"@recorte\")", Regla{"F", {texto("@recorte")}}},
      {"F(\"@recorteX0\")", Regla{"F", {texto("@recorteX0")}}},
      {"F(\"@lienzo:{01010101-0101-0101-0101-010101010101}\")", Regla{"F", {lienzo(id(1))}}},
      {"MI REGLA(\"a\")", std::nullopt},
      {"(\"a\")", std::nullopt},
      {"F(\"a\"", std::nullopt},
      {"F", std::nullopt},
      {"F(B3, \"en\")", std::nullopt},
      {"F(\"a\",)", std::nullopt},
      {"F(\"a\", )", std::nullopt},
      {"F(\"a\" \"b\")", std::nullopt},
      {"F(\"a)", std::nullopt},
      {"F(\"@lienzo:B3\")", std::nullopt},
      {"F(\"@recorte:sin etiqueta\")", std::nullopt},
      {"F-G(\"a\")", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(Regla::parsear(row.text), row.regla) << row.text;
}

// The formula form is for the cell engine, not for this parser.
TEST(ReglaTexto, FormulaTextDoesNotParseAsARule) {
  // The source comes out as a bare cell reference, and the parser accepts only quoted arguments.
  const Regla regla{"TRADUCIR", {lienzo(id(1)), texto("en")}};
  EXPECT_EQ(Regla::parsear(*regla.formula(CellRef{1, 2})), std::nullopt);
}

}  // namespace
