#pragma once
// What a navigation view needs of a graph: its nodes, its edges and the
// actions offered for a selected node. The view itself lives elsewhere; only
// these values are fixed here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace grafo_nav {

struct Nodo {
  std::string etiqueta;
  std::size_t indice = 0;   // the node's position, from 0
  std::uint8_t estado = 0;  // a state code of the graph's own
  friend bool operator==(const Nodo&, const Nodo&) = default;
};

// From index, to index.
using Arista = std::pair<std::size_t, std::size_t>;

class GrafoNavegable {
 public:
  virtual ~GrafoNavegable() = default;
  virtual std::vector<Nodo> nodos() const = 0;
  virtual std::vector<Arista> aristas() const = 0;
  // One-byte action codes offered for the selected node (or none selected).
  virtual std::vector<std::uint8_t> acciones(std::optional<std::size_t> seleccion) const = 0;
};

}  // namespace grafo_nav
