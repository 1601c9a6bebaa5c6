/*
 * Error codes map to fixed Spanish texts, returned as views of string literals that need no
 * freeing.
 */
#include "fesky_core/error.hpp"

namespace fesky_core {

std::string_view to_string(FeskyError error) {
  switch (error) {
    case FeskyError::InvalidPublicKey:
      return "clave pública ed25519 inválida";
    case FeskyError::InvalidSignature:
      return "firma inválida: no corresponde al mensaje y la clave";
    case FeskyError::AttesterMismatch:
      return "el atestador declarado no corresponde a su clave pública";
  }
  // Reached when no case matches; shares the InvalidSignature text.
  return "firma inválida: no corresponde al mensaje y la clave";
}

}  // namespace fesky_core
