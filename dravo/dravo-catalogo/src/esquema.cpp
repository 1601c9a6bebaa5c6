/*
 * Builds an outline entry's heading line; at level 0 the separating space still leads.
 */
#include "dravo_catalogo/esquema.hpp"

namespace dravo_catalogo::esquema {

std::string texto_de_entrada(const EntradaEsquema& entrada) {
  std::string line(entrada.nivel, '#');
  line += ' ';
  line += entrada.titulo;
  return line;
}

}  // namespace dravo_catalogo::esquema
