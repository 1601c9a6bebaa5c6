/*
 * Checks the geometry of elements: bounding boxes, hit tests, translation, recolouring and
 * centres. Tables give small elements and results worked out by hand. The later tests also check
 * that the functions return changed copies and leave other fields alone.
 */
#include "tolmena_core/geom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tolmena_core;
using namespace tolmena_core::geom;

// Compares field by field with gtest's tolerance of 4 ULPs, so rounding in the box arithmetic does
// not fail a case.
void expect_caja(const Caja& got, const Caja& want, const char* what) {
  EXPECT_FLOAT_EQ(got.x, want.x) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
  EXPECT_FLOAT_EQ(got.ancho, want.ancho) << what;
  EXPECT_FLOAT_EQ(got.alto, want.alto) << what;
}

TEST(GeomCaja, PerVariant) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Elemento e;
    Caja want;
  };
  // Strokes and arrows grow by half their width: the point (3, 4) with width 2 starts at (2, 3)
  // and measures 2 by 2. "ñandú" has five characters at 11 each, hence 55, though it takes seven
  // bytes. The plot spans 300 ± 5 * 30, or 150 to 450, plus 12 on both sides: 138 and a width of
  // 324.
  const Case cases[] = {
      {"empty stroke", Trazo{{}, std::nullopt, 2}, {0, 0, 0, 0}},
      {"stroke of one point", Trazo{{{3, 4}}, std::nullopt, 2}, {2, 3, 2, 2}},
      {"stroke skips a NaN coordinate", Trazo{{{3, 4}, {nan, 10}}, std::nullopt, 0}, {3, 4, 0, 6}},
      {"stroke of only NaN", Trazo{{{nan, nan}}, std::nullopt, 2}, {0, 0, 0, 0}},
      {"text counts characters, not bytes", Texto{{1, 2}, "ñandú", 20, std::nullopt}, {1, 2, 55, 25}},
      {"arrow pointing back", Flecha{{10, 0}, {0, 4}, std::nullopt, 2}, {-1, -1, 12, 6}},
      {"rectangle ignores stroke width",
       Rectangulo{{1, 2}, {3, 4}, std::nullopt, 10, std::nullopt},
       {1, 2, 3, 4}},
      {"ellipse", Elipse{{10, 10}, {4, 2}, std::nullopt, 1, std::nullopt}, {6, 8, 8, 4}},
      {"plot", Funcion{"sin(x)", -5, 5, {300, 220}, 30, std::nullopt}, {138, 140, 324, 160}},
  };
  for (const auto& c : cases) expect_caja(caja(c.e), c.want, c.what);
}

TEST(GeomContiene, HitRules) {
  const Elemento elipse = Elipse{{10, 10}, {4, 2}, std::nullopt, 1, std::nullopt};
  const Elemento dos_iguales = Trazo{{{5, 5}, {5, 5}}, std::nullopt, 2};
  const Elemento flecha = Flecha{{0, 0}, {10, 0}, std::nullopt, 0};
  const Elemento rect = Rectangulo{{0, 0}, {10, 10}, std::nullopt, 1, std::nullopt};
  struct Case {
    const char* what;
    Elemento e;
    float x, y, t;
    bool want;
  };
  // An ellipse is hit by its box, so the corner (6, 8) counts though it lies off the curve. The
  // equal-point stroke reaches 2 + 2/2 = 3, so y = 8 hits and 8.5 misses. Limits are inclusive.
  const Case cases[] = {
      {"ellipse box corner", elipse, 6, 8, 0, true},
      {"outside ellipse box", elipse, 5.9f, 8, 0, false},
      {"stroke of equal points within t + width/2", dos_iguales, 5, 8, 2, true},
      {"stroke of equal points beyond", dos_iguales, 5, 8.5f, 2, false},
      {"arrow at exactly the tolerance", flecha, 5, 3, 3, true},
      {"arrow past its head", flecha, 13.5f, 0, 3, false},
      {"rectangle edge grown by t", rect, -2, 10, 2, true},
      {"empty stroke never", Trazo{}, 0, 0, 100, false},
  };
  for (const auto& c : cases) EXPECT_EQ(contiene(c.e, c.x, c.y, c.t), c.want) << c.what;
}

TEST(GeomTrasladar, MovesPositionsOnly) {
  const Elemento plot = Funcion{"x", -5, 5, {0, 0}, 30, std::nullopt};
  const Elemento moved = trasladar(plot, 3, 4);
  const auto& f = std::get<Funcion>(moved);
  EXPECT_EQ(f.origen, (Punto{3, 4}));
  // The range belongs to the formula's x, not to the board, so moving the plot must not shift it.
  EXPECT_EQ(f.x_desde, -5);
  EXPECT_EQ(f.x_hasta, 5);

  const Elemento trazo = Trazo{{{1, 1}, {2, 2}}, std::nullopt, 3};
  EXPECT_EQ(trasladar(trazo, 1, -1), (Elemento{Trazo{{{2, 0}, {3, 1}}, std::nullopt, 3}}));
  // The source stroke keeps its points; only the returned copy moved.
  EXPECT_EQ(std::get<Trazo>(trazo).puntos[0], (Punto{1, 1}));
}

TEST(GeomRecolorear, KeepsFill) {
  const Rgba fill{1, 2, 3, 4};
  const Elemento rect = Rectangulo{{0, 0}, {1, 1}, Rgba{9, 9, 9, 9}, 1, fill};
  const Elemento plain = recolorear(rect, std::nullopt);
  const auto& r = std::get<Rectangulo>(plain);
  EXPECT_EQ(r.color, std::nullopt);
  EXPECT_EQ(r.relleno, fill);
}

TEST(GeomCentro, BoxCentre) {
  // The box is (6, 8) with size 8 by 4, so its middle is (10, 10).
  EXPECT_EQ(centro(Elipse{{10, 10}, {4, 2}, std::nullopt, 1, std::nullopt}), (Punto{10, 10}));
}

}  // namespace
