#pragma once
// The canvas body: one canvas of a document, an ordered selection of atoms
// (by id only) with a descriptive header and its sections.
//
// Times are Unix seconds supplied by the caller; nothing here reads a clock.
// `modificado` changes only with the atom order or the cut kind: section edits
// made on `secciones` directly leave it alone.

#include <cstddef>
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
#include "dravo_seccion/secciones.hpp"

namespace dravo_cuerpo {

using crypto::Uuid;
using dravo_seccion::Corte;
using dravo_seccion::InformeSecciones;
using dravo_seccion::Seccion;
using dravo_seccion::Secciones;

// The body's purpose. The reserved ones are kept as read; nothing makes them.
struct Ninguna {
  friend bool operator==(const Ninguna&, const Ninguna&) = default;
};
struct Reservada1 {
  friend bool operator==(const Reservada1&, const Reservada1&) = default;
};
struct Tono {
  std::string texto;
  COMPACT_FIELDS(texto)
  friend bool operator==(const Tono&, const Tono&) = default;
};
struct Resumen {
  std::optional<std::uint32_t> limite;
  COMPACT_FIELDS(limite)
  friend bool operator==(const Resumen&, const Resumen&) = default;
};
struct Reescritura {
  std::string texto;
  COMPACT_FIELDS(texto)
  friend bool operator==(const Reescritura&, const Reescritura&) = default;
};
struct Reservada5 {
  friend bool operator==(const Reservada5&, const Reservada5&) = default;
};
struct Custom {
  std::string texto;
  COMPACT_FIELDS(texto)
  friend bool operator==(const Custom&, const Custom&) = default;
};
using Intencion = std::variant<Ninguna, Reservada1, Tono, Resumen, Reescritura, Reservada5, Custom>;

// The body's role; shared with the axes.
enum class Rol : std::uint8_t {
  Base,      // source prose
  Hebrado,   // derived from another canvas section by section
  Catalogo,  // its sections are the document's catalogue entries
  Indice,
};
COMPACT_ENUM(Rol, 4)

// The fixed tag text of a role: "base", "hebrado", "catálogo", "índice".
std::string_view tag(Rol rol);

// The body's header; encoded inline, its fields in place.
struct MetaCuerpo {
  std::string nombre;  // the node label in the body graph
  std::optional<std::string> descripcion;
  Intencion intencion;
  std::optional<Uuid> derivado_de;  // the body this one was derived from
  std::optional<std::uint64_t> derivado_en;
  std::uint64_t creado = 0;
  std::uint64_t modificado = 0;
  Corte corte = Corte::Atomo;
  Rol rol = Rol::Base;
  COMPACT_FIELDS(nombre, descripcion, intencion, derivado_de, derivado_en, creado, modificado, corte, rol)
  friend bool operator==(const MetaCuerpo&, const MetaCuerpo&) = default;
};

enum class CuerpoError : std::uint8_t { Serializacion, Deserializacion };

// "cuerpo :: serializacion fallida", "cuerpo :: deserializacion fallida".
std::string_view to_string(CuerpoError error);

struct Cuerpo {
  Uuid id;
  std::string origen;  // the producer's tag
  MetaCuerpo meta;
  std::vector<Uuid> atomos;  // reading order; duplicates are not prevented
  Secciones secciones;

  // A new empty body with a fresh id, cut Atomo, created and modified at `now`;
  // role Base for the intent Ninguna and Hebrado for every other.
  static Cuerpo nuevo(std::string_view origen, std::string nombre, Intencion intencion, std::uint64_t now,
                      crypto::RandomSource& random = crypto::system_random());

  // Appends the atom, even when already there.
  void agregar(const Uuid& atomo, std::uint64_t now);
  // Inserts at min(index, length).
  void insertar(std::size_t index, const Uuid& atomo, std::uint64_t now);
  // Removes the first occurrence; false (nothing changed) when absent. Sections stay.
  bool remover(const Uuid& atomo, std::uint64_t now);
  // Moves the first occurrence so it ends at min(destino, length - 1); false
  // when absent. A move onto its own place changes nothing, not even `modificado`.
  bool mover(const Uuid& atomo, std::size_t destino, std::uint64_t now);
  // Index of the first occurrence.
  std::optional<std::size_t> posicion(const Uuid& atomo) const;

  std::optional<Uuid> seccion_de(const Uuid& atomo) const;
  std::vector<Seccion> lista_secciones() const;
  std::vector<bool> junctions() const;
  // Brings the sections into normal form for the current order; `modificado` stays.
  InformeSecciones normalizar_secciones(crypto::RandomSource& random = crypto::system_random());
  // Sets the cut kind (and `modificado`), then re-derives the sections under it.
  InformeSecciones set_corte(Corte corte, std::uint64_t now,
                             crypto::RandomSource& random = crypto::system_random());

  // The body alone in the compact encoding.
  std::expected<compact::Bytes, CuerpoError> serializar() const;
  // A body read from the front of `bytes`; trailing bytes are ignored.
  static std::expected<Cuerpo, CuerpoError> deserializar(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Cuerpo&, const Cuerpo&) = default;
  COMPACT_FIELDS(id, origen, meta, atomos, secciones)
};

}  // namespace dravo_cuerpo
