#include "quorbel_hal/palabras.hpp"

#include "unicode/unicode.hpp"

namespace quorbel_hal {

std::string_view recortar(std::string_view texto) {
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t pos = inicio;
    if (!unicode::is_white_space(unicode::decode_next(texto, pos))) break;
    inicio = pos;
  }
  std::size_t fin = inicio;
  for (std::size_t pos = inicio; pos < texto.size();) {
    if (!unicode::is_white_space(unicode::decode_next(texto, pos))) fin = pos;
  }
  return texto.substr(inicio, fin - inicio);
}

std::string palabra(std::string_view texto) { return unicode::ascii_lower(recortar(texto)); }

}  // namespace quorbel_hal
