#pragma once
// A problem found in a catalogue's content. Building a catalogue never fails:
// its problems are collected as these values, in the order they were found.

#include <string>
#include <variant>
#include <vector>

#include "crypto/uuid.hpp"

namespace dravo_biblioteca {

struct Reparo {
  // A second section giving a name already taken; the first keeps it.
  struct NombreRepetido {
    std::string nombre;
    friend bool operator==(const NombreRepetido&, const NombreRepetido&) = default;
  };
  // An entry mentions a name no entry has.
  struct MencionDesconocida {
    std::string entrada;
    std::string mencion;  // without the "@"
    friend bool operator==(const MencionDesconocida&, const MencionDesconocida&) = default;
  };
  // The entry through which a cycle of mentions was entered again.
  struct Ciclo {
    std::string nombre;
    friend bool operator==(const Ciclo&, const Ciclo&) = default;
  };
  // A short name two libraries offer.
  struct Ambigua {
    std::string corto;
    std::vector<std::string> calificados;
    friend bool operator==(const Ambigua&, const Ambigua&) = default;
  };
  // A catalogue section with neither a label nor a usable first line.
  struct SinNombre {
    crypto::Uuid seccion;
    friend bool operator==(const SinNombre&, const SinNombre&) = default;
  };

  std::variant<NombreRepetido, MencionDesconocida, Ciclo, Ambigua, SinNombre> tipo;

  friend bool operator==(const Reparo&, const Reparo&) = default;
};

// "hay dos entradas llamadas «n»", "«e» nombra a «@m», que no existe",
// "«n» entra en un ciclo de referencias",
// "«@s» puede ser a/s o b/s — calificalo con la biblioteca",
// "una sección del catálogo (uuid) no se llama de ninguna manera".
std::string to_string(const Reparo& reparo);

}  // namespace dravo_biblioteca
