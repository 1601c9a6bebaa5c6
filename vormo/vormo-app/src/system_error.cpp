/*
 * Turns an error code into a short Spanish phrase for the user; the int overload wraps an errno
 * value in the generic category and delegates to the other.
 */
#include "vormo_app/system_error.hpp"

#include <cerrno>

namespace vormo_app {

std::string system_error_text(std::error_code error) {
  // The cases are errno constants, so another category's numbers must not be matched against them.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case ENOSPC: return "no queda espacio en el disco";
      case EROFS: return "el disco es de solo lectura";
      case EACCES:
      case EPERM: return "sin permiso";
      case EDQUOT: return "se agotó la cuota de disco";
      case EIO: return "falló la lectura o escritura del disco";
      case EFBIG: return "el archivo supera el tamaño que admite el sistema";
      default: break;
    }
  }
  return error.message();
}

std::string system_error_text(int error) {
  return system_error_text(std::error_code(error, std::generic_category()));
}

}  // namespace vormo_app
