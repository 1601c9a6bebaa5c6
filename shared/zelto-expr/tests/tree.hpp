#pragma once
// Trees in a short prefix form for tables of cases: (+ 1 (* 2 x)), sin(x),
// (en 3 km m); numbers as their values show.

#include <gtest/gtest.h>

#include <string>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/parse.hpp"

namespace zelto_test {

inline std::string tree(const zelto_expr::ast::Expr& e) {
  using namespace zelto_expr::ast;
  static constexpr const char* UNARY[] = {"-", "+", "%"};
  static constexpr const char* BINARY[] = {"+", "-", "*", "/", "mod", "^", "=", "!=", "<", "<=", ">", ">="};
  if (const auto* n = std::get_if<Numero>(&e.nodo)) return n->valor.rotulo();
  if (const auto* v = std::get_if<Variable>(&e.nodo)) return v->nombre;
  if (const auto* u = std::get_if<Unaria>(&e.nodo)) {
    return std::string("(") + UNARY[static_cast<int>(u->op)] + " " + tree(*u->operando) + ")";
  }
  if (const auto* b = std::get_if<Binaria>(&e.nodo)) {
    return std::string("(") + BINARY[static_cast<int>(b->op)] + " " + tree(*b->izquierda) + " " +
           tree(*b->derecha) + ")";
  }
  if (const auto* l = std::get_if<Llamada>(&e.nodo)) {
    std::string out = l->funcion + "(";
    for (std::size_t i = 0; i < l->argumentos.size(); ++i) out += (i ? ", " : "") + tree(l->argumentos[i]);
    return out + ")";
  }
  const auto& en = std::get<En>(e.nodo);
  return "(en " + tree(*en.expresion) + " " + en.unidad.simbolo + ")";
}

// The tree of a text the test expects to parse.
inline zelto_expr::ast::Expr parsed_tree(const std::string& text) {
  auto r = zelto_expr::parse::parsear(text);
  EXPECT_TRUE(r) << text;
  return r ? *r : zelto_expr::ast::Expr{};
}

inline std::string tree(const zelto_expr::parse::Resultado& r) {
  return r ? tree(*r) : describe(r.error());
}

}  // namespace zelto_test
