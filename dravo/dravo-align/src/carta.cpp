/*
 * Builds alignment charts between two canvas bodies and converts them to and from compact bytes.
 * Both builders start a chart with the two body ids and append alignments through `agregar` in
 * input order. The positional builder hands its constant confidence straight to `fresh`, while the
 * explicit one goes through `nuevo`, which clamps first. One id is drawn from the random source
 * per appended alignment, so the order of appends decides which id goes where.
 */
#include "dravo_align/carta.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace dravo_align {
namespace {

// NaN fails both comparisons, so it needs no range of its own. 1.7 gives 1.0, -0.2 gives 0.0 and
// 0.25 is unchanged.
float clamp_unit(float confianza) {
  if (std::isnan(confianza)) return confianza;
  if (confianza < 0.0f) return 0.0f;
  if (confianza > 1.0f) return 1.0f;
  return confianza;
}

// Stores the confidence as given; a caller with an unchecked value must clamp it first, as `nuevo`
// does.
Alineamiento fresh(const Uuid& atomo_a, const Uuid& atomo_b, float confianza, OrigenAlineamiento origen,
                   crypto::RandomSource& random) {
  return Alineamiento{Uuid::new_v4(random), atomo_a, atomo_b, confianza, std::move(origen), true};
}

}  // namespace

Alineamiento Alineamiento::nuevo(const Uuid& atomo_a, const Uuid& atomo_b, float confianza,
                                 OrigenAlineamiento origen, crypto::RandomSource& random) {
  return fresh(atomo_a, atomo_b, clamp_unit(confianza), std::move(origen), random);
}

std::string_view to_string(CartaError error) {
  switch (error) {
    case CartaError::Serializacion:
      return "carta :: serializacion fallida";
    case CartaError::Deserializacion:
      return "carta :: deserializacion fallida";
  }
  // Reached only by a value outside the enumerators; without it the function would end with no
  // return value.
  return "carta :: deserializacion fallida";
}

void CartaHebras::agregar(Alineamiento alineamiento) {
  alineamientos.push_back(std::move(alineamiento));
}

std::expected<compact::Bytes, CartaError> CartaHebras::serializar() const {
  auto bytes = compact::try_encode_compact(*this);
  if (!bytes) return std::unexpected(CartaError::Serializacion);
  return std::move(*bytes);
}

std::expected<CartaHebras, CartaError> CartaHebras::deserializar(std::span<const std::uint8_t> bytes) {
  auto decoded = compact::decode_compact<CartaHebras>(bytes);
  if (!decoded) return std::unexpected(CartaError::Deserializacion);
  return std::move(*decoded);
}

CartaHebras alinear_uno_a_uno(const dravo_cuerpo::Cuerpo& a, const dravo_cuerpo::Cuerpo& b,
                              OrigenAlineamiento origen, crypto::RandomSource& random) {
  CartaHebras carta{a.id, b.id, {}, std::nullopt};
  const std::size_t n = std::min(a.atomos.size(), b.atomos.size());
  carta.alineamientos.reserve(n);
  // `origen` is copied for each pair, since the next round needs it again.
  for (std::size_t i = 0; i < n; ++i) carta.agregar(fresh(a.atomos[i], b.atomos[i], 1.0f, origen, random));
  return carta;
}

CartaHebras alinear_explicito(const dravo_cuerpo::Cuerpo& a, const dravo_cuerpo::Cuerpo& b,
                              std::span<const ParPropuesto> pares, OrigenAlineamiento origen,
                              crypto::RandomSource& random) {
  // A set per body makes each membership test constant time on average, where searching the
  // vectors would cost pairs times atoms.
  const std::unordered_set<Uuid, crypto::UuidHash> in_a(a.atomos.begin(), a.atomos.end());
  const std::unordered_set<Uuid, crypto::UuidHash> in_b(b.atomos.begin(), b.atomos.end());
  CartaHebras carta{a.id, b.id, {}, std::nullopt};
  for (const auto& par : pares) {
    // A dropped pair draws no id. A repeated pair is kept and gets an id of its own.
    if (!in_a.contains(par.atomo_a) || !in_b.contains(par.atomo_b)) continue;
    carta.agregar(Alineamiento::nuevo(par.atomo_a, par.atomo_b, par.confianza, origen, random));
  }
  return carta;
}

}  // namespace dravo_align
