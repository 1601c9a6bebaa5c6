// The upgrade report: chaining steps, absorbing documents, the summary line.
#include "dravo_proyecto/migracion.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using dravo_proyecto::migracion::InformeMigracion;
using fixture::id;

// A report of one step, from form desde to desde + 1, over a single document with the given number
// of canvases.
InformeMigracion step(std::uint32_t desde, std::size_t lienzos) {
  return InformeMigracion::de_paso(desde, lienzos);
}

// Both steps treat the same document, so documentos stays 1 and lienzos stays 2. Section counts
// are not added either: 5 and 4 give 5. Discarded items are separate losses at each step, so cards
// add up to 1 + 2 = 3 and the zone lists are joined in step order.
TEST(InformeMigracion, ChainingSpansTheFormsAndCountsDocumentsOnce) {
  auto first = step(1, 2);
  first.secciones_contadas = 5;
  first.zonas_descartadas = {{id(1), 3}};
  first.cartas_descartadas = 1;
  auto second = step(2, 2);
  second.secciones_contadas = 4;
  second.zonas_descartadas = {{id(2), 0}};
  second.cartas_descartadas = 2;
  second.cartas_sin_eje = 1;

  // Both reports are moved from here, so only chained may be read afterwards.
  const auto chained = std::move(first).encadenar(std::move(second));
  EXPECT_EQ(chained.versiones, (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
  EXPECT_EQ(chained.documentos, 1u);
  EXPECT_EQ(chained.lienzos, 2u);
  EXPECT_EQ(chained.secciones_contadas, 5u);
  EXPECT_EQ(chained.zonas_descartadas,
            (std::vector<std::pair<crypto::Uuid, std::uint64_t>>{{id(1), 3}, {id(2), 0}}));
  EXPECT_EQ(chained.cartas_descartadas, 3u);
  EXPECT_EQ(chained.cartas_sin_eje, 1u);

  // One side without forms: the other's span.
  EXPECT_EQ(InformeMigracion{}.encadenar(step(6, 1)).versiones,
            (std::pair<std::uint32_t, std::uint32_t>{6, 7}));
  // The empty report must not drag the span down to zero from this side either.
  EXPECT_EQ(step(6, 1).encadenar(InformeMigracion{}).versiones,
            (std::pair<std::uint32_t, std::uint32_t>{6, 7}));
}

TEST(InformeMigracion, AbsorbingSumsEveryCountOfOtherDocuments) {
  // The steps need not be adjacent: the span keeps the outer ends, 3 and 8, across the gap.
  auto file = step(3, 1).encadenar(step(7, 1));  // (3, 8)
  file.secciones_contadas = 2;
  auto other = step(1, 2).encadenar(step(7, 2));  // (1, 8)
  other.secciones_contadas = 3;
  other.ejes_sintetizados = 1;
  other.zonas_descartadas = {{id(4), 1}};
  // Unlike chaining, this joins reports of different documents, so documents give 1 + 1 = 2,
  // canvases 1 + 2 = 3 and sections 2 + 3 = 5. The span widens to the lowest start and the highest
  // end.
  file.absorber(std::move(other));
  EXPECT_EQ(file.versiones, (std::pair<std::uint32_t, std::uint32_t>{1, 8}));
  EXPECT_EQ(file.documentos, 2u);
  EXPECT_EQ(file.lienzos, 3u);
  EXPECT_EQ(file.secciones_contadas, 5u);
  EXPECT_EQ(file.ejes_sintetizados, 1u);
  EXPECT_EQ(file.zonas_descartadas.size(), 1u);
}

TEST(InformeMigracion, Summaries) {
  // Counted sections alone are no reason for a summary line.
  InformeMigracion sections_only;
  sections_only.secciones_contadas = 4;
  // One card without an axis is enough for a line, even with no forms set, and the span then
  // prints as v0 → v0.
  InformeMigracion count_only;
  count_only.cartas_sin_eje = 2;
  auto every_piece = step(1, 3);
  // Replaces the 1 to 2 span that step set.
  every_piece.versiones = {{1, 8}};
  every_piece.secciones_contadas = 7;
  every_piece.cartas_descartadas = 2;
  // The summary counts entries, not their numbers: these give 3, although id 1 is repeated and the
  // last number is zero.
  every_piece.zonas_descartadas = {{id(1), 4}, {id(1), 9}, {id(2), 0}};
  every_piece.ejes_sintetizados = 4;
  every_piece.conflictos_eje = 1;
  every_piece.cartas_sin_eje = 5;
  const std::pair<InformeMigracion, std::optional<std::string>> cases[] = {
      {InformeMigracion{}, std::nullopt},
      {sections_only, std::nullopt},
      {step(7, 3), "formato v7 → v8: 1 documento(s), 3 lienzo(s)"},
      {count_only,
       "formato v0 → v0: 0 documento(s), 0 lienzo(s) · 2 carta(s) sin eje (el par no convive en ninguna "
       "dimensión)"},
      {every_piece,
       "formato v1 → v8: 1 documento(s), 3 lienzo(s), 7 sección(es)"
       " · 2 carta(s) de hebras descartadas (sin par declarado, o par repetido)"
       " · 3 estilo(s) de zona descartados (apuntaban a un párrafo que no existe)"
       ", 4 eje(s) sintetizados"
       " · 1 conflicto(s) de eje contados (corte distinto o hija ausente)"
       " · 5 carta(s) sin eje (el par no convive en ninguna dimensión)"},
  };
  for (const auto& [informe, expected] : cases) EXPECT_EQ(informe.resumen(), expected);
}

}  // namespace
