#pragma once
// Publishing a seal: only its failure is fixed here; how a seal travels is
// up to the caller.

#include <string>

namespace fork_proof::publicacion {

struct ErrorPublicacion {
  std::string mensaje;
  friend bool operator==(const ErrorPublicacion&, const ErrorPublicacion&) = default;
};

// "no se pudo publicar el sello: " and the message.
std::string to_string(const ErrorPublicacion& error);

}  // namespace fork_proof::publicacion
