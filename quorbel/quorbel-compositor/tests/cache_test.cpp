/*
 * Tests for the repaint cache, its hash of a subtree, and the detector that suggests new
 * boundaries. The cache tests paint one node list twice, directly and through the cache, and
 * expect the same picture; the hit and miss counters and the stored entries then tell which way it
 * was made. The hash tests change one painted property at a time and expect another hash, while a
 * mere move must leave it alone. The detector tests feed the same list frame after frame and check
 * when a suggestion appears.
 */
#include "quorbel_compositor/render/cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "escena.hpp"
#include "lista.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_compositor/sugerencia.hpp"
#include "quorbel_raster/huella.hpp"
#include "quorbel_text/typesetter.hpp"
#include "rare_samples.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::cache;
namespace testing = quorbel_compositor::testing;

using quorbel_raster::huella::huella_escena;
using testing::caja;
using testing::Lista;
using testing::tipografo;

const scene::Color FONDO{0.2f, 0.3f, 0.4f, 1.0f};
const scene::Color TINTA{0.9f, 0.9f, 0.9f, 1.0f};

// Row: a boundary at (x, y) holding a background and a label.
testing::Arbol fila(float x, float y, std::uint64_t key, std::string label = "una idea suelta") {
  // The label's coordinates are absolute like those of its parent, so both must be shifted when a
  // row moves.
  return caja(x, y, 200, 30,
              [&](MountedNode& n) {
                n.repaint_boundary = key;
                n.background = FONDO;
              },
              {caja(x + 4, y + 4, 150, 20, [&](MountedNode& n) {
                TextSpec t;
                t.text = label;
                t.colour = TINTA;
                n.text = std::move(t);
              })});
}

// A root with two boundary rows and a loose node after them.
Lista arbol(float y_segunda = 40) {
  // The list is in pre-order, which fixes the indices used below: 0 the root, 1 and 2 the first
  // row and its label, 3 and 4 the second row and its label, 5 the loose node.
  return testing::lista(caja(0, 0, 400, 300,
                             {fila(0, 0, 1), fila(0, y_segunda, 2),
                              caja(0, 200, 50, 50, [](MountedNode& n) { n.background = TINTA; })}));
}

// The reference picture: the whole list painted with no cache involved.
scene::Scene directo(const Lista& l, std::optional<std::size_t> hover = std::nullopt) {
  scene::Scene s;
  rango::paint_range(s, l.nodes, l.layout, tipografo(), hover, std::nullopt, 0, l.nodes.size(),
                     geometry::Affine::identity());
  return s;
}

// The cache belongs to the caller, so that successive calls act as successive frames.
scene::Scene cacheado(const Lista& l, RepaintCache& cache, std::optional<std::size_t> hover = std::nullopt) {
  scene::Scene s;
  paint_cached(s, l.nodes, l.layout, tipografo(), hover, std::nullopt, cache);
  return s;
}

TEST(RepaintCache, WithoutBoundariesPaintsDirectlyAndCachesNothing) {
  Lista l = testing::lista(caja(0, 0, 100, 100, [](MountedNode& n) { n.background = FONDO; }));
  RepaintCache cache;
  EXPECT_EQ(huella_escena(cacheado(l, cache)), huella_escena(directo(l)));
  EXPECT_TRUE(cache.entries().empty());
  // A list without boundaries must not even be counted as a miss.
  EXPECT_EQ(cache.hits() + cache.misses(), 0u);
}

TEST(RepaintCache, MissThenHitWithTheSceneOfDirectPainting) {
  const Lista l = arbol();
  RepaintCache cache;
  const auto esperada = huella_escena(directo(l));
  EXPECT_EQ(huella_escena(cacheado(l, cache)), esperada);
  // Both rows are new, so each is painted and stored; the next frame finds both and adds no miss.
  EXPECT_EQ(cache.misses(), 2u);
  EXPECT_EQ(cache.hits(), 0u);
  EXPECT_EQ(huella_escena(cacheado(l, cache)), esperada);
  EXPECT_EQ(cache.misses(), 2u);
  EXPECT_EQ(cache.hits(), 2u);
  EXPECT_EQ(cache.entries().size(), 2u);
}

TEST(RepaintCache, AMovedBoundaryHitsAndIsDrawnWhereItNowIs) {
  RepaintCache cache;
  cacheado(arbol(40), cache);
  const Lista movida = arbol(90);
  const scene::Scene s = cacheado(movida, cache);
  // The second row moved from y = 40 to 90 and still hits, because its hash is taken relative to
  // its own origin.
  EXPECT_EQ(cache.hits(), 2u);
  EXPECT_EQ(cache.misses(), 2u);
  // The same draws, each where direct painting puts it.
  const auto cache_dibujos = testing::dibujos(s);
  const auto directos = testing::dibujos(directo(movida));
  ASSERT_EQ(cache_dibujos.size(), directos.size());
  // Compared draw by draw and in scene coordinates, so that a row replayed at its old place would
  // show up with its index.
  for (std::size_t i = 0; i < directos.size(); ++i) {
    EXPECT_EQ(cache_dibujos[i].tag, directos[i].tag) << i;
    EXPECT_EQ(cache_dibujos[i].caja_escena(), directos[i].caja_escena()) << i;
  }
  const auto& glifos = s.encoding().resources.glyph_runs;
  const scene::Scene d = directo(movida);
  ASSERT_EQ(glifos.size(), d.encoding().resources.glyph_runs.size());
  for (std::size_t i = 0; i < glifos.size(); ++i) {
    // Glyph runs keep a transform of their own, which has to follow the move as well.
    EXPECT_EQ(glifos[i].transform.m, d.encoding().resources.glyph_runs[i].transform.m) << i;
  }
}

TEST(RepaintCache, AHoveredBoundaryIsPaintedDirectlyAndLosesItsEntry) {
  Lista l = arbol();
  // Without a hover colour, hovering would not change the picture and the comparison with direct
  // painting would prove little.
  l.nodes[3].hover_background = TINTA;  // the second row
  RepaintCache cache;
  cacheado(l, cache);
  const scene::Scene s = cacheado(l, cache, 3);
  EXPECT_EQ(huella_escena(s), huella_escena(directo(l, 3)));
  // The entry goes because the hovered picture differs from the stored one; the row that is not
  // hovered keeps its own.
  EXPECT_EQ(cache.entries().count(2), 0u);
  EXPECT_EQ(cache.entries().count(1), 1u);
  const std::uint64_t antes = cache.misses();
  cacheado(l, cache);
  // Only the second row has to be stored anew, the first one still hits.
  EXPECT_EQ(cache.misses(), antes + 1);
}

TEST(RepaintCache, BoundariesUnderContextOrNestedHaveNoEntryOfTheirOwn) {
  RepaintCache cache;
  // Under a clipping root: none is cached; a boundary on the root itself is.
  Lista l = arbol();
  // The clip on the root applies to everything below it, so neither row may be cached on its own.
  l.nodes[0].clip = true;
  EXPECT_EQ(huella_escena(cacheado(l, cache)), huella_escena(directo(l)));
  EXPECT_TRUE(cache.entries().empty());
  // Now the root's own range is cached as one piece, clip included, and the rows inside are nested
  // in it.
  l.nodes[0].repaint_boundary = 9;
  cacheado(l, cache);
  EXPECT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries().count(9), 1u);
  // A painter inside makes the range live: painted, never stored.
  Lista vivo = arbol();
  // A custom painter can draw something else each time and its output cannot be hashed, so the
  // first row gets no entry while the second does.
  vivo.nodes[2].paint_with =
      Painter([](scene::Scene&, quorbel_text::Typesetter&, const quorbel_layout::Rect&) {});
  RepaintCache otra;
  cacheado(vivo, otra);
  EXPECT_EQ(otra.entries().count(1), 0u);
  EXPECT_EQ(otra.entries().count(2), 1u);
  // Inside a transformed row nothing is a boundary; the row after it still is.
  Lista movida = arbol();
  // The boundary moves from the row to its label, which then lies below the transform set next.
  movida.nodes[1].repaint_boundary.reset();
  movida.nodes[1].rare_mut().transform = geometry::Affine::translate(5, 0);
  movida.nodes[2].repaint_boundary = 7;
  RepaintCache tercera;
  EXPECT_EQ(huella_escena(cacheado(movida, tercera)), huella_escena(directo(movida)));
  EXPECT_EQ(tercera.entries().count(7), 0u);
  EXPECT_EQ(tercera.entries().count(2), 1u);
}

TEST(RepaintCache, EverythingPaintingReadsChangesTheHash) {
  using Cambio = std::function<void(MountedNode & fila, MountedNode & texto)>;
  // Outlives the loop, since the lambda that uses it captures by reference.
  auto spans = std::make_shared<std::vector<quorbel_text::TextSpan>>(1);
  const std::pair<const char*, Cambio> cambios[] = {
      {"texto", [](MountedNode&, MountedNode& t) { t.text->text = "otra"; }},
      {"color del texto", [](MountedNode&, MountedNode& t) { t.text->colour.r = 0.1f; }},
      {"tamaño", [](MountedNode&, MountedNode& t) { t.text->size = 15; }},
      {"fondo", [](MountedNode& f, MountedNode&) { f.background->g = 0.9f; }},
      {"familia", [](MountedNode&, MountedNode& t) { t.text->family = "Liberation Mono"; }},
      {"tramos de color",
       [](MountedNode&, MountedNode& t) {
         t.text->runs = std::vector<TextRun>{{0, 3, TINTA}};
       }},
      {"spans", [&](MountedNode&, MountedNode& t) { t.text->spans = spans; }},
      {"subrayado", [](MountedNode&, MountedNode& t) { t.text->underline = true; }},
      {"líneas", [](MountedNode&, MountedNode& t) { t.text->max_lines = 1; }},
      {"espaciado", [](MountedNode&, MountedNode& t) { t.text->letter_spacing = 1; }},
      {"capa de debajo", [](MountedNode& f, MountedNode&) { f.underlay.emplace(); }},
      {"tamaño del nodo", [](MountedNode&, MountedNode&) {}},
  };
  const Lista base = arbol();
  // The range from 1 up to but not including 3 is the first row with its label, and its origin is
  // (0, 0).
  const std::uint64_t h = boundary_hash(base.nodes, base.layout, 1, 3, 0, 0);
  for (const auto& [nombre, cambio] : cambios) {
    Lista l = arbol();
    cambio(l.nodes[1], l.nodes[2]);
    // This change is to the layout, which the callbacks do not receive, so it is made here: the
    // label becomes 151 wide instead of 150.
    if (std::string_view(nombre) == "tamaño del nodo") l.layout.insert(l.nodes[2].layout_id, {4, 4, 151, 20});
    EXPECT_NE(boundary_hash(l.nodes, l.layout, 1, 3, 0, 0), h) << nombre;
  }
  // Every rare field the range pass draws, as the list says.
  rare_field::for_each(MountedRare::none(), [&](std::string_view name, const auto&, auto uses) {
    // Decided at compile time for each field: those not marked as hashed are left out.
    if constexpr (decltype(uses)::has(rare_field::HASHED)) {
      Lista l = arbol();
      // The outer walk only supplies the name. The field is found again by that name in a node
      // that can be changed, so exactly one field differs from the base.
      rare_field::for_each(l.nodes[1].rare_mut(), [&](std::string_view other, auto& field, auto) {
        if (other == name) testing::sample(field, 1);
      });
      EXPECT_NE(boundary_hash(l.nodes, l.layout, 1, 3, 0, 0), h) << name;
    }
  });
  // Relative to the origin: the same rows elsewhere hash alike.
  const Lista movida = arbol(90);
  // The origins 90 and 40 are taken off each row's position, which leaves equal relative
  // coordinates.
  EXPECT_EQ(boundary_hash(movida.nodes, movida.layout, 3, 5, 0, 90),
            boundary_hash(base.nodes, base.layout, 3, 5, 0, 40));
}

TEST(RepaintCache, TwoBoundariesWithOneKeyBothPaint) {
  Lista l = testing::lista(caja(0, 0, 400, 300, {fila(0, 0, 5, "primera"), fila(0, 40, 5, "segunda")}));
  RepaintCache cache;
  const scene::Scene s = cacheado(l, cache);
  EXPECT_EQ(huella_escena(s), huella_escena(directo(l)));
  ASSERT_EQ(cache.entries().size(), 1u);
  // The key has room for one entry and the row painted last holds it: this is the hash of the
  // second row, at y = 40.
  EXPECT_EQ(cache.entries().at(5).hash, boundary_hash(l.nodes, l.layout, 3, 5, 0, 40));
}

// A column of `n` plain nodes under a root; node 1 roots the column.
Lista columna(std::size_t n) {
  // The column counts itself, so it gets `n` − 1 children; with the root around it the whole list
  // has `n` + 1 nodes.
  std::vector<testing::Arbol> hijos;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    hijos.push_back(caja(0, 10.0f * static_cast<float>(i), 100, 10, [&](MountedNode& m) {
      TextSpec t;
      t.text = "una etiqueta bastante más larga que veintiocho " + std::to_string(i);
      m.text = std::move(t);
    }));
  }
  return testing::lista(caja(0, 0, 500, 500, {caja(0, 0, 100, 400, std::move(hijos))}));
}

TEST(DetectorBoundaries, SuggestsAnUnchangedSubtreeOnItsThirtiethFrame) {
  const Lista l = columna(16);  // root + 16-node column
  DetectorBoundaries d;
  // The default thresholds apply here. The first frame already counts as 1, so 29 calls stay one
  // short.
  for (int frame = 1; frame < 30; ++frame) {
    EXPECT_TRUE(d.observar(l.nodes, l.layout, std::nullopt, std::nullopt).empty()) << frame;
  }
  // The root (17 nodes) is suggested first, which claims the column inside it.
  const auto s = d.observar(l.nodes, l.layout, std::nullopt, std::nullopt);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].start, 0u);
  EXPECT_EQ(s[0].count, 17u);
  EXPECT_EQ(s[0].stable_frames, 30u);
  // The label is cut after 28 characters, not bytes: the "á" takes two bytes but counts once.
  EXPECT_EQ(describir(s[0]),
            "  nodo 0 · 17 nodos · (0,0 500×500) · 30 cuadros quieto «una etiqueta bastante más la»");
}

TEST(DetectorBoundaries, SmallChangedHoveredOrBoundarySubtreesAreNeverSuggested) {
  // Returns what the last frame suggested; the results of the earlier ones are overwritten.
  auto marcos = [](DetectorBoundaries& d, Lista& l, int n, std::optional<std::size_t> hover = std::nullopt) {
    std::vector<SugerenciaBoundary> s;
    for (int i = 0; i < n; ++i) s = d.observar(l.nodes, l.layout, hover, std::nullopt);
    return s;
  };
  Lista pequena = columna(14);  // root of 15 nodes, column of 14
  DetectorBoundaries d;
  // Forty frames are more than enough, so it is the size of 15 nodes alone that rules the root
  // out.
  EXPECT_TRUE(marcos(d, pequena, 40).empty());

  // A hover inside resets the count.
  Lista l = columna(16);
  DetectorBoundaries h;
  marcos(h, l, 29);
  // This would be the thirtieth frame, but node 5 lies inside both the root and the column, so
  // neither is a candidate and their counts are lost.
  marcos(h, l, 1, 5);
  // Counting began again after the hover: 29 frames give nothing, the next one does.
  EXPECT_TRUE(marcos(h, l, 29).empty());
  EXPECT_EQ(marcos(h, l, 1).size(), 1u);

  // An existing boundary and what it holds are never suggested; the column is,
  // once the root is not a candidate.
  l.nodes[0].repaint_boundary = 1;
  DetectorBoundaries b;
  // The boundary on the root claims the whole list, so the column inside it is not even counted.
  EXPECT_TRUE(marcos(b, l, 30).empty());
  l.nodes[0].repaint_boundary.reset();
  l.nodes[0].clip = true;
  DetectorBoundaries c;
  const auto s = marcos(c, l, 30);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].start, 0u);  // a context-property node may itself be suggested
}

}  // namespace
