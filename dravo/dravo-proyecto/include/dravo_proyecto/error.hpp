#pragma once
// Why a project could not be saved, opened or looked into.

#include <cstdint>
#include <string>
#include <variant>

#include "crypto/hash.hpp"

namespace dravo_proyecto {

struct ProyectoError {
  // A file-system call failed; `codigo` is its errno.
  struct Io {
    int codigo = 0;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // Encoding or decoding failed; `contexto` names the step, e.g.
  // "serializar archivo", "deserializar cabecera", "deserializar archivo".
  struct Codificacion {
    std::string contexto;
    friend bool operator==(const Codificacion&, const Codificacion&) = default;
  };
  struct MagiaInvalida {
    friend bool operator==(const MagiaInvalida&, const MagiaInvalida&) = default;
  };
  struct VersionIncompatible {
    std::uint32_t version = 0;
    friend bool operator==(const VersionIncompatible&, const VersionIncompatible&) = default;
  };
  struct ObjetoFaltante {
    crypto::Hash hash;
    friend bool operator==(const ObjetoFaltante&, const ObjetoFaltante&) = default;
  };
  struct RamaInexistente {
    std::string nombre;
    friend bool operator==(const RamaInexistente&, const RamaInexistente&) = default;
  };

  std::variant<Io, Codificacion, MagiaInvalida, VersionIncompatible, ObjetoFaltante, RamaInexistente> tipo;

  friend bool operator==(const ProyectoError&, const ProyectoError&) = default;
};

// The display text: "io: {}" with the system's text, "codificación: {}",
// "no es un archivo .dravo (magia inválida)", "versión de proyecto {} incompatible",
// "objeto faltante {}" with hash_corto, "rama inexistente: {}".
std::string to_string(const ProyectoError& error);

// The debug form, which the notebook shows for a failed draft: the variant
// name and its payload in parentheses, e.g. Codificacion("serializar archivo"),
// VersionIncompatible(9), ObjetoFaltante([255, 0, ...]), RamaInexistente("x"),
// Io(Os { code: 2, message: "No such file or directory" }), MagiaInvalida.
std::string debug_string(const ProyectoError& error);

// The hash's first seven lowercase hex digits.
std::string hash_corto(const crypto::Hash& hash);

}  // namespace dravo_proyecto
