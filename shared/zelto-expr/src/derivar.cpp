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

[[gnu::noinline]] Expr derive_binary(const ast::Binaria& b, std::string_view variable) {
  const Expr& u = *b.izquierda;
  const Expr& v = *b.derecha;
  switch (b.op) {
    case OpBin::Suma:
      return suma(derivar(u, variable), derivar(v, variable));
    case OpBin::Resta:
      return resta(derivar(u, variable), derivar(v, variable));
    case OpBin::Mult:
      return suma(mult(derivar(u, variable), v), mult(u, derivar(v, variable)));
    case OpBin::Div:
      return div(resta(mult(derivar(u, variable), v), mult(u, derivar(v, variable))), pot(v, constant(2)));
    case OpBin::Pot:
      return derivar_potencia(u, v, variable);
    default:
      return constant(0);
  }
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
  if (!depende(v, variable)) {
    // (v · u^(v − 1)) · u′
    return mult(mult(v, pot(u, resta(v, constant(1)))), derivar(u, variable));
  }
  if (depende(u, variable)) {
    // u^v · (v′ · ln(u) + (v · u′) / u)
    Expr inner = suma(mult(derivar(v, variable), ln(u)), div(mult(v, derivar(u, variable)), u));
    return mult(pot(u, v), std::move(inner));
  }
  // (u^v · ln(u)) · v′
  return mult(mult(pot(u, v), ln(u)), derivar(v, variable));
}

Expr derivar_llamada(std::string_view nombre, std::span<const Expr> argumentos, std::string_view variable) {
  // Every rule reads the first argument; a call without one has nothing to derive.
  if (argumentos.empty()) return constant(0);
  const Expr& u = argumentos[0];
  auto d = [&] { return derivar(u, variable); };
  if (nombre == "ln") return div(d(), u);
  if (nombre == "sin") return mult(renamed("cos", argumentos), d());
  if (nombre == "cos") return mult(constant(-1), mult(renamed("sin", argumentos), d()));
  if (nombre == "tan") return div(d(), pot(renamed("cos", argumentos), constant(2)));
  if (nombre == "exp") return mult(renamed("exp", argumentos), d());
  if (nombre == "log") {
    if (argumentos.size() == 1) return div(d(), mult(u, ln(constant(10))));
    const Expr& base = argumentos[1];
    if (depende(base, variable)) return constant(0);
    return div(d(), mult(u, ln(base)));
  }
  if (nombre == "abs") return mult(renamed("signo", argumentos), d());
  if (nombre == "asin") return div(d(), root_of_one_minus_square(u));
  if (nombre == "acos") return mult(constant(-1), div(d(), root_of_one_minus_square(u)));
  if (nombre == "atan") return div(d(), suma(constant(1), pot(u, constant(2))));
  if (nombre == "sinh") return mult(renamed("cosh", argumentos), d());
  if (nombre == "cosh") return mult(renamed("sinh", argumentos), d());
  if (nombre == "tanh") return div(d(), pot(renamed("cosh", argumentos), constant(2)));
  if (nombre == "log2") return div(d(), mult(u, ln(constant(2))));
  if (nombre == "log10") return div(d(), mult(u, ln(constant(10))));
  if (nombre == "sqrt") return div(d(), mult(constant(2), renamed("sqrt", argumentos)));
  if (nombre == "cbrt") return div(d(), mult(constant(3), pot(u, div(constant(2), constant(3)))));
  return constant(0);
}

}  // namespace zelto_expr
