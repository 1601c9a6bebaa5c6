#pragma once
// Hand-made mounted lists for the painting tests: a tree of nodes with their
// rectangles, flattened in pre-order with `subtree_end` and layout ids filled in.

#include <optional>
#include <utility>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "quorbel_text/typesetter.hpp"

namespace quorbel_compositor::testing {

struct Arbol {
  MountedNode nodo;
  std::optional<quorbel_layout::Rect> rect;
  std::vector<Arbol> hijos;
};

// A node at (x, y, w, h), edited by `f`, with children.
template <class F>
Arbol caja(float x, float y, float w, float h, F&& f, std::vector<Arbol> hijos = {}) {
  Arbol a;
  a.rect = quorbel_layout::Rect{x, y, w, h};
  f(a.nodo);
  a.hijos = std::move(hijos);
  return a;
}
inline Arbol caja(float x, float y, float w, float h, std::vector<Arbol> hijos = {}) {
  return caja(
      x, y, w, h, [](MountedNode&) {}, std::move(hijos));
}
// A node without a rectangle.
inline Arbol sin_rect(std::vector<Arbol> hijos = {}) {
  Arbol a;
  a.hijos = std::move(hijos);
  return a;
}

struct Lista {
  std::vector<MountedNode> nodes;
  quorbel_layout::ComputedLayout layout;
};

inline void aplanar(Arbol& a, Lista& l) {
  const std::size_t i = l.nodes.size();
  l.nodes.push_back(std::move(a.nodo));
  l.nodes[i].layout_id = layout::NodeId{i + 1};
  if (a.rect) l.layout.insert(l.nodes[i].layout_id, *a.rect);
  for (Arbol& h : a.hijos) aplanar(h, l);
  l.nodes[i].subtree_end = l.nodes.size();
}

inline Lista lista(std::vector<Arbol> raices) {
  Lista l;
  for (Arbol& a : raices) aplanar(a, l);
  return l;
}
inline Lista lista(Arbol raiz) {
  std::vector<Arbol> v;
  v.push_back(std::move(raiz));
  return lista(std::move(v));
}

// One typesetter for the whole binary, with the compiled-in fonts only.
inline quorbel_text::Typesetter& tipografo() {
  static quorbel_text::Typesetter ts(quorbel_text::SystemFonts::none());
  return ts;
}

}  // namespace quorbel_compositor::testing
