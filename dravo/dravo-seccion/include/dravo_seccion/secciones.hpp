#pragma once
// Sections: runs of consecutive atoms of one atom order that share a section
// id, each section with an optional label. The grouping is stored as atom id ->
// section id so it survives reordering; an atom without an entry belongs to its
// derived section, so every atom of every order is in exactly one section.
//
// Operations take the atom order as a borrowed list and never keep it. New
// section ids are random version 4 ones from the given source.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"

namespace dravo_seccion {

using crypto::Uuid;

// What an unassigned atom's id is combined with (exclusive or, byte by byte)
// to give its derived section id.
inline constexpr std::array<std::uint8_t, 16> MASCARA_DERIVADA = {0x5E, 0xCC, 0x10, 0x17, 0, 0, 0, 0,
                                                                  0,    0,    0,    0,    0, 0, 0, 0x01};

// The derived section of an atom; its own inverse.
Uuid derivada(const Uuid& atomo);

// How unassigned atoms group.
enum class Corte : std::uint8_t {
  Atomo,      // a section of its own
  Reservado,  // as Atomo
  Continuo,   // continues the section before it; reaplicar makes one section
};
COMPACT_ENUM(Corte, 3)

// One run of a listing; built, never stored.
struct Seccion {
  Uuid id;
  std::optional<std::string> rotulo;
  std::vector<Uuid> atomos;
  std::size_t inicio = 0;  // position of the run's first atom in the order
  friend bool operator==(const Seccion&, const Seccion&) = default;
};

// What normalizar and reaplicar changed.
struct InformeSecciones {
  // Once per atom moved to a new section because its recorded one had already
  // ended earlier in the order: that recorded section.
  std::vector<Uuid> partidas;
  std::size_t sin_asignar = 0;  // positions whose atom had no entry at the start
  std::size_t asignaciones_quitadas = 0;
  std::size_t rotulos_quitados = 0;
  friend bool operator==(const InformeSecciones&, const InformeSecciones&) = default;
};

struct Secciones {
  std::map<Uuid, Uuid> asignacion;      // atom -> section
  std::map<Uuid, std::string> rotulos;  // section -> label

  // The atom's entry, or none.
  std::optional<Uuid> de(const Uuid& atomo) const;
  // The atom's section: its entry, else its derived section.
  Uuid de_o_derivada(const Uuid& atomo) const;
  // The section of each atom, position by position.
  std::vector<Uuid> seccion_por_indice(std::span<const Uuid> orden) const;
  // n - 1 flags (none below two atoms): flag i says atoms i and i + 1 share a section.
  std::vector<bool> junctions(std::span<const Uuid> orden) const;
  // The runs of the order; a section met in two separate runs is listed twice.
  std::vector<Seccion> secciones(std::span<const Uuid> orden) const;

  std::optional<std::string> rotulo(const Uuid& seccion) const;
  // A non-empty label is set; none or an empty one removes the label.
  void set_rotulo(const Uuid& seccion, std::optional<std::string> rotulo);
  void etiquetar(const Uuid& atomo, const Uuid& seccion);

  // Joins the section that follows position n into the one at n; drops the
  // absorbed section's label. Nothing at or past the last position.
  void fundir(std::span<const Uuid> orden, std::size_t n);
  // Splits the section at n after position n; the new part has no label.
  void separar(std::span<const Uuid> orden, std::size_t n,
               crypto::RandomSource& random = crypto::system_random());
  // fundir when atoms n and n + 1 are in different sections, else separar.
  void togglear(std::span<const Uuid> orden, std::size_t n,
                crypto::RandomSource& random = crypto::system_random());
  // Rebuilds the grouping from junction flags (missing flags count as false,
  // extra ones are ignored).
  void aplicar_junctions(std::span<const Uuid> orden, const std::vector<bool>& flags,
                         crypto::RandomSource& random = crypto::system_random());

  // Re-derives the sections under the cut kind, then normalizes.
  InformeSecciones reaplicar(std::span<const Uuid> orden, Corte corte,
                             crypto::RandomSource& random = crypto::system_random());
  // Repairs the map against the order: afterwards it holds exactly the order's
  // atoms, a recorded section met again after its run ended gives each later
  // atom a new section, and every label belongs to a present section.
  InformeSecciones normalizar(std::span<const Uuid> orden, Corte corte,
                              crypto::RandomSource& random = crypto::system_random());

  friend bool operator==(const Secciones&, const Secciones&) = default;
  COMPACT_FIELDS(asignacion, rotulos)

 private:
  // Drops the labels of sections no atom has; how many went.
  std::size_t drop_orphan_labels();
};

}  // namespace dravo_seccion
