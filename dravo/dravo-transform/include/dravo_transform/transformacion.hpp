#pragma once
// The older flat record of how one canvas was derived from another. Axes
// replaced it; documents keep the list and upgrades read it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"

namespace dravo_transform {

using crypto::Uuid;

struct TipoTransformacion {
  struct Identidad {
    friend bool operator==(const Identidad&, const Identidad&) = default;
  };
  struct Traducir {
    std::string idioma;
    COMPACT_FIELDS(idioma)
    friend bool operator==(const Traducir&, const Traducir&) = default;
  };
  struct Tono {
    std::string tono;
    COMPACT_FIELDS(tono)
    friend bool operator==(const Tono&, const Tono&) = default;
  };
  struct Resumir {
    std::optional<std::uint32_t> limite;
    COMPACT_FIELDS(limite)
    friend bool operator==(const Resumir&, const Resumir&) = default;
  };
  struct Reescribir {
    std::string instruccion;
    COMPACT_FIELDS(instruccion)
    friend bool operator==(const Reescribir&, const Reescribir&) = default;
  };
  struct Custom {
    std::string nombre;
    std::string detalle;  // stored and copied only
    COMPACT_FIELDS(nombre, detalle)
    friend bool operator==(const Custom&, const Custom&) = default;
  };
  struct Traza {
    std::vector<std::string> nombres;
    COMPACT_FIELDS(nombres)
    friend bool operator==(const Traza&, const Traza&) = default;
  };
  struct Esquema {
    friend bool operator==(const Esquema&, const Esquema&) = default;
  };

  std::variant<Identidad, Traducir, Tono, Resumir, Reescribir, Custom, Traza, Esquema> forma;

  friend bool operator==(const TipoTransformacion&, const TipoTransformacion&) = default;
  COMPACT_FIELDS(forma)
};

// `id`, `texto`, `valor` and `valor_opcional` are stored and copied only.
struct Transformacion {
  Uuid id;
  Uuid origen;   // the source canvas
  Uuid destino;  // the canvas derived from it
  TipoTransformacion tipo;
  std::string texto;
  std::uint64_t valor = 0;
  std::optional<std::uint64_t> valor_opcional;

  friend bool operator==(const Transformacion&, const Transformacion&) = default;
  COMPACT_FIELDS(id, origen, destino, tipo, texto, valor, valor_opcional)
};

}  // namespace dravo_transform
