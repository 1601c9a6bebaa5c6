/*
 * Differentiates expression trees symbolically and tells whether a tree contains a given variable.
 * The public entry points measure the input's depth, ask for enough stack and run one Derivation,
 * which carries the variable, the step count and the two memo tables. The recursion goes through
 * derive and depends, which look a node up by address, charge a step and hand the real work to
 * derive_once and depends_once. The rules build new nodes around copies of the input's subtrees
 * and simplify nothing themselves, so x·3 becomes 1·3 + x·0. A derivative is handed out only if
 * the step budget held and the new tree is shallow enough.
 */
#include "zelto_expr/derivar.hpp"

#include <algorithm>
#include <unordered_map>

#include "deep_stack.hpp"

namespace zelto_expr {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;

namespace {

// One derivation: the variable and the steps taken so far. Past MAX_STEPS
// every step gives 0 at once, and the whole result is refused. A subtree the
// input shares (one address, met many times) is derived and searched once.
struct Derivation {
  // A view, so the caller's string has to outlive the derivation.
  std::string_view variable;
  std::size_t limit = MAX_STEPS;
  std::size_t steps = 0;
  // Both tables are keyed by node address, so the input must stay in place while they live. Only
  // nodes of the input are looked up, not freshly built ones, whose addresses could be reused
  // after they die.
  std::unordered_map<const Expr*, Expr> derived;
  std::unordered_map<const Expr*, bool> searched;
  // Counts first and compares afterwards: with a limit of 3 the third call still succeeds and the
  // fourth leaves steps at 4. From then on exceeded() stays true, which is how the end of the run
  // learns that some zeros are not real results.
  bool step() { return ++steps <= limit; }
  bool exceeded() const { return steps > limit; }
};

// Declared ahead because the rules below recurse through these two, not through the _once
// versions, which would bypass both the memo tables and the step count.
Expr derive(const Expr& e, Derivation& d);
bool depends(const Expr& e, Derivation& d);

// The literal is an exact decimal, so the coefficients the rules introduce add no rounding of
// their own.
Expr constant(std::int64_t n) {
  return Expr::numero(valor::Valor::numero(magnitud::Magnitud::exacta(decimal::Decimal(n))));
}

Expr ln(Expr u) {
  std::vector<Expr> args;
  args.push_back(std::move(u));
  return llama("ln", std::move(args));
}

// The call rebuilt under another name with copies of all the arguments.
Expr renamed(std::string_view nombre, std::span<const Expr> argumentos) {
  return llama(nombre, std::vector<Expr>(argumentos.begin(), argumentos.end()));
}

Expr one_argument(std::string_view nombre, Expr u) {
  std::vector<Expr> args;
  args.push_back(std::move(u));
  return llama(nombre, std::move(args));
}

// sqrt(1 - u^2)
Expr root_of_one_minus_square(const Expr& u) {
  return one_argument("sqrt", resta(constant(1), pot(u, constant(2))));
}

// The rules live outside the recursive step, so that its frame stays small
// on trees at the parser's depth bound.
[[gnu::noinline]] Expr derive_unary(const ast::Unaria& u, Derivation& derivation) {
  Expr d = derive(*u.operando, derivation);
  switch (u.op) {
    case OpUn::Positivo:
      return d;
    case OpUn::Negativo:
      return Expr::unaria(OpUn::Negativo, std::move(d));
    case OpUn::Porcentaje:
      // u% stands for u/100, so its derivative is u′/100; for x% the tree is 1/100.
      return div(std::move(d), constant(100));
  }
  return d;
}

// Builds the node of a sum, difference, product or quotient from the derivatives.
[[gnu::noinline]] Expr combine_binary(const ast::Binaria& b, Expr du, Expr dv) {
  const Expr& u = *b.izquierda;
  const Expr& v = *b.derecha;
  switch (b.op) {
    case OpBin::Suma:
      return suma(std::move(du), std::move(dv));
    case OpBin::Resta:
      return resta(std::move(du), std::move(dv));
    case OpBin::Mult:
      // Product rule. The derivatives are moved in, while u and v are copied because they still
      // belong to the input tree.
      return suma(mult(std::move(du), v), mult(u, std::move(dv)));
    default:
      // Only a quotient gets here, since derive_binary has already dealt with the other operators.
      // The rule is (u′·v − u·v′) / v^2, so 1/x gives (0·x − 1·1) / x^2.
      return div(resta(mult(std::move(du), v), mult(u, std::move(dv))), pot(v, constant(2)));
  }
}

Expr derive_power(const Expr& u, const Expr& v, Derivation& d);

// Sorts the operators before touching the operands: a power picks for itself which sides to
// derive, and an operator without a rule costs no further steps.
[[gnu::noinline]] Expr derive_binary(const ast::Binaria& b, Derivation& d) {
  switch (b.op) {
    case OpBin::Suma:
    case OpBin::Resta:
    case OpBin::Mult:
    case OpBin::Div:
      break;
    case OpBin::Pot:
      return derive_power(*b.izquierda, *b.derecha, d);
    default:
      return constant(0);
  }
  Expr du = derive(*b.izquierda, d);
  Expr dv = derive(*b.derecha, d);
  return combine_binary(b, std::move(du), std::move(dv));
}

// Tells which sides of u^v contain the variable. ConstantExponent also covers a power where
// neither side does; u′ is then a derivative of zero and the product vanishes with it.
enum class PowerCase { ConstantExponent, Both, ExponentOnly };

[[gnu::noinline]] Expr combine_power(PowerCase c, const Expr& u, const Expr& v, Expr du, Expr dv) {
  switch (c) {
    case PowerCase::ConstantExponent:
      // (v · u^(v − 1)) · u′
      return mult(mult(v, pot(u, resta(v, constant(1)))), std::move(du));
    case PowerCase::Both:
      // u^v · (v′ · ln(u) + (v · u′) / u)
      return mult(pot(u, v), suma(mult(std::move(dv), ln(u)), div(mult(v, std::move(du)), u)));
    case PowerCase::ExponentOnly:
      break;
  }
  // (u^v · ln(u)) · v′
  return mult(mult(pot(u, v), ln(u)), std::move(dv));
}

// The rule of a call that has one, given u′.
[[gnu::noinline]] Expr combine_call(std::string_view nombre, std::span<const Expr> argumentos, Expr d) {
  // The caller must have checked that there is at least one argument and that has_rule accepts the
  // name; neither is tested again here.
  const Expr& u = argumentos[0];
  if (nombre == "ln") return div(std::move(d), u);
  if (nombre == "sin") return mult(renamed("cos", argumentos), std::move(d));
  if (nombre == "cos") return mult(constant(-1), mult(renamed("sin", argumentos), std::move(d)));
  if (nombre == "tan") return div(std::move(d), pot(renamed("cos", argumentos), constant(2)));
  if (nombre == "exp") return mult(renamed("exp", argumentos), std::move(d));
  if (nombre == "log") {
    // With one argument the base is ten, matching how the function is evaluated.
    if (argumentos.size() == 1) return div(std::move(d), mult(u, ln(constant(10))));
    // The base counts as a constant here, because derive_call sends a base containing the variable
    // to derive_log_varying_base. So log(x, 2) gives 1 / (x · ln(2)).
    return div(std::move(d), mult(u, ln(argumentos[1])));
  }
  if (nombre == "abs") return mult(renamed("signo", argumentos), std::move(d));
  if (nombre == "asin") return div(std::move(d), root_of_one_minus_square(u));
  if (nombre == "acos") return mult(constant(-1), div(std::move(d), root_of_one_minus_square(u)));
  if (nombre == "atan") return div(std::move(d), suma(constant(1), pot(u, constant(2))));
  if (nombre == "sinh") return mult(renamed("cosh", argumentos), std::move(d));
  if (nombre == "cosh") return mult(renamed("sinh", argumentos), std::move(d));
  if (nombre == "tanh") return div(std::move(d), pot(renamed("cosh", argumentos), constant(2)));
  if (nombre == "log2") return div(std::move(d), mult(u, ln(constant(2))));
  if (nombre == "log10") return div(std::move(d), mult(u, ln(constant(10))));
  if (nombre == "sqrt") return div(std::move(d), mult(constant(2), renamed("sqrt", argumentos)));
  // What remains of has_rule's names is cbrt: u′ / (3 · u^(2/3)). The exponent stays a quotient of
  // two exact literals instead of a rounded decimal. A name added to WITH_RULES without a branch
  // above would end up with this rule.
  return div(std::move(d), mult(constant(3), pot(u, div(constant(2), constant(3)))));
}

// log(u, b) is ln(u) / ln(b): u′ / (u · ln(b)) − (ln(u) · b′) / (b · ln(b)^2).
[[gnu::noinline]] Expr derive_log_varying_base(const Expr& u, const Expr& b, Derivation& d) {
  Expr du = derive(u, d);
  Expr db = derive(b, d);
  // For log(8, x) the first term is 0 / (8 · ln(x)) and the second (ln(8) · 1) / (x · ln(x)^2),
  // which leaves the expected negative slope.
  return resta(div(std::move(du), mult(u, ln(b))),
               div(mult(ln(u), std::move(db)), mult(b, pot(ln(b), constant(2)))));
}

// This list and the branches of combine_call have to change together. Names are compared exactly
// and in canonical spelling, so "sen" is not found, and a function missing here, such as piso, is
// given derivative 0.
bool has_rule(std::string_view nombre) {
  static constexpr std::string_view WITH_RULES[] = {"ln",   "sin",  "cos",   "tan",  "exp",  "log",
                                                    "abs",  "asin", "acos",  "atan", "sinh", "cosh",
                                                    "tanh", "log2", "log10", "sqrt", "cbrt"};
  for (std::string_view n : WITH_RULES) {
    if (n == nombre) return true;
  }
  return false;
}

// Looks at one node and sends its children back through depends, so that shared subtrees hit the
// table. It stops at the first child that contains the variable; node kinds not tested for count
// as free of it.
bool depends_once(const Expr& e, Derivation& d) {
  if (const auto* v = std::get_if<ast::Variable>(&e.nodo)) return v->nombre == d.variable;
  if (const auto* u = std::get_if<ast::Unaria>(&e.nodo)) return depends(*u->operando, d);
  if (const auto* b = std::get_if<ast::Binaria>(&e.nodo)) {
    return depends(*b->izquierda, d) || depends(*b->derecha, d);
  }
  if (const auto* l = std::get_if<ast::Llamada>(&e.nodo)) {
    for (const Expr& a : l->argumentos) {
      if (depends(a, d)) return true;
    }
    return false;
  }
  if (const auto* en = std::get_if<ast::En>(&e.nodo)) return depends(*en->expresion, d);
  return false;
}

Expr derive_power(const Expr& u, const Expr& v, Derivation& d) {
  PowerCase c = PowerCase::ConstantExponent;
  // The exponent is searched first, and the base only if the exponent varies, because a constant
  // exponent leads to the same rule whatever the base holds.
  if (depends(v, d)) c = depends(u, d) ? PowerCase::Both : PowerCase::ExponentOnly;
  // The side that does not vary gets a placeholder 0 instead of a derivation, which saves steps;
  // combine_power does not read it in that case.
  Expr du = c == PowerCase::ExponentOnly ? constant(0) : derive(u, d);
  Expr dv = c == PowerCase::ConstantExponent ? constant(0) : derive(v, d);
  return combine_power(c, u, v, std::move(du), std::move(dv));
}

Expr derive_call(std::string_view nombre, std::span<const Expr> argumentos, Derivation& d) {
  // Every rule reads the first argument; a call without one has nothing to derive.
  if (argumentos.empty() || !has_rule(nombre)) return constant(0);
  // This has to come before the general path, whose log rule derives the first argument alone and
  // would drop the base's contribution.
  if (nombre == "log" && argumentos.size() > 1 && depends(argumentos[1], d))
    return derive_log_varying_base(argumentos[0], argumentos[1], d);
  Expr du = derive(argumentos[0], d);
  return combine_call(nombre, argumentos, std::move(du));
}

Expr derive_once(const Expr& e, Derivation& d) {
  // Names are compared exactly; every other variable is a constant and gives 0.
  if (const auto* v = std::get_if<ast::Variable>(&e.nodo)) return constant(v->nombre == d.variable ? 1 : 0);
  if (const auto* u = std::get_if<ast::Unaria>(&e.nodo)) return derive_unary(*u, d);
  if (const auto* b = std::get_if<ast::Binaria>(&e.nodo)) return derive_binary(*b, d);
  if (const auto* l = std::get_if<ast::Llamada>(&e.nodo)) return derive_call(l->funcion, l->argumentos, d);
  // A conversion changes how the value is shown, not the value.
  if (const auto* en = std::get_if<ast::En>(&e.nodo)) return derive(*en->expresion, d);
  return constant(0);
}

bool depends(const Expr& e, Derivation& d) {
  if (const auto it = d.searched.find(&e); it != d.searched.end()) return it->second;
  // Over budget the answer is a guess, and callers further up may still store what they conclude
  // from it. That does no harm, because derive_with_room refuses the whole result once the limit
  // has been passed.
  if (!d.step()) return false;
  const bool found = depends_once(e, d);
  d.searched.emplace(&e, found);
  return found;
}

Expr derive(const Expr& e, Derivation& d) {
  if (const auto it = d.derived.find(&e); it != d.derived.end()) return it->second;
  if (!d.step()) return constant(0);
  Expr result = derive_once(e, d);
  // Stored with a fresh insertion after the recursion, since the nested calls insert too and a
  // rehash would invalidate an iterator kept from the lookup above. The table keeps a copy and the
  // caller receives the other.
  d.derived.emplace(&e, result);
  return result;
}

// Runs one derivation where the stack has room for trees `levels` deep; the
// result is refused when it took too many steps or came out too deep.
template <class Build>
Derivada derive_with_room(std::string_view variable, std::size_t levels, const Build& build) {
  // Starts out as the failure, so the body below only has to overwrite it when the result is
  // acceptable.
  Derivada out = std::unexpected(error::Desbordamiento{});
  const bool ran = detail::with_stack_for(levels, [&] {
    // Each run gets its own tables: the entries hold for one variable only.
    Derivation d{.variable = variable, .limit = MAX_STEPS, .steps = 0, .derived = {}, .searched = {}};
    Expr result = build(d);
    // The budget is checked first, so a tree filled with stand-by zeros is not even measured.
    if (!d.exceeded() && detail::tree_depth(result) <= MAX_RESULT_DEPTH) out = std::move(result);
  });
  if (!ran) return std::unexpected(error::Desbordamiento{});
  return out;
}

}  // namespace

// These five builders take their operands by value, so a caller can move a finished subtree in or
// let an input subtree be copied. They do no folding of constants or zeros.
Expr suma(Expr a, Expr b) {
  return Expr::binaria(OpBin::Suma, std::move(a), std::move(b));
}
Expr resta(Expr a, Expr b) {
  return Expr::binaria(OpBin::Resta, std::move(a), std::move(b));
}
Expr mult(Expr a, Expr b) {
  return Expr::binaria(OpBin::Mult, std::move(a), std::move(b));
}
Expr div(Expr a, Expr b) {
  return Expr::binaria(OpBin::Div, std::move(a), std::move(b));
}
Expr pot(Expr a, Expr b) {
  return Expr::binaria(OpBin::Pot, std::move(a), std::move(b));
}
Expr llama(std::string_view nombre, std::vector<Expr> argumentos) {
  return Expr::llamada(std::string(nombre), std::move(argumentos));
}

bool depende(const Expr& expresion, std::string_view variable) {
  // Unbounded: one look per node, as any walk over the tree.
  Derivation d{.variable = variable, .limit = SIZE_MAX, .steps = 0, .derived = {}, .searched = {}};
  return depends(expresion, d);
}

Derivada derivar(const Expr& expresion, std::string_view variable) {
  return derive_with_room(variable, detail::tree_depth(expresion),
                          [&](Derivation& d) { return derive(expresion, d); });
}

// Runs one independent derivation per variable, each with its own step budget, and returns the
// results in the order given. The first failure ends the loop and discards the derivatives already
// found. An empty list gives an empty vector, and a repeated name is derived again.
std::expected<std::vector<Expr>, error::ErrorZelto> gradiente(const Expr& expresion,
                                                              std::span<const std::string> variables) {
  std::vector<Expr> out;
  out.reserve(variables.size());
  for (const std::string& v : variables) {
    auto d = derivar(expresion, v);
    if (!d) return std::unexpected(std::move(d.error()));
    out.push_back(std::move(*d));
  }
  return out;
}

Derivada derivar_potencia(const Expr& u, const Expr& v, std::string_view variable) {
  // The extra level is the power node that u and v would hang from, so the stack is sized as for
  // the whole tree u^v.
  const std::size_t levels = 1 + std::max(detail::tree_depth(u), detail::tree_depth(v));
  return derive_with_room(variable, levels, [&](Derivation& d) { return derive_power(u, v, d); });
}

Derivada derivar_llamada(std::string_view nombre, std::span<const Expr> argumentos, std::string_view variable) {
  // Deepest argument plus one for the call itself: depths 2 and 4 give 5. Without arguments it
  // stays at 1, and derive_call answers 0.
  std::size_t levels = 1;
  for (const Expr& a : argumentos) levels = std::max(levels, 1 + detail::tree_depth(a));
  return derive_with_room(variable, levels, [&](Derivation& d) { return derive_call(nombre, argumentos, d); });
}

}  // namespace zelto_expr
