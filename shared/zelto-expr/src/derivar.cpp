#include "zelto_expr/derivar.hpp"

namespace zelto_expr {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;

namespace {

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
[[gnu::noinline]] Expr derive_unary(const ast::Unaria& u, std::string_view variable) {
  Expr d = derivar(*u.operando, variable);
  switch (u.op) {
    case OpUn::Positivo:
      return d;
    case OpUn::Negativo:
      return Expr::unaria(OpUn::Negativo, std::move(d));
    case OpUn::Porcentaje:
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
      return suma(mult(std::move(du), v), mult(u, std::move(dv)));
    default:
      return div(resta(mult(std::move(du), v), mult(u, std::move(dv))), pot(v, constant(2)));
  }
}

[[gnu::noinline]] Expr derive_binary(const ast::Binaria& b, std::string_view variable) {
  switch (b.op) {
    case OpBin::Suma:
    case OpBin::Resta:
    case OpBin::Mult:
    case OpBin::Div:
      break;
    case OpBin::Pot:
      return derivar_potencia(*b.izquierda, *b.derecha, variable);
    default:
      return constant(0);
  }
  Expr du = derivar(*b.izquierda, variable);
  Expr dv = derivar(*b.derecha, variable);
  return combine_binary(b, std::move(du), std::move(dv));
}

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
  const Expr& u = argumentos[0];
  if (nombre == "ln") return div(std::move(d), u);
  if (nombre == "sin") return mult(renamed("cos", argumentos), std::move(d));
  if (nombre == "cos") return mult(constant(-1), mult(renamed("sin", argumentos), std::move(d)));
  if (nombre == "tan") return div(std::move(d), pot(renamed("cos", argumentos), constant(2)));
  if (nombre == "exp") return mult(renamed("exp", argumentos), std::move(d));
  if (nombre == "log") {
    if (argumentos.size() == 1) return div(std::move(d), mult(u, ln(constant(10))));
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
  return div(std::move(d), mult(constant(3), pot(u, div(constant(2), constant(3)))));
}

// log(u, b) is ln(u) / ln(b): u′ / (u · ln(b)) − (ln(u) · b′) / (b · ln(b)^2).
[[gnu::noinline]] Expr derive_log_varying_base(const Expr& u, const Expr& b, std::string_view variable) {
  Expr du = derivar(u, variable);
  Expr db = derivar(b, variable);
  return resta(div(std::move(du), mult(u, ln(b))),
               div(mult(ln(u), std::move(db)), mult(b, pot(ln(b), constant(2)))));
}

bool has_rule(std::string_view nombre) {
  static constexpr std::string_view WITH_RULES[] = {"ln",   "sin",  "cos",   "tan",  "exp",  "log",
                                                    "abs",  "asin", "acos",  "atan", "sinh", "cosh",
                                                    "tanh", "log2", "log10", "sqrt", "cbrt"};
  for (std::string_view n : WITH_RULES) {
    if (n == nombre) return true;
  }
  return false;
}

bool depends(const Expr& e, std::string_view variable) {
  if (const auto* v = std::get_if<ast::Variable>(&e.nodo)) return v->nombre == variable;
  if (const auto* u = std::get_if<ast::Unaria>(&e.nodo)) return depends(*u->operando, variable);
  if (const auto* b = std::get_if<ast::Binaria>(&e.nodo)) {
    return depends(*b->izquierda, variable) || depends(*b->derecha, variable);
  }
  if (const auto* l = std::get_if<ast::Llamada>(&e.nodo)) {
    for (const Expr& a : l->argumentos) {
      if (depends(a, variable)) return true;
    }
    return false;
  }
  if (const auto* en = std::get_if<ast::En>(&e.nodo)) return depends(*en->expresion, variable);
  return false;
}

}  // namespace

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
  return depends(expresion, variable);
}

Expr derivar(const Expr& expresion, std::string_view variable) {
  if (const auto* v = std::get_if<ast::Variable>(&expresion.nodo))
    return constant(v->nombre == variable ? 1 : 0);
  if (const auto* u = std::get_if<ast::Unaria>(&expresion.nodo)) return derive_unary(*u, variable);
  if (const auto* b = std::get_if<ast::Binaria>(&expresion.nodo)) return derive_binary(*b, variable);
  if (const auto* l = std::get_if<ast::Llamada>(&expresion.nodo)) {
    return derivar_llamada(l->funcion, l->argumentos, variable);
  }
  // A conversion changes how the value is shown, not the value.
  if (const auto* en = std::get_if<ast::En>(&expresion.nodo)) return derivar(*en->expresion, variable);
  return constant(0);
}

std::vector<Expr> gradiente(const Expr& expresion, std::span<const std::string> variables) {
  std::vector<Expr> out;
  out.reserve(variables.size());
  for (const std::string& v : variables) out.push_back(derivar(expresion, v));
  return out;
}

Expr derivar_potencia(const Expr& u, const Expr& v, std::string_view variable) {
  PowerCase c = PowerCase::ConstantExponent;
  if (depende(v, variable)) c = depende(u, variable) ? PowerCase::Both : PowerCase::ExponentOnly;
  Expr du = c == PowerCase::ExponentOnly ? constant(0) : derivar(u, variable);
  Expr dv = c == PowerCase::ConstantExponent ? constant(0) : derivar(v, variable);
  return combine_power(c, u, v, std::move(du), std::move(dv));
}

Expr derivar_llamada(std::string_view nombre, std::span<const Expr> argumentos, std::string_view variable) {
  // Every rule reads the first argument; a call without one has nothing to derive.
  if (argumentos.empty() || !has_rule(nombre)) return constant(0);
  if (nombre == "log" && argumentos.size() > 1 && depende(argumentos[1], variable))
    return derive_log_varying_base(argumentos[0], argumentos[1], variable);
  Expr d = derivar(argumentos[0], variable);
  return combine_call(nombre, argumentos, std::move(d));
}

}  // namespace zelto_expr
