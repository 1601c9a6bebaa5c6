#pragma once
// A note ("nudo": one captured thought) and a cord ("cuerda": a recurring theme
// notes are tied to). Plain values; the note store owns them and keeps the
// ties between them consistent. Fields are stored in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "tolmena_core/doc.hpp"

namespace vormo_core::note {

// The note's mark.
enum class EstadoNudo : std::uint8_t { Ninguno, Pendiente, Hecho };
COMPACT_ENUM(EstadoNudo, 3)

// Where a note came from; kept as stored, never set by the notes model.
struct Origen {
  std::string fuente;
  std::string detalle;
  bool operator==(const Origen&) const = default;
  COMPACT_FIELDS(fuente, detalle)
};

// A note's whiteboard: element id to drawing element, last writer wins.
using Dibujo = tolmena_core::Doc;

struct Note {
  std::uint64_t id = 0;  // equals its key in the store
  std::string title;
  std::string body;  // wiki-links are read from here
  std::vector<std::string> tags;  // in the user's order, not normalised
  std::uint64_t created = 0;  // whole Unix seconds, as are the next two
  std::uint64_t updated = 0;  // last change of content or drawing
  std::uint64_t touched = 0;
  float mass = 1.0f;
  std::optional<std::uint64_t> cuerda;  // nothing: a loose note
  EstadoNudo estado = EstadoNudo::Ninguno;
  std::optional<Origen> origen;
  std::optional<Dibujo> dibujo;

  // True when the title, else the body, contains the query, all three with full
  // Unicode lowercasing. The empty query matches every note.
  bool matches(std::string_view query) const;
  // The same with a query already lowercased (saves lowercasing it per note).
  bool matches_lowered(std::string_view lowered_query) const;
  // True when a tag equals `tag` ignoring the case of ASCII letters only.
  bool has_tag(std::string_view tag) const;
  // True when the drawing holds at least one live element.
  bool dibujado() const;
  // The wiki-link texts of the body, in order of first appearance.
  std::vector<std::string> outgoing_links() const;

  bool operator==(const Note&) const = default;
  COMPACT_FIELDS(id, title, body, tags, created, updated, touched, mass, cuerda, estado, origen, dibujo)
};

struct Cuerda {
  std::uint64_t id = 0;  // equals its key in the store
  std::string nombre;
  std::uint64_t creada = 0;  // whole Unix seconds
  std::optional<std::uint64_t> tejido;  // the note holding the cord's woven text

  bool operator==(const Cuerda&) const = default;
  COMPACT_FIELDS(id, nombre, creada, tejido)
};

}  // namespace vormo_core::note
