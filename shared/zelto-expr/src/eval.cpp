/*
 * Computes the value of an expression tree, or of a text that `calcular_con` first parses with a
 * unit catalogue. `evaluar` recurses over the nodes and asks a `Resolvedor` for each variable;
 * operands are worked left to right, and the first error goes back unchanged without evaluating
 * what follows. Operators pass through `apply_unary` and `apply_binary`, which leave units and
 * exactness to Valor, while calls and the remainder go to `escalar::aplicar`. The two resolvers,
 * one without variables and one over a map, are defined here too.
 */
#include "zelto_expr/eval.hpp"

#include <vector>

#include "operacion.hpp"
#include "zelto_expr/escalar.hpp"
#include "zelto_expr/parse.hpp"

namespace zelto_expr::eval {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using magnitud::Magnitud;
using valor::Resultado;
using valor::Valor;

namespace {

using Error = std::unexpected<error::ErrorZelto>;

}  // namespace

namespace detail {

[[gnu::noinline]] Resultado apply_unary(OpUn op, const Valor& v) {
  switch (op) {
    case OpUn::Negativo:
      return v.neg();
    case OpUn::Positivo:
      return v;
    case OpUn::Porcentaje:
      // A quotient by the plain 100: same dimension and unit, and a
      // temperature on a scale with an offset scaled on that scale.
      return v.div(Valor::numero(Magnitud::exacta(decimal::Decimal(100))));
  }
  // Reached only when `op` is none of the cases above; the operand then passes through unchanged.
  return v;
}

}  // namespace detail

namespace {

// A comparison answers a plain exact number, so it can enter further arithmetic: (3 > 2) + 1 is 2.
Valor truth(bool holds) {
  return Valor::numero(Magnitud::exacta(decimal::Decimal(holds ? 1 : 0)));
}

// Orders the two values once and reads the answer off that ordering: 2 <= 2 orders as equivalent,
// so it gives 1. Values that cannot be ordered return the error of `comparar`.
Resultado comparison(OpBin op, const Valor& left, const Valor& right) {
  auto order = left.comparar(right);
  if (!order) return Error(order.error());
  const std::weak_ordering o = *order;
  switch (op) {
    case OpBin::Igual:
      return truth(o == 0);
    case OpBin::Distinto:
      return truth(o != 0);
    case OpBin::Menor:
      return truth(o < 0);
    case OpBin::MenorIgual:
      return truth(o <= 0);
    case OpBin::Mayor:
      return truth(o > 0);
    // Stands for MayorIgual. `apply_binary` sends here each operator it has no case for, so a new
    // arithmetic operator needs its own case there.
    default:
      return truth(o >= 0);
  }
}

}  // namespace

namespace detail {

[[gnu::noinline]] Resultado apply_binary(OpBin op, const Valor& left, const Valor& right) {
  switch (op) {
    case OpBin::Suma:
      return left.suma(right);
    case OpBin::Resta:
      return left.resta(right);
    case OpBin::Mult:
      return left.mult(right);
    case OpBin::Div:
      return left.div(right);
    case OpBin::Resto: {
      // Going through the function "mod" keeps a % b and mod(a, b) on one definition.
      const Valor operands[] = {left, right};
      return escalar::aplicar("mod", operands);
    }
    case OpBin::Pot:
      return left.pow(right);
    default:
      return comparison(op, left, right);
  }
}

}  // namespace detail

namespace {

// The resolver hands over its own copy of the value, so it can be moved out.
[[gnu::noinline]] Resultado variable(const ast::Variable& v, const Resolvedor& vars) {
  if (auto found = vars.valor(v.nombre)) return std::move(*found);
  return Error(error::VariableDesconocida{v.nombre});
}

[[gnu::noinline]] Resultado presented(const Valor& v, const unidad::Unidad& u) {
  return v.presentar_en(u);
}

// One function per kind of node, so that the frames of a deep recursion hold
// only what their own node needs.

[[gnu::noinline]] Resultado evaluate_unary(const ast::Unaria& u, const Resolvedor& vars) {
  auto operand = evaluar(*u.operando, vars);
  if (!operand) return operand;
  return detail::apply_unary(u.op, *operand);
}

// Both sides are evaluated before the operator is applied, and the left error wins: with x and y
// unknown, x / y reports x.
[[gnu::noinline]] Resultado evaluate_binary(const ast::Binaria& b, const Resolvedor& vars) {
  auto left = evaluar(*b.izquierda, vars);
  if (!left) return left;
  auto right = evaluar(*b.derecha, vars);
  if (!right) return right;
  return detail::apply_binary(b.op, *left, *right);
}

// The name goes on as stored; the parser has already replaced it by its canonical form.
[[gnu::noinline]] Resultado evaluate_call(const ast::Llamada& llamada, const Resolvedor& vars) {
  std::vector<Valor> values;
  values.reserve(llamada.argumentos.size());
  for (const Expr& arg : llamada.argumentos) {
    auto v = evaluar(arg, vars);
    if (!v) return v;
    values.push_back(std::move(*v));
  }
  return escalar::aplicar(llamada.funcion, values);
}

// The unit was resolved while parsing, so no catalogue is needed here.
[[gnu::noinline]] Resultado evaluate_conversion(const ast::En& en, const Resolvedor& vars) {
  auto inner = evaluar(*en.expresion, vars);
  if (!inner) return inner;
  return presented(*inner, en.unidad);
}

}  // namespace

std::optional<Valor> SinVariables::valor(std::string_view) const {
  return std::nullopt;
}

// A repeated name replaces the earlier value. The string for the key is built only when the name
// is new.
Mapa Mapa::con(std::string_view nombre, Valor v) && {
  if (auto it = valores_.find(nombre); it != valores_.end()) {
    it->second = std::move(v);
  } else {
    valores_.emplace(std::string(nombre), std::move(v));
  }
  return std::move(*this);
}

// Copies the whole map and lets the overload for temporaries change the copy, so this map stays as
// it was.
Mapa Mapa::con(std::string_view nombre, Valor v) const& {
  return Mapa(*this).con(nombre, std::move(v));
}

std::optional<Valor> Mapa::valor(std::string_view nombre) const {
  if (auto it = valores_.find(nombre); it != valores_.end()) return it->second;
  return std::nullopt;
}

// The cases are positions in the node's variant and must follow the order of its alternatives:
// after a reordering, `std::get` would throw.
Resultado evaluar(const Expr& expr, const Resolvedor& vars) {
  switch (expr.nodo.index()) {
    case 0:
      return std::get<ast::Numero>(expr.nodo).valor;
    case 1:
      return variable(std::get<ast::Variable>(expr.nodo), vars);
    case 2:
      return evaluate_unary(std::get<ast::Unaria>(expr.nodo), vars);
    case 3:
      return evaluate_binary(std::get<ast::Binaria>(expr.nodo), vars);
    case 4:
      return evaluate_call(std::get<ast::Llamada>(expr.nodo), vars);
    default:
      return evaluate_conversion(std::get<ast::En>(expr.nodo), vars);
  }
}

Resultado calcular(std::string_view texto, const Resolvedor& vars) {
  return calcular_con(texto, vars, unidad::Catalogo{});
}

Resultado calcular_con(std::string_view texto, const Resolvedor& vars, const unidad::Catalogo& catalogo) {
  auto tree = parse::parsear_con(texto, catalogo);
  if (!tree) return Error(tree.error());
  return evaluar(*tree, vars);
}

}  // namespace zelto_expr::eval
