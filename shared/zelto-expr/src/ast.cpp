#include "zelto_expr/ast.hpp"

#include <algorithm>

namespace zelto_expr::ast {

void Expr::juntar_variables(std::vector<std::string>& lista) const {
  if (const auto* v = std::get_if<Variable>(&nodo)) {
    if (std::find(lista.begin(), lista.end(), v->nombre) == lista.end()) lista.push_back(v->nombre);
  } else if (const auto* u = std::get_if<Unaria>(&nodo)) {
    u->operando->juntar_variables(lista);
  } else if (const auto* b = std::get_if<Binaria>(&nodo)) {
    b->izquierda->juntar_variables(lista);
    b->derecha->juntar_variables(lista);
  } else if (const auto* l = std::get_if<Llamada>(&nodo)) {
    for (const Expr& a : l->argumentos) a.juntar_variables(lista);
  } else if (const auto* e = std::get_if<En>(&nodo)) {
    e->expresion->juntar_variables(lista);
  }
}

std::vector<std::string> Expr::variables_libres() const {
  std::vector<std::string> lista;
  juntar_variables(lista);
  return lista;
}

bool Expr::es_constante() const {
  if (std::holds_alternative<Variable>(nodo)) return false;
  if (const auto* u = std::get_if<Unaria>(&nodo)) return u->operando->es_constante();
  if (const auto* b = std::get_if<Binaria>(&nodo))
    return b->izquierda->es_constante() && b->derecha->es_constante();
  if (const auto* l = std::get_if<Llamada>(&nodo)) {
    return std::all_of(l->argumentos.begin(), l->argumentos.end(),
                       [](const Expr& a) { return a.es_constante(); });
  }
  if (const auto* e = std::get_if<En>(&nodo)) return e->expresion->es_constante();
  return true;
}

bool Expr::operator==(const Expr& other) const {
  return nodo == other.nodo;
}

std::size_t Expr::tamano() const {
  if (const auto* u = std::get_if<Unaria>(&nodo)) return 1 + u->operando->tamano();
  if (const auto* b = std::get_if<Binaria>(&nodo)) return 1 + b->izquierda->tamano() + b->derecha->tamano();
  if (const auto* l = std::get_if<Llamada>(&nodo)) {
    std::size_t n = 1;
    for (const Expr& a : l->argumentos) n += a.tamano();
    return n;
  }
  if (const auto* e = std::get_if<En>(&nodo)) return 1 + e->expresion->tamano();
  return 1;
}

}  // namespace zelto_expr::ast
