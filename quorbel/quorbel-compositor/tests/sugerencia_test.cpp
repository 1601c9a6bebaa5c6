/*
 * Checks the exact line describir writes for a boundary, with and without a label.
 */
#include "quorbel_compositor/sugerencia.hpp"

#include <gtest/gtest.h>

using quorbel_compositor::describir;
using quorbel_compositor::SugerenciaBoundary;

TEST(Sugerencia, DescribeRoundsTiesToEvenAndCutsTheLabel) {
  SugerenciaBoundary s;
  s.start = 4;
  s.count = 20;
  // 2.5 and 3.5 become 2 and 4; rounding halves up would give 3 and 4.
  s.rect = {2.5f, 3.5f, 320.49f, -0.6f};
  s.stable_frames = 31;
  EXPECT_EQ(describir(s), "  nodo 4 · 20 nodos · (2,4 320×-1) · 31 cuadros quieto");

  s.label = "ñandú — una etiqueta bastante más larga que veintiocho";
  // The cut counts 28 characters, not bytes: ñ, ú and the dash take several bytes each.
  EXPECT_EQ(describir(s), "  nodo 4 · 20 nodos · (2,4 320×-1) · 31 cuadros quieto «ñandú — una etiqueta bastant»");
  s.label = "corta";
  EXPECT_EQ(describir(s), "  nodo 4 · 20 nodos · (2,4 320×-1) · 31 cuadros quieto «corta»");
}
