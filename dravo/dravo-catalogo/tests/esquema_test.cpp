/*
 * Checks heading lines at levels 2, 0 and 1; an empty title still leaves the space after the
 * hashes.
 */
#include "dravo_catalogo/esquema.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_catalogo::esquema::EntradaEsquema;
using dravo_catalogo::esquema::texto_de_entrada;

TEST(Esquema, HeadingLineHasOneHashPerLevel) {
  EXPECT_EQ(texto_de_entrada({"Intro", 2}), "## Intro");
  EXPECT_EQ(texto_de_entrada({"Intro", 0}), " Intro");
  EXPECT_EQ(texto_de_entrada({"", 1}), "# ");
}

}  // namespace
