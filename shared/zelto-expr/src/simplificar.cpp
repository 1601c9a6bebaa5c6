/*
 * Simplifies an expression tree from the leaves up, so an operator node is rebuilt from operands
 * that are already simplified. Two number operands first go to fold for arithmetic; when that
 * gives nothing, rules applies identities and hands sums and differences to recolectar. There the
 * operands are flattened into signed terms, each is split into a coefficient and a rest,
 * coefficients of equal rests are added, and one sum is built again. The walk shares a table of
 * results keyed by the addresses of input nodes, so the input must stay in place and unchanged
 * until it ends.
 */
#include "zelto_expr/simplificar.hpp"

#include <optional>
#include <unordered_map>

#include "deep_stack.hpp"
#include "zelto_expr/escalar.hpp"

namespace zelto_expr {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using magnitud::Magnitud;
using valor::Valor;

namespace {

Magnitud exact(std::int64_t n) {
  return Magnitud::exacta(decimal::Decimal(n));
}

Expr exact_constant(std::int64_t n) {
  return Expr::numero(Valor::numero(exact(n)));
}

// No dimension and no currency; a presentation unit is allowed.
const Magnitud* plain_number(const Expr& x) {
  // The pointer returned leads into x itself, so it holds only while x is alive and has not been
  // moved from.
  const auto* n = std::get_if<ast::Numero>(&x.nodo);
  if (!n || !n->valor.dimension.es_adimensional()) return nullptr;
  return &n->valor.magnitud;
}

// Accepts both forms, so an approximate 0.0 counts as zero here, while is_exactly turns down
// approximate values.
bool is_zero(const Magnitud& m) {
  if (const auto* e = std::get_if<magnitud::Exacta>(&m.forma())) return e->valor.is_zero();
  return std::get<magnitud::Aproximada>(m.forma()).valor == 0.0;
}

bool is_negative(const Magnitud& m) {
  if (const auto* e = std::get_if<magnitud::Exacta>(&m.forma())) {
    // The sign alone is not enough: a decimal zero can carry a minus sign and must not count as
    // negative.
    return e->valor.is_sign_negative() && !e->valor.is_zero();
  }
  return std::get<magnitud::Aproximada>(m.forma()).valor < 0.0;
}

// An approximate 1 does not match, so a product with it keeps the factor instead of losing the
// mark of an inexact value.
bool is_exactly(const Magnitud& m, std::int64_t n) {
  const auto* e = std::get_if<magnitud::Exacta>(&m.forma());
  return e && e->valor == decimal::Decimal(n);
}

Magnitud negated(const Magnitud& m) {
  return Valor::numero(m).neg().magnitud;
}

bool zero(const Expr& x) {
  const Magnitud* m = plain_number(x);
  return m && is_zero(*m);
}

bool one(const Expr& x) {
  const Magnitud* m = plain_number(x);
  return m && is_exactly(*m, 1);
}

Expr negative(Expr x) {
  return Expr::unaria(OpUn::Negativo, std::move(x));
}

// A term as coeficiente times resto; a bare number has the exact constant 1 as its rest, which is
// how constants come to share one group.
struct Split {
  Magnitud coeficiente;
  Expr resto;
};

// The coefficient and rest of a term, read in place: a copy of each factor
// per level made long products cubic. A coefficient that cannot be computed
// leaves the term whole with coefficient 1.
Split split(const Expr& t) {
  if (const Magnitud* m = plain_number(t)) return {*m, exact_constant(1)};
  if (const auto* u = std::get_if<ast::Unaria>(&t.nodo); u && u->op == OpUn::Negativo) {
    Split inner = split(*u->operando);
    return {negated(inner.coeficiente), std::move(inner.resto)};
  }
  const auto* b = std::get_if<ast::Binaria>(&t.nodo);
  if (b && b->op == OpBin::Mult) {
    // Both sides give up their coefficients: (2*x)*(3*y) yields 6 and x*y. A side whose rest is 1
    // was only a number and is dropped from the product, so 2*x leaves x and not 1*x.
    Split l = split(*b->izquierda);
    Split r = split(*b->derecha);
    auto c = l.coeficiente.mult(r.coeficiente);
    if (!c) return {exact(1), t};
    if (one(l.resto)) return {*c, std::move(r.resto)};
    if (one(r.resto)) return {*c, std::move(l.resto)};
    return {*c, Expr::binaria(OpBin::Mult, std::move(l.resto), std::move(r.resto))};
  }
  if (b && b->op == OpBin::Div) {
    if (const Magnitud* n = plain_number(*b->derecha)) {
      // Dividing by a number becomes a coefficient of its inverse: x/4 gives 1/4 and x. The
      // numerator is taken whole, without being split further.
      auto c = exact(1).div(*n);
      if (!c) return {exact(1), t};
      return {*c, *b->izquierda};
    }
  }
  return {exact(1), t};
}

struct Group {
  Magnitud coeficiente;
  Expr resto;
};

// Adds the term to the first group with an equal rest, or starts a new group
// (also when the coefficients cannot be added).
void collect(std::vector<Group>& groups, Magnitud c, Expr rest) {
  for (Group& g : groups) {
    // Equality is structural, so x*y and y*x land in separate groups.
    if (!(g.resto == rest)) continue;
    if (auto sum = g.coeficiente.suma(c)) {
      g.coeficiente = *sum;
      return;
    }
    // Only the first group with this rest is tried; c and rest have not been moved yet, so they
    // can still start a new group.
    break;
  }
  groups.push_back({std::move(c), std::move(rest)});
}

// The plain exact 0 for a zero magnitude, whatever its unit.
Expr folded(Valor v) {
  if (is_zero(v.magnitud)) return exact_constant(0);
  return Expr::numero(std::move(v));
}

// Computes an operator on two numbers, units included. An empty result means the values do not
// allow the operation, and the caller then keeps the operator in the tree.
std::optional<Expr> fold(OpBin op, const Valor& a, const Valor& b) {
  valor::Resultado r;
  switch (op) {
    case OpBin::Suma:
      r = a.suma(b);
      break;
    case OpBin::Resta:
      r = a.resta(b);
      break;
    case OpBin::Mult:
      r = a.mult(b);
      break;
    case OpBin::Div:
      r = a.div(b);
      break;
    case OpBin::Pot:
      r = a.pow(b);
      break;
    case OpBin::Resto: {
      const Valor operands[] = {a, b};
      r = escalar::aplicar("mod", operands);
      break;
    }
    // Comparisons become the exact number 1 or 0. Operands that have no order leave the comparison
    // unfolded.
    default: {
      auto order = a.comparar(b);
      if (!order) return std::nullopt;
      const std::weak_ordering o = *order;
      bool holds = false;
      switch (op) {
        case OpBin::Igual:
          holds = o == 0;
          break;
        case OpBin::Distinto:
          holds = o != 0;
          break;
        case OpBin::Menor:
          holds = o < 0;
          break;
        case OpBin::MenorIgual:
          holds = o <= 0;
          break;
        case OpBin::Mayor:
          holds = o > 0;
          break;
        default:
          holds = o >= 0;
      }
      return exact_constant(holds ? 1 : 0);
    }
  }
  if (!r) return std::nullopt;
  return folded(std::move(*r));
}

// Expects operands that are already simplified and does not simplify its result again. The tests
// for zero and one see only numbers without a dimension, so a value such as 0 km does not trigger
// them.
Expr rules(OpBin op, Expr a, Expr b) {
  switch (op) {
    case OpBin::Suma:
      if (zero(a)) return b;
      if (zero(b)) return a;
      // Neither recolectar nor its helpers call back into rules, so this cannot loop even when
      // fold has just failed on the same two numbers.
      return recolectar(std::move(a), std::move(b), false);
    case OpBin::Resta:
      if (zero(b)) return a;
      if (zero(a)) return negative(std::move(b));
      return recolectar(std::move(a), std::move(b), true);
    case OpBin::Mult:
      if (zero(a) || zero(b)) return exact_constant(0);
      if (one(a)) return b;
      if (one(b)) return a;
      if (es_menos_uno_adim(a)) return negative(std::move(b));
      if (es_menos_uno_adim(b)) return negative(std::move(a));
      break;
    case OpBin::Div:
      if (zero(a)) return exact_constant(0);
      if (one(b)) return a;
      if (a == b) return exact_constant(1);
      break;
    case OpBin::Pot:
      if (one(b)) return a;
      if (zero(b) || one(a)) return exact_constant(1);
      break;
    default:
      break;
  }
  return Expr::binaria(op, std::move(a), std::move(b));
}

// A subtree the input shares (one address, met many times, as derivatives
// hold them) is simplified once.
using Simplified = std::unordered_map<const Expr*, Expr>;

// Must be given nodes of the input, not temporaries: a freed address could be used again and find
// another node's result in the table.
Expr simplify(const Expr& e, Simplified& done);

// The steps that build nodes live outside the recursive walk, so that its
// frame stays small on trees at the parser's depth bound.
[[gnu::noinline]] Expr simplify_binary(const ast::Binaria& node, Simplified& done) {
  Expr a = simplify(*node.izquierda, done);
  Expr b = simplify(*node.derecha, done);
  const auto* na = std::get_if<ast::Numero>(&a.nodo);
  const auto* nb = std::get_if<ast::Numero>(&b.nodo);
  // fold only reads the two values, so a and b are still whole for rules if it fails.
  if (na && nb) {
    if (auto f = fold(node.op, na->valor, nb->valor)) return std::move(*f);
  }
  return rules(node.op, std::move(a), std::move(b));
}

[[gnu::noinline]] Expr simplify_unary(const ast::Unaria& node, Simplified& done) {
  Expr s = simplify(*node.operando, done);
  switch (node.op) {
    case OpUn::Positivo:
      return s;
    case OpUn::Negativo:
      // The sign goes into the number itself, so later folds see a number and not a unary node.
      if (auto* n = std::get_if<ast::Numero>(&s.nodo)) return Expr::numero(n->valor.neg());
      if (auto* inner = std::get_if<ast::Unaria>(&s.nodo); inner && inner->op == OpUn::Negativo) {
        return std::move(*inner->operando);
      }
      return negative(std::move(s));
    case OpUn::Porcentaje:
      if (auto* n = std::get_if<ast::Numero>(&s.nodo)) {
        // 5% becomes 0.05, with the dimension and presentation kept. A percent of anything but a
        // number stays as a node.
        if (auto m = n->valor.magnitud.div(exact(100))) {
          return Expr::numero(Valor{*m, n->valor.dimension, n->valor.presentacion});
        }
      }
      return Expr::unaria(OpUn::Porcentaje, std::move(s));
  }
  return s;
}

// Only the arguments are simplified; the call itself is not evaluated, even when they are all
// numbers.
[[gnu::noinline]] Expr simplify_call(const ast::Llamada& node, Simplified& done) {
  std::vector<Expr> args;
  args.reserve(node.argumentos.size());
  for (const Expr& a : node.argumentos) args.push_back(simplify(a, done));
  return Expr::llamada(node.funcion, std::move(args));
}

[[gnu::noinline]] Expr simplify_conversion(const ast::En& node, Simplified& done) {
  Expr s = simplify(*node.expresion, done);
  if (const auto* n = std::get_if<ast::Numero>(&s.nodo)) {
    // A number takes the unit on directly and the conversion node disappears; if the unit cannot
    // be applied, the node stays.
    if (auto v = n->valor.presentar_en(node.unidad)) return Expr::numero(std::move(*v));
  }
  return Expr::en(std::move(s), node.unidad);
}

[[gnu::noinline]] Expr simplify_once(const Expr& e, Simplified& done) {
  if (const auto* b = std::get_if<ast::Binaria>(&e.nodo)) return simplify_binary(*b, done);
  if (const auto* u = std::get_if<ast::Unaria>(&e.nodo)) return simplify_unary(*u, done);
  if (const auto* l = std::get_if<ast::Llamada>(&e.nodo)) return simplify_call(*l, done);
  if (const auto* en = std::get_if<ast::En>(&e.nodo)) return simplify_conversion(*en, done);
  return e;
}

Expr simplify(const Expr& e, Simplified& done) {
  // Leaves are already as simple as they get and skip the table.
  if (std::holds_alternative<ast::Numero>(e.nodo) || std::holds_alternative<ast::Variable>(e.nodo)) return e;
  if (const auto it = done.find(&e); it != done.end()) return it->second;
  Expr result = simplify_once(e, done);
  // A call holds its arguments by value, so keeping a copy would copy every
  // call nested directly in it.
  if (!std::holds_alternative<ast::Llamada>(result.nodo)) done.emplace(&e, result);
  return result;
}

}  // namespace

// Collecting terms compares and splits the simplified subtrees too, so the
// room asked for is twice the input's depth. Without room (no thread could
// be started) the tree comes back as it was, which is still equivalent.
Expr simplificar(const Expr& expresion) {
  Expr out = expresion;
  (void)detail::with_stack_for(2 * detail::tree_depth(expresion), [&] {
    Simplified done;
    out = simplify(expresion, done);
  });
  return out;
}

// Flattens nested sums, differences and negations into lista, left to right; signo is true for a
// term that is added. For a - (b - c) it yields +a, -b, +c, because the sign flips once for each
// minus on the way down.
void extraer_terminos(Expr t, bool signo, Terminos& lista) {
  if (auto* u = std::get_if<ast::Unaria>(&t.nodo); u && u->op == OpUn::Negativo) {
    extraer_terminos(std::move(*u->operando), !signo, lista);
    return;
  }
  if (auto* b = std::get_if<ast::Binaria>(&t.nodo); b && (b->op == OpBin::Suma || b->op == OpBin::Resta)) {
    const bool right_sign = b->op == OpBin::Suma ? signo : !signo;
    extraer_terminos(std::move(*b->izquierda), signo, lista);
    extraer_terminos(std::move(*b->derecha), right_sign, lista);
    return;
  }
  lista.emplace_back(signo, std::move(t));
}

std::pair<Magnitud, Expr> factor_numerico(Expr t) {
  Split s = split(t);
  return {std::move(s.coeficiente), std::move(s.resto)};
}

// For 3*x minus x the terms are +3*x and -x, their coefficients 3 and -1 add to 2, and the result
// is 2*x. Likewise x + 2 plus 3 gives x + 5, since both constants have the rest 1. Groups keep the
// order in which their rests first appeared.
Expr recolectar(Expr a, Expr b, bool restar) {
  Terminos terms;
  extraer_terminos(std::move(a), true, terms);
  extraer_terminos(std::move(b), !restar, terms);
  std::vector<Group> groups;
  for (auto& [sign, term] : terms) {
    auto [c, rest] = factor_numerico(std::move(term));
    collect(groups, sign ? c : negated(c), std::move(rest));
  }
  std::optional<Expr> out;
  for (Group& g : groups) {
    // Terms that cancelled out are left out; if nothing remains, the result is the exact 0.
    if (is_zero(g.coeficiente)) continue;
    // The first term has no operator before it, so its sign stays in the coefficient. Later
    // negative ones are written as a subtraction of the positive amount: y - 2*x, not y + -2*x.
    if (!out) {
      out = termino(g.coeficiente, std::move(g.resto));
    } else if (is_negative(g.coeficiente)) {
      out = Expr::binaria(OpBin::Resta, std::move(*out), termino(negated(g.coeficiente), std::move(g.resto)));
    } else {
      out = Expr::binaria(OpBin::Suma, std::move(*out), termino(g.coeficiente, std::move(g.resto)));
    }
  }
  return out ? std::move(*out) : exact_constant(0);
}

// Puts back together what split took apart, leaving out a factor of 1 on either side: 5 with rest
// 1 is just 5, and 1 with rest x is just x.
Expr termino(Magnitud c, Expr rest) {
  if (is_exactly(c, 1)) return rest;
  if (is_exactly(c, -1)) return negative(std::move(rest));
  if (rest == exact_constant(1)) return Expr::numero(Valor::numero(std::move(c)));
  return Expr::binaria(OpBin::Mult, Expr::numero(Valor::numero(std::move(c))), std::move(rest));
}

// Matches a number node holding exactly -1, not a negation node around 1.
bool es_menos_uno_adim(const Expr& x) {
  const Magnitud* m = plain_number(x);
  return m && is_exactly(*m, -1);
}

}  // namespace zelto_expr
