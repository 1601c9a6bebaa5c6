#pragma once
// The warp of one document: alignment charts filed under a pair of canvases
// and an axis, and typed links from sections to canvases.
//
// Operations that take two canvases accept them in either order: a pair is
// normalised, the smaller UUID first, before use. The charts of one pair form
// one run of keys, from the nil axis to the all-0xFF one; the pair's first
// chart is the one under the smallest axis. The nil axis stands for no axis.
// A chart that lacks either canvas is never stored.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_align/carta.hpp"

namespace dravo_urdimbre {

using crypto::Uuid;
using dravo_align::CartaHebras;

struct ParLienzos {
  Uuid a;
  Uuid b;

  // The pair with the smaller canvas first.
  static ParLienzos normalizado(const Uuid& x, const Uuid& y);

  friend auto operator<=>(const ParLienzos&, const ParLienzos&) = default;
  COMPACT_FIELDS(a, b)
};

// Where a chart is filed. Ordered by the pair, then the axis.
struct ChartKey {
  ParLienzos par;
  Uuid eje;
  friend auto operator<=>(const ChartKey&, const ChartKey&) = default;
  COMPACT_FIELDS(par, eje)
};

// Contiene: the section holds the canvas (at most one such link per section).
// The reserved kinds are stored and compared like it, with no meaning here.
enum class ClaseVinculo : std::uint8_t { Contiene, Reservada1, Reservada2 };
COMPACT_ENUM(ClaseVinculo, 3)

struct Vinculo {
  Uuid seccion;
  Uuid lienzo;
  ClaseVinculo clase = ClaseVinculo::Contiene;
  Uuid dato;  // compared with the rest, otherwise unread; nil for upgraded links
  friend bool operator==(const Vinculo&, const Vinculo&) = default;
  COMPACT_FIELDS(seccion, lienzo, clase, dato)
};

// What desde_cartas built and how many charts it dropped.
struct DesdeCartas;

class Urdimbre {
 public:
  std::map<ChartKey, CartaHebras> cartas;
  std::vector<Vinculo> vinculos;  // insertion order

  // Files the chart under the axis of the pair's first chart, or the nil axis
  // when the pair has none. Returns the chart it replaced.
  std::optional<CartaHebras> poner_carta(CartaHebras carta);
  // Files the chart under its own (normalised) canvases and `eje`, unchanged.
  std::optional<CartaHebras> poner_carta_en(const Uuid& eje, CartaHebras carta);
  // A warp from charts in list order, the last chart of each pair staying.
  static DesdeCartas desde_cartas(std::vector<CartaHebras> cartas);

  const CartaHebras* carta(const Uuid& x, const Uuid& y) const;
  const CartaHebras* carta_en(const Uuid& x, const Uuid& y, const Uuid& eje) const;
  CartaHebras* carta_mut(const Uuid& x, const Uuid& y);
  bool hay_carta(const Uuid& x, const Uuid& y) const;
  // Ascending.
  std::vector<Uuid> ejes_del_par(const Uuid& x, const Uuid& y) const;
  std::optional<CartaHebras> quitar_carta(const Uuid& x, const Uuid& y);
  std::optional<CartaHebras> quitar_carta_en(const Uuid& x, const Uuid& y, const Uuid& eje);

  // The canvases sharing a chart with `lienzo`, ascending, each once; keys are
  // read as stored, so a pair (c, c) gives c itself.
  std::vector<Uuid> relacionados(const Uuid& lienzo) const;
  // The (atomo_a, atomo_b) pairs of every chart filed under `eje`, in key order.
  std::vector<std::pair<Uuid, Uuid>> hebras_de_eje(const Uuid& eje) const;
  // Removes the canvas's charts under every axis and the links to it; how many went.
  std::size_t quitar_lienzo(const Uuid& lienzo);

  // False for a link already present, and for a second Contiene of a section.
  bool poner_vinculo(Vinculo vinculo);
  // Removes every equal link; whether any went.
  bool quitar_vinculo(const Vinculo& vinculo);
  // The canvas of the section's first Contiene link.
  std::optional<Uuid> lienzo_contenido(const Uuid& seccion) const;
  // Keeps the links of live sections only; how many went.
  std::size_t podar_secciones(const std::set<Uuid>& vivas);

  friend bool operator==(const Urdimbre&, const Urdimbre&) = default;
  COMPACT_FIELDS(cartas, vinculos)

 private:
  using Iter = std::map<ChartKey, CartaHebras>::iterator;
  using ConstIter = std::map<ChartKey, CartaHebras>::const_iterator;
  // The first entry of the pair's run, or end() when it has none.
  ConstIter first_of(const ParLienzos& par) const;
  Iter first_of(const ParLienzos& par);
};

struct DesdeCartas {
  Urdimbre urdimbre;
  std::size_t sin_lienzo = 0;    // dropped for a missing canvas
  std::size_t reemplazadas = 0;  // replaced by a later chart of the same pair
};

}  // namespace dravo_urdimbre
