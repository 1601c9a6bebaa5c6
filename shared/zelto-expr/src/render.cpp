#include "zelto_expr/render.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace zelto_expr {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;

namespace {

constexpr int SIGN = 4;
constexpr int POWER = 5;
// Tighter than anything: the base of a power, the operand of a percent.
constexpr int ATOM = 6;

int strength(OpBin op) {
  switch (op) {
    case OpBin::Suma:
    case OpBin::Resta:
      return 2;
    case OpBin::Mult:
    case OpBin::Div:
    case OpBin::Resto:
      return 3;
    case OpBin::Pot:
      return POWER;
    default:
      return 1;
  }
}

const char* spelling(OpBin op) {
  static constexpr const char* SPELLINGS[] = {"+", "-", "*", "/", "%", "^", "=", "<>", "<", "<=", ">", ">="};
  return SPELLINGS[static_cast<int>(op)];
}

// A number shown with a sign or a unit would read back differently as the
// base of a power: -2^x is -(2^x), 2 km^2 is 2 km².
bool needs_group_as_base(const Expr& e) {
  const auto* n = std::get_if<ast::Numero>(&e.nodo);
  if (!n) return false;
  const std::string text = valor::to_string(n->valor);
  return text.starts_with('-') || text.find(' ') != std::string::npos;
}

// No literal writes an infinity or a not-a-number, and their display texts
// would read back as names: they print as a power that overflows to the same
// value ((2^0.5)^2048 is the double's infinity).
constexpr std::string_view INFINITE_POWER = "(2^0.5)^2048";

// The text for the display text's leading "inf", "-inf" or "NaN"; none for a finite number.
std::optional<std::string> non_finite_text(std::string_view shown) {
  const std::string power(INFINITE_POWER);
  if (shown == "inf") return "(" + power + ")";
  if (shown == "-inf") return "(-" + power + ")";
  if (shown == "NaN") return "(" + power + " - " + power + ")";
  return std::nullopt;
}

[[gnu::noinline]] void write_number(const ast::Numero& n, std::string& out) {
  std::string text = valor::to_string(n.valor);
  if (!n.valor.magnitud.es_exacta()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    if (auto replaced = non_finite_text(std::string_view(text).substr(0, end))) text.replace(0, end, *replaced);
  }
  out += text;
}

void write_call(const ast::Llamada& l, std::string& out) {
  out += l.funcion;
  out += '(';
  for (std::size_t i = 0; i < l.argumentos.size(); ++i) {
    if (i > 0) out += ", ";
    escribir(l.argumentos[i], 0, out);
  }
  out += ')';
}

void write_unary(const ast::Unaria& u, int minimo, std::string& out) {
  if (u.op == OpUn::Porcentaje) {
    // "x%%" does not parse: a percent of a percent takes parentheses.
    const auto* inner = std::get_if<ast::Unaria>(&u.operando->nodo);
    const bool grouped = inner && inner->op == OpUn::Porcentaje;
    if (grouped) out += '(';
    escribir(*u.operando, ATOM, out);
    if (grouped) out += ')';
    out += '%';
    return;
  }
  const bool grouped = minimo > SIGN;
  if (grouped) out += '(';
  out += u.op == OpUn::Negativo ? '-' : '+';
  escribir(*u.operando, SIGN, out);
  if (grouped) out += ')';
}

void write_binary(const ast::Binaria& b, int minimo, std::string& out) {
  const int p = strength(b.op);
  const bool grouped = p < minimo;
  if (grouped) out += '(';
  if (b.op == OpBin::Pot) {
    if (needs_group_as_base(*b.izquierda)) {
      out += '(';
      escribir(*b.izquierda, 0, out);
      out += ')';
    } else {
      escribir(*b.izquierda, ATOM, out);
    }
    out += '^';
    escribir(*b.derecha, POWER, out);
  } else {
    escribir(*b.izquierda, p, out);
    out += ' ';
    out += spelling(b.op);
    out += ' ';
    escribir(*b.derecha, p + 1, out);
  }
  if (grouped) out += ')';
}

void write_conversion(const ast::En& en, int minimo, std::string& out) {
  const bool grouped = minimo != 0;
  if (grouped) out += '(';
  escribir(*en.expresion, 1, out);
  out += " en ";
  out += en.unidad.simbolo;
  if (grouped) out += ')';
}

}  // namespace

std::string render(const Expr& expresion) {
  std::string out;
  escribir(expresion, 0, out);
  return out;
}

void escribir(const Expr& expresion, int minimo, std::string& salida) {
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, ast::Numero>) {
          write_number(node, salida);
        } else if constexpr (std::is_same_v<Node, ast::Variable>) {
          salida += node.nombre;
        } else if constexpr (std::is_same_v<Node, ast::Unaria>) {
          write_unary(node, minimo, salida);
        } else if constexpr (std::is_same_v<Node, ast::Binaria>) {
          write_binary(node, minimo, salida);
        } else if constexpr (std::is_same_v<Node, ast::Llamada>) {
          write_call(node, salida);
        } else {
          write_conversion(node, minimo, salida);
        }
      },
      expresion.nodo);
}

}  // namespace zelto_expr
