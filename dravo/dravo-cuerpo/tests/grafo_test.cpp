/*
 * Builds small lists of bodies by hand and checks the nodes, edges and actions the graph derives
 * from them. Bodies are named by one-byte ids, while edges and selections use list positions,
 * which start at 0. Each non-empty list is a named local because the graph borrows it.
 */
#include "dravo_cuerpo/grafo.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_cuerpo::Cuerpo;
using dravo_cuerpo::Uuid;
using dravo_cuerpo::grafo::GrafoHaz;
using grafo_nav::Arista;
using grafo_nav::Nodo;

Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

Cuerpo body(std::uint8_t b, std::string nombre, std::uint64_t modificado) {
  Cuerpo c;
  c.id = id(b);
  c.meta.nombre = std::move(nombre);
  c.meta.modificado = modificado;
  return c;
}

Cuerpo derived(std::uint8_t b, std::string nombre, std::uint8_t source, std::optional<std::uint64_t> at) {
  // A derived body is itself last modified at 0, so nothing derived from it can count as stale.
  Cuerpo c = body(b, std::move(nombre), 0);
  c.meta.derivado_de = id(source);
  c.meta.derivado_en = at;
  return c;
}

TEST(GrafoHaz, EmptyListGivesNothingButTheFirstAction) {
  const GrafoHaz grafo({});
  EXPECT_TRUE(grafo.nodos().empty());
  EXPECT_TRUE(grafo.aristas().empty());
  EXPECT_EQ(grafo.acciones(std::nullopt), std::vector<std::uint8_t>{0});
  // In an empty list even position 0 is out of range.
  EXPECT_EQ(grafo.acciones(0), std::vector<std::uint8_t>{0});
}

TEST(GrafoHaz, NodesEdgesAndStaleness) {
  const std::vector<Cuerpo> cuerpos = {
      body(1, "base", 100),
      derived(2, "al día", 1, 100),  // derived at the source's last change
      derived(3, "viejo", 1, 99),    // one second before it
      derived(4, "huérfano", 9, 0),  // source not in the list
      derived(5, "sin fecha", 1, std::nullopt),
      derived(6, "de viejo", 3, 0),
  };
  GrafoHaz grafo(cuerpos);
  // "viejo" is stale since 99 < 100, while "al día" is not, as 100 < 100 is false. "de viejo"
  // stays normal though its source is stale.
  EXPECT_EQ(grafo.nodos(), (std::vector<Nodo>{{"base", 0, 0},
                                              {"al día", 1, 0},
                                              {"viejo", 2, 2},
                                              {"huérfano", 3, 0},
                                              {"sin fecha", 4, 0},
                                              {"de viejo", 5, 0}}));
  // A missing derivation time does not remove the edge to "sin fecha"; a missing source does
  // remove that of "huérfano".
  EXPECT_EQ(grafo.aristas(), (std::vector<Arista>{{0, 1}, {0, 2}, {0, 4}, {2, 5}}));

  grafo.actual = id(3);  // current wins over stale
  EXPECT_EQ(grafo.nodos()[2].estado, 1);
  EXPECT_EQ(grafo.id_de(id(4)), 3u);
  EXPECT_EQ(grafo.id_de(id(9)), std::nullopt);
}

TEST(GrafoHaz, ActionsForDerivedSelections) {
  const std::vector<Cuerpo> cuerpos = {body(1, "a", 0), derived(2, "b", 1, 0)};
  const GrafoHaz grafo(cuerpos);
  // Position 2 is one past the end, and SIZE_MAX the largest possible index; both act like no
  // selection.
  const std::pair<std::optional<std::size_t>, std::vector<std::uint8_t>> cases[] = {
      {std::nullopt, {0}}, {0, {0}}, {1, {0, 1, 2}}, {2, {0}}, {SIZE_MAX, {0}},
  };
  for (const auto& [seleccion, acciones] : cases) EXPECT_EQ(grafo.acciones(seleccion), acciones);
}

TEST(GrafoHaz, RepeatedIdsResolveToTheFirstBody) {
  // The derivation time 60 lies between the two sources' times: fresh against 50, stale against
  // 500, so the result shows which one was used.
  std::vector<Cuerpo> cuerpos = {body(1, "primero", 50), body(1, "repetido", 500), derived(2, "d", 1, 60)};
  const GrafoHaz grafo(cuerpos);
  EXPECT_EQ(grafo.aristas(), (std::vector<Arista>{{0, 2}}));
  EXPECT_FALSE(grafo.es_stale(cuerpos[2]));  // against the first body's time
  const grafo_nav::GrafoNavegable& navegable = grafo;
  // The repeated body still gets its own node; only lookups by id merge the two.
  EXPECT_EQ(navegable.nodos().size(), 3u);
}

}  // namespace
