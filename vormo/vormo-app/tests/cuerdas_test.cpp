/*
 * Pins the cords canvas in numbers: where columns and knots stand, how thick, faded and coloured a
 * cord is, what a point hits and how a title is cut. Canvas fills a model with cords of a given
 * note count, then asks layout_cuerdas for the columns or pick for what lies under a point. Both
 * read the same model, scroll included, so a knot must be picked where the layout puts it.
 */
#include "vormo_app/cuerdas.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tolmena_core/tolmena.hpp"

namespace {

using namespace vormo_app::cuerdas;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;

constexpr std::uint64_t T = 1'700'000'000;

struct Canvas {
  Model model = Model::blank(Embedder::local());

  std::uint64_t cord(std::size_t notes, std::uint64_t created = T) {
    const auto c = *model.store.crear_cuerda("c", created);
    // Notes are made one second apart, which fixes their order by age: the first is the oldest.
    for (std::size_t i = 0; i < notes; ++i) {
      const auto id = *model.store.create("n", "", {}, created + i);
      model.store.anudar(id, c);
    }
    return c;
  }
  std::vector<CuerdaVis> layout(float height = 640) const { return layout_cuerdas(model, height, T); }
  std::optional<CanvasHit> at(float x, float y) const { return pick(model, x, y, 640); }
};

TEST(LayoutCuerdas, KnotSpacingFollowsTheHeight) {
  struct Case {
    std::size_t notes;
    float height;
    float spacing;
  };
  // The knots share the height less 114 (84 above the first, 30 below the last), and the gap is
  // held between 14 and 40. Twenty notes at 640 get 526 / 19, about 27.7; forty would get 13.5 and
  // are raised to 14; two would get 526 and are cut to 40; three at 150 get 36 / 2 = 18.
  const Case cases[] = {{1, 640, 40}, {2, 640, 40}, {40, 640, 14}, {20, 640, 526.0f / 19}, {3, 150, 18}};
  for (const auto& c : cases) {
    Canvas canvas;
    canvas.cord(c.notes);
    const auto columns = canvas.layout(c.height);
    ASSERT_EQ(columns.size(), 1u);
    ASSERT_EQ(columns[0].nudos.size(), c.notes);
    EXPECT_EQ(columns[0].nudos[0].y, 84.0f);
    if (c.notes > 1) {
      EXPECT_FLOAT_EQ(columns[0].nudos[1].y - columns[0].nudos[0].y, c.spacing) << c.notes;
    }
  }
}

TEST(LayoutCuerdas, HeavierCordsStandLeftAndEqualOnesById) {
  Canvas canvas;
  const auto two = canvas.cord(2);
  const auto three = canvas.cord(3);
  const auto other_two = canvas.cord(2);
  const auto empty = canvas.cord(0);
  canvas.model.canvas_scroll = 300;
  const auto columns = canvas.layout();
  ASSERT_EQ(columns.size(), 4u);
  const std::uint64_t order[] = {three, two, other_two, empty};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(columns[k].id, order[k]);
    EXPECT_EQ(columns[k].x, 90.0f + 150.0f * static_cast<float>(k) - 300.0f);
  }
  // Thickness grows with the logarithm of one plus the note count: three notes give about 3.48,
  // none leaves the base 1.4.
  EXPECT_FLOAT_EQ(columns[0].grosor, 1.4f + 1.5f * std::log(4.0f));
  EXPECT_FLOAT_EQ(columns[3].grosor, 1.4f);
  EXPECT_TRUE(columns[3].nudos.empty());
  // Scrolled off to the left, the first column is still laid out and pickable.
  EXPECT_EQ(columns[0].x, -210.0f);
  EXPECT_EQ(canvas.at(-210, 84), (CanvasHit{canvas_hit::Nudo{columns[0].nudos[0].id, three}}));
}

TEST(LayoutCuerdas, TheWovenNoteHangsAtTheBottom) {
  Canvas canvas;
  const auto c = canvas.cord(3);
  auto* cuerda = canvas.model.store.cuerda_mut(c);
  const auto oldest = canvas.model.store.nudos_de(c).front()->id;
  cuerda->tejido = oldest;
  canvas.model.store.get_mut(2)->estado = vormo_core::note::EstadoNudo::Hecho;
  tolmena_core::Tolmena board(1);
  board.agregar(tolmena_core::Elemento{});
  canvas.model.store.set_dibujo(3, board.doc(), T);

  // Notes 1, 2 and 3 hang as 2, 3, 1: the woven one goes last though it is the oldest, and the
  // others keep their order by age.
  const auto knots = canvas.layout()[0].nudos;
  ASSERT_EQ(knots.size(), 3u);
  EXPECT_EQ(knots.back().id, oldest);
  EXPECT_TRUE(knots.back().tejido);
  EXPECT_FALSE(knots[0].tejido);
  EXPECT_EQ(knots[0].id, 2u);
  EXPECT_EQ(knots[0].estado, 2);
  EXPECT_TRUE(knots[1].dibujado);
  EXPECT_FALSE(knots[0].dibujado);
}

TEST(LayoutCuerdas, OldCordsFadeAndTheColourTurnsWithTheId) {
  Canvas canvas;
  canvas.cord(1, T - 2'592'000);  // its one note is 30 days old
  canvas.cord(0, T - 2'592'000);  // no notes: the cord's own age counts
  canvas.cord(1, T + 100);        // from the future
  const auto columns = canvas.layout();
  EXPECT_FLOAT_EQ(columns[0].alfa, 0.725f);
  EXPECT_FLOAT_EQ(columns[1].alfa, 1.0f);  // the future cord, heavier than the empty one
  EXPECT_FLOAT_EQ(columns[2].alfa, 0.725f);

  const auto accent = canvas.model.theme.palette[15];
  for (const auto& column : columns) {
    // The turn is the fractional part of id × 0.381966, so neighbouring ids land far apart on the
    // wheel: 1, 2 and 3 give about 0.38, 0.76 and 0.15.
    const auto expected = rotate_hue(accent, std::fmod(static_cast<float>(column.id) * 0.381966f, 1.0f));
    EXPECT_EQ(column.color, expected);
    EXPECT_FLOAT_EQ(std::max({column.color.r, column.color.g, column.color.b}),
                    std::max({accent.r, accent.g, accent.b}));  // value kept
  }
}

TEST(RotateHue, TurnsAroundTheWheel) {
  struct Case {
    scene::Color in;
    float turn;
    scene::Color out;
  };
  // Turns are fractions of a full circle and wrap: blue stands at 2/3, and half a turn more makes
  // 7/6, that is 1/6, yellow.
  const Case cases[] = {
      {{1, 0, 0, 1}, 0.0f, {1, 0, 0, 1}},
      {{1, 0, 0, 1}, 1.0f / 3, {0, 1, 0, 1}},
      {{1, 0, 0, 0.5f}, 2.0f / 3, {0, 0, 1, 0.5f}},
      {{0, 0, 1, 1}, 0.5f, {1, 1, 0, 1}},
      {{0.5f, 0.5f, 0.5f, 1}, 0.3f, {0.5f, 0.5f, 0.5f, 1}},  // grey has no hue
      {{0, 0, 0, 1}, 0.7f, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto got = rotate_hue(c.in, c.turn);
    EXPECT_NEAR(got.r, c.out.r, 1e-5f) << c.turn;
    EXPECT_NEAR(got.g, c.out.g, 1e-5f) << c.turn;
    EXPECT_NEAR(got.b, c.out.b, 1e-5f) << c.turn;
    EXPECT_EQ(got.a, c.out.a);
  }
}

TEST(Pick, KnotsFirstThenTheHeaderBand) {
  Canvas canvas;
  EXPECT_FALSE(canvas.at(90, 84).has_value());  // no cords at all
  const auto c = canvas.cord(1);
  const auto knot = canvas.layout()[0].nudos[0].id;
  const CanvasHit on_knot = canvas_hit::Nudo{knot, c};
  const CanvasHit on_header = canvas_hit::Cuerda{c};
  struct Case {
    float x, y;
    std::optional<CanvasHit> hit;
  };
  // A knot is hit up to and including 14 from its centre at (90, 84). The header band takes y
  // above 22 and below 84, and x less than 67.5 from the cord, its edges excluded. At (90, 72)
  // both apply and the knot wins.
  const Case cases[] = {
      {90, 84, on_knot},          {104, 84, on_knot},
      {90, 98, on_knot},          {104.01f, 84, std::nullopt},
      {90, 98.01f, std::nullopt}, {90, 72, on_knot},  // the knot reaches into the band
      {90, 60, on_header},        {157.4f, 40, on_header},
      {157.5f, 40, std::nullopt}, {90, 22, std::nullopt},
      {90, 22.01f, on_header},    {140, 84, std::nullopt},
      {90, 10, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(canvas.at(k.x, k.y), k.hit) << k.x << ", " << k.y;
}

TEST(Pick, AnEmptyCordsHeaderIsPickable) {
  Canvas canvas;
  const auto c = canvas.cord(0);
  EXPECT_EQ(canvas.at(90, 83.9f), (CanvasHit{canvas_hit::Cuerda{c}}));
  EXPECT_FALSE(canvas.at(90, 84).has_value());
}

TEST(ShortLabel, TwentySixCharactersThenAnEllipsis) {
  const std::string s26(26, 'a');
  struct Case {
    std::string in;
    std::string out;
  };
  // The limit counts characters, not bytes: ñ and ú take two bytes each in UTF-8, yet 26 letters
  // and spaces survive. Leading spaces are kept and counted, so thirty of them before an x leave
  // 26 and the ellipsis.
  const Case cases[] = {
      {"", "(sin título)"},
      {"   \t", "(sin título)"},
      {s26, s26},
      {s26 + "b", s26 + "…"},
      {"  dos espacios", "  dos espacios"},
      {std::string(30, ' ') + "x", std::string(26, ' ') + "…"},
      {"ñandú ñandú ñandú ñandú ñandú", "ñandú ñandú ñandú ñandú ña…"},
  };
  for (const auto& c : cases) EXPECT_EQ(short_label(c.in), c.out) << c.in;
}

}  // namespace
