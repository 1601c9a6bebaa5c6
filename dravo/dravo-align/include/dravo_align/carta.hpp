#pragma once
// Alignment charts: which atom of one canvas body corresponds to which atom of
// another, each correspondence with a confidence, its origin and a freshness
// flag. A chart built here always names both canvases and has no contract;
// decoded charts may lack either.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_fidelidad_tipos/contrato.hpp"

namespace dravo_align {

using crypto::Uuid;
using dravo_fidelidad_tipos::ContratoHebra;

namespace origen {
struct Embeddings {
  std::string texto;
  std::uint64_t marca = 0;
  COMPACT_FIELDS(texto, marca)
  friend bool operator==(const Embeddings&, const Embeddings&) = default;
};
struct Manual {
  std::string texto;
  std::uint64_t marca = 0;
  COMPACT_FIELDS(texto, marca)
  friend bool operator==(const Manual&, const Manual&) = default;
};
struct Derivado {
  Uuid fuente;
  std::uint64_t marca = 0;
  COMPACT_FIELDS(fuente, marca)
  friend bool operator==(const Derivado&, const Derivado&) = default;
};
}  // namespace origen

// Where an alignment came from. `texto`, `fuente` and `marca` are stored and
// copied only.
struct OrigenAlineamiento {
  using Embeddings = origen::Embeddings;
  using Manual = origen::Manual;
  using Derivado = origen::Derivado;

  std::variant<Embeddings, Manual, Derivado> forma;

  friend bool operator==(const OrigenAlineamiento&, const OrigenAlineamiento&) = default;
  COMPACT_FIELDS(forma)
};

struct Alineamiento {
  Uuid id;
  Uuid atomo_a;
  Uuid atomo_b;
  float confianza = 0.0f;  // in [0, 1], or NaN as given
  OrigenAlineamiento origen;
  bool fresco = false;

  // A fresh alignment: a new random id, the confidence clamped to [0, 1] (NaN
  // stays NaN), `fresco` set.
  static Alineamiento nuevo(const Uuid& atomo_a, const Uuid& atomo_b, float confianza,
                            OrigenAlineamiento origen,
                            crypto::RandomSource& random = crypto::system_random());

  friend bool operator==(const Alineamiento&, const Alineamiento&) = default;
  COMPACT_FIELDS(id, atomo_a, atomo_b, confianza, origen, fresco)
};

enum class CartaError : std::uint8_t { Serializacion, Deserializacion };

// "carta :: serializacion fallida", "carta :: deserializacion fallida".
std::string_view to_string(CartaError error);

struct CartaHebras {
  std::optional<Uuid> lienzo_a;
  std::optional<Uuid> lienzo_b;
  std::vector<Alineamiento> alineamientos;  // insertion order
  std::optional<ContratoHebra> contrato;

  // Appends without checking its atoms or removing duplicates.
  void agregar(Alineamiento alineamiento);

  std::expected<compact::Bytes, CartaError> serializar() const;
  // A chart read from the front of `bytes`; trailing bytes are ignored.
  static std::expected<CartaHebras, CartaError> deserializar(std::span<const std::uint8_t> bytes);

  friend bool operator==(const CartaHebras&, const CartaHebras&) = default;
  COMPACT_FIELDS(lienzo_a, lienzo_b, alineamientos, contrato)
};

// Position i of A with position i of B, for i below the shorter length, each
// with confidence 1.0.
CartaHebras alinear_uno_a_uno(const dravo_cuerpo::Cuerpo& a, const dravo_cuerpo::Cuerpo& b,
                              OrigenAlineamiento origen,
                              crypto::RandomSource& random = crypto::system_random());

struct ParPropuesto {
  Uuid atomo_a;
  Uuid atomo_b;
  float confianza = 0.0f;
};

// The proposed pairs, in order, whose first atom is in A and second in B;
// others are dropped without a report. Linear in atoms plus pairs.
CartaHebras alinear_explicito(const dravo_cuerpo::Cuerpo& a, const dravo_cuerpo::Cuerpo& b,
                              std::span<const ParPropuesto> pares, OrigenAlineamiento origen,
                              crypto::RandomSource& random = crypto::system_random());

}  // namespace dravo_align
