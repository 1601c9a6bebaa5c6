#pragma once
// The fidelity contract an alignment chart may carry: five measures, each
// unset, a value or complete. Nothing in the document engine reads them; they
// are stored and copied.

#include <variant>

#include "compact/compact.hpp"

namespace dravo_fidelidad_tipos {

namespace medida {
struct Ninguna {
  friend bool operator==(const Ninguna&, const Ninguna&) = default;
};
struct Valor {
  float valor = 0.0f;
  COMPACT_FIELDS(valor)
  friend bool operator==(const Valor&, const Valor&) = default;
};
struct Completa {
  friend bool operator==(const Completa&, const Completa&) = default;
};
}  // namespace medida

struct MedidaContrato {
  using Ninguna = medida::Ninguna;
  using Valor = medida::Valor;
  using Completa = medida::Completa;

  std::variant<Ninguna, Valor, Completa> forma;

  friend bool operator==(const MedidaContrato&, const MedidaContrato&) = default;
  COMPACT_FIELDS(forma)
};

struct ContratoHebra {
  MedidaContrato medida_1;
  MedidaContrato medida_2;
  MedidaContrato medida_3;
  MedidaContrato medida_4;
  MedidaContrato medida_5;

  friend bool operator==(const ContratoHebra&, const ContratoHebra&) = default;
  COMPACT_FIELDS(medida_1, medida_2, medida_3, medida_4, medida_5)
};

}  // namespace dravo_fidelidad_tipos
