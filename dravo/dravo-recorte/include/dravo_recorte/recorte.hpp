#pragma once
// Clippings: labelled selections of character ranges cut out of atoms, each
// piece with a copy of the text it covers. Labels are unique among a
// document's clippings and never read as a UUID, so formulas can name a
// clipping by either.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"

namespace dravo_recorte {

using crypto::Uuid;

struct Trozo {
  Uuid atomo;
  std::uint64_t desde = 0;  // character positions, end exclusive
  std::uint64_t hasta = 0;
  std::string texto;  // the characters covered, at cutting time

  // A piece of the atom's text; none when the range is not inside it.
  static std::optional<Trozo> acunar(const Uuid& atomo, std::string_view texto_atomo, std::uint64_t desde,
                                     std::uint64_t hasta);

  friend bool operator==(const Trozo&, const Trozo&) = default;
  COMPACT_FIELDS(atomo, desde, hasta, texto)
};

struct Recorte {
  Uuid id;
  std::optional<std::string> rotulo;
  std::vector<Trozo> trozos;  // in the caller's order

  // A new unlabelled clipping with a fresh id.
  static Recorte acunar(std::vector<Trozo> trozos, crypto::RandomSource& random = crypto::system_random());

  bool toca(const Uuid& atomo) const;
  std::set<Uuid> atomos() const;

  friend bool operator==(const Recorte&, const Recorte&) = default;
  COMPACT_FIELDS(id, rotulo, trozos)
};

// Why a label was refused.
enum class RotuloRechazado : std::uint8_t { Vacio, Repetido, PareceUuid };

std::string_view to_string(RotuloRechazado motivo);

// The label trimmed of White_Space, or why it cannot label clipping `propio`.
std::expected<std::string, RotuloRechazado> revisar_rotulo(std::span<const Recorte> recortes,
                                                           const Uuid& propio, std::string_view rotulo);

// Trimmed label -> clipping, for the labels exactly one clipping has.
std::map<std::string, Uuid> indice_por_rotulo(std::span<const Recorte> recortes);
// The same pairs the other way round.
std::map<Uuid, std::string> rotulos_unicos(std::span<const Recorte> recortes);

}  // namespace dravo_recorte
