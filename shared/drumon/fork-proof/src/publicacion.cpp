/*
 * Turns a publication error into one line of text: a fixed Spanish prefix followed by the error's
 * own message.
 */
#include "fork_proof/publicacion.hpp"

namespace fork_proof::publicacion {

std::string to_string(const ErrorPublicacion& error) {
  return "no se pudo publicar el sello: " + error.mensaje;
}

}  // namespace fork_proof::publicacion
