#pragma once
// Text styling of a canvas: a base style, overrides for single sections and
// styled ranges inside single atoms. A text style is a set of optional
// attributes; an attribute left unset is inherited from the style underneath.
// Nothing here interprets the attributes: they are stored, overlaid and encoded.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"

namespace dravo_estilo {

using crypto::Uuid;

using Color = std::array<std::uint8_t, 4>;  // one 8-bit channel per byte

struct EstiloTexto {
  std::optional<Color> color;
  std::optional<Color> fondo;
  std::optional<std::string> fuente;
  std::optional<float> size_px;
  std::optional<float> segunda_medida;
  std::optional<bool> marca_1;
  std::optional<bool> marca_2;
  std::optional<bool> marca_3;

  // True when no attribute is set.
  bool es_vacio() const;
  // This style overlaid with `otro`: field by field, `otro`'s value where it
  // sets one, else this style's. The argument wins.
  [[nodiscard]] EstiloTexto merge(const EstiloTexto& otro) const;
  // Overlays `otro` onto this style in place.
  void aplicar(const EstiloTexto& otro);

  friend bool operator==(const EstiloTexto&, const EstiloTexto&) = default;
  COMPACT_FIELDS(color, fondo, fuente, size_px, segunda_medida, marca_1, marca_2, marca_3)
};

// A styled range inside one atom; `fin` is exclusive and above `inicio`.
struct SpanEstilo {
  std::uint64_t inicio = 0;
  std::uint64_t fin = 0;
  EstiloTexto estilo;
  friend bool operator==(const SpanEstilo&, const SpanEstilo&) = default;
  COMPACT_FIELDS(inicio, fin, estilo)
};

// Zone styles moved onto sections, and the zones that found none (ascending).
struct ZoneMigration {
  std::map<Uuid, EstiloTexto> secciones;
  std::vector<std::uint64_t> unplaced;
  friend bool operator==(const ZoneMigration&, const ZoneMigration&) = default;
};

struct EstiloLienzo {
  EstiloTexto base;
  std::map<Uuid, EstiloTexto> secciones;          // section id -> override
  std::map<Uuid, std::vector<SpanEstilo>> spans;  // atom id -> ranges, in insertion order

  // Overlays `estilo` onto the base.
  void set_base(const EstiloTexto& estilo);
  // Overlays `estilo` onto the section's entry, creating it (even for an empty style).
  void set_seccion(const Uuid& seccion, const EstiloTexto& estilo);
  // The base overlaid with the section's entry; ranges play no part.
  EstiloTexto estilo_de_seccion(const Uuid& seccion) const;
  // Appends a range when inicio < fin and the style sets something; otherwise
  // nothing. Ranges are never sorted, merged or checked against the text.
  void set_span(const Uuid& atomo, std::uint64_t inicio, std::uint64_t fin, EstiloTexto estilo);
  std::span<const SpanEstilo> spans_de(const Uuid& atomo) const;
  void limpiar_spans(const Uuid& atomo);
  // True when the base is empty and neither map has an entry (an empty entry counts).
  bool es_vacio() const;
  // The largest size set anywhere; NaN sizes lose to any number.
  std::optional<float> max_size_px() const;

  // Moves zone styles onto the sections at those positions of `secciones`:
  // zones naming one section overlay in ascending order, the higher zone winning.
  static ZoneMigration migrar_zonas(const std::map<std::uint64_t, EstiloTexto>& zonas,
                                    std::span<const Uuid> secciones);

  friend bool operator==(const EstiloLienzo&, const EstiloLienzo&) = default;
  COMPACT_FIELDS(base, secciones, spans)
};

}  // namespace dravo_estilo
