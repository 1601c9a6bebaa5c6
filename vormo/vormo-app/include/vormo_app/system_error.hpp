#pragma once
// A system error as status texts and messages show it: the usual reasons a
// file cannot be written in Spanish words, any other in the C library's.

#include <string>
#include <system_error>

namespace vormo_app {

// "no queda espacio en el disco", "el disco es de solo lectura", "sin permiso",
// "se agotó la cuota de disco", "falló la lectura o escritura del disco"; any
// other error's own text.
std::string system_error_text(std::error_code error);
// The same for an errno value.
std::string system_error_text(int error);

}  // namespace vormo_app
