#pragma once
// Rules: how one canvas is derived from another, as a function name and its
// parameters (the source canvas, clippings, literal texts); and the stored
// cell rule of a document.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "narvo_core/cell.hpp"

namespace dravo_transform {
struct Transformacion;
}

namespace dravo_dimension {

using crypto::Uuid;

struct Param {
  struct Lienzo {
    Uuid id;
    COMPACT_FIELDS(id)
    friend bool operator==(const Lienzo&, const Lienzo&) = default;
  };
  struct Recorte {
    Uuid id;
    COMPACT_FIELDS(id)
    friend bool operator==(const Recorte&, const Recorte&) = default;
  };
  struct Texto {
    std::string texto;
    COMPACT_FIELDS(texto)
    friend bool operator==(const Texto&, const Texto&) = default;
  };

  std::variant<Lienzo, Recorte, Texto> forma;

  friend bool operator==(const Param&, const Param&) = default;
  COMPACT_FIELDS(forma)
};

struct Regla {
  std::string funcion;  // e.g. "TRADUCIR"
  std::vector<Param> params;

  // The rule with a Recorte parameter appended (repeats included).
  [[nodiscard]] Regla con_recorte(const Uuid& recorte) const&;
  [[nodiscard]] Regla con_recorte(const Uuid& recorte) &&;
  // The Texto parameters, in order.
  std::vector<std::string> extras() const;
  // The first Lienzo parameter: the source canvas.
  std::optional<Uuid> fuente() const;
  // The Recorte parameters, in order.
  std::vector<Uuid> recortes() const;

  // The rule a transformation implies: its kind's name, the source canvas,
  // then the kind's texts.
  static Regla de_transformacion(const dravo_transform::Transformacion& t);

  // Rule texts. `formula` is for the cell engine: the first canvas is the
  // reference `celda`, every other parameter a text literal, so a rule in a
  // grid reads its source cell. TRADUCIR(B3, "en"). None when the name is
  // not a plain function name (letters, digits and "_").
  std::optional<std::string> formula(const narvo_core::cell::CellRef& celda) const;

  using Rotulo = std::function<std::optional<std::string>(const Uuid& recorte)>;
  using Resolver = std::function<std::optional<Uuid>(std::string_view rotulo)>;

  // Every parameter quoted: canvases as "@lienzo:<uuid>", clippings as
  // "@recorte:" and their label when `rotulo` gives one, else their uuid.
  // None when the text would not parse back to this rule: a name that is
  // empty or holds anything but letters, digits and "_", or a text parameter
  // that starts like a canvas or a clipping.
  std::optional<std::string> formula_plena() const;
  std::optional<std::string> formula_plena_rotulada(const Rotulo& rotulo) const;

  // The rule a full text names, or none for any malformed text. A clipping
  // written by label is looked up with `resolver`.
  static std::optional<Regla> parsear(std::string_view texto);
  static std::optional<Regla> parsear_rotulada(std::string_view texto, const Resolver& resolver);

  friend bool operator==(const Regla&, const Regla&) = default;
  COMPACT_FIELDS(funcion, params)
};

// A cell rule as stored. The three ids are kept, copied and compared, never read.
struct ReglaCelda {
  Uuid lienzo;
  Uuid seccion;
  Regla regla;
  Uuid id;

  friend bool operator==(const ReglaCelda&, const ReglaCelda&) = default;
  COMPACT_FIELDS(lienzo, seccion, regla, id)
};

}  // namespace dravo_dimension
