#pragma once
// One named entry of a catalogue, made from one section of a catalogue canvas
// (or borrowed from a library's catalogue, under a qualified name).

#include <optional>
#include <string>
#include <vector>

#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"
#include "dravo_core/shared_text.hpp"

namespace dravo_biblioteca {

struct Entrada {
  // Its key in the catalogue: the section's name for an own entry, the loan's
  // name, "/" and the library's name for it for a borrowed one.
  std::string nombre;
  std::optional<std::string> rotulo;  // the section's label as stored, untrimmed
  dravo_core::SharedText texto;
  std::vector<std::string> menciones;  // of `texto`: distinct, in byte order, without "@"
  // Absent for an own entry; the qualifier it was borrowed through otherwise.
  std::optional<std::string> biblioteca;
  crypto::Uuid lienzo;   // the catalogue canvas
  crypto::Uuid seccion;  // the section it was made from
  // Covers the text and, through the mentions, the names and keys of the
  // entries mentioned, transitively.
  crypto::Hash clave;

  friend bool operator==(const Entrada&, const Entrada&) = default;
};

}  // namespace dravo_biblioteca
