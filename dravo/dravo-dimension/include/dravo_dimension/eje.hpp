#pragma once
// Axes: one dimension of variation among a document's canvases (language,
// tone, summary...). Each plane of an axis is one value along it, lists its
// canvases and may carry the rule that derives them. The first plane is the
// base plane, holding the canvases the others derive from.
//
// Ids are FNV-1a hashes with a 128-bit state whose offset basis is first
// XORed with a seed: an axis id hashes the axis name with the caller's seed, a
// plane id hashes the plane name with the axis id as the seed. Equal names
// therefore give equal ids.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_dimension/regla.hpp"
#include "dravo_seccion/secciones.hpp"

namespace dravo_dimension::eje {

using crypto::Uuid;
using dravo_cuerpo::Rol;
using dravo_seccion::Corte;
using dravo_seccion::InformeSecciones;
using dravo_seccion::Secciones;

using Semilla = unsigned __int128;

// The seeded FNV-1a-128 of the bytes, as 16 big-endian bytes; no version bits.
Uuid id_semillado(Semilla semilla, std::string_view bytes);
// The UUID's bytes read as one big-endian number: the seed of its planes' ids.
Semilla semilla_de(const Uuid& id);

struct Plano {
  Uuid id;
  std::string nombre;
  std::vector<Uuid> lienzos;  // insertion order
  std::optional<Regla> regla;

  friend bool operator==(const Plano&, const Plano&) = default;
  COMPACT_FIELDS(id, nombre, lienzos, regla)
};

struct Eje {
  Uuid id;
  std::string nombre;
  Rol rol = Rol::Base;
  Corte corte = Corte::Atomo;
  // Never empty when built here, the base plane first. A decoded axis may
  // break this; the operations below then leave it as it is.
  std::vector<Plano> planos;

  // An axis with its empty base plane "base".
  static Eje nuevo(Semilla semilla, std::string nombre, Rol rol, Corte corte);

  // Appends an empty plane (equal names are not refused); its id.
  Uuid agregar_plano(std::string nombre, std::optional<Regla> regla);
  // Moves the canvas out of every plane and to the end of the first plane
  // with that id; nothing when no plane has it.
  void poner_lienzo(const Uuid& plano, const Uuid& lienzo);
  // The same into the base plane; nothing on an axis without planes.
  void poner_en_base(const Uuid& lienzo);
  // The first plane listing the canvas.
  const Plano* plano_de(const Uuid& lienzo) const;

  friend bool operator==(const Eje&, const Eje&) = default;
  COMPACT_FIELDS(id, nombre, rol, corte, planos)
};

// The section maps of canvases as seen under an axis, by (axis, canvas).
struct SeccionesDelHaz {
  std::map<std::pair<Uuid, Uuid>, Secciones> mapa;

  const Secciones* ver(const Uuid& eje, const Uuid& lienzo) const;
  // The pair's map, inserted empty when missing.
  Secciones& conexion(const Uuid& eje, const Uuid& lienzo);
  // Re-derives the pair's map from the canvas's atoms under the axis's cut.
  InformeSecciones reaplicar(const Eje& eje, const Uuid& lienzo, std::span<const Uuid> atomos,
                             crypto::RandomSource& random = crypto::system_random());

  friend bool operator==(const SeccionesDelHaz&, const SeccionesDelHaz&) = default;
  COMPACT_FIELDS(mapa)
};

}  // namespace dravo_dimension::eje
