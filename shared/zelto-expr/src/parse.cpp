#include "zelto_expr/parse.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "unicode/unicode.hpp"
#include "zelto_expr/escalar.hpp"

namespace zelto_expr::parse {

using ast::Expr;
using ast::OpBin;
using ast::OpUn;
using decimal::Decimal;
using error::ErrorZelto;
using lex::Kind;
using lex::Marcada;
using magnitud::Magnitud;
using valor::Valor;

namespace {

constexpr std::string_view A_TERM = "una expresión";
constexpr std::string_view A_TERM_START = "un número, un nombre o un paréntesis";
constexpr std::string_view A_UNIT = "una unidad después del conector";

bool is_name(const Marcada& m, std::initializer_list<std::string_view> names) {
  if (m.token.kind != Kind::Nombre) return false;
  return std::find(names.begin(), names.end(), m.token.nombre) != names.end();
}

bool is_connector(const Marcada& m) {
  return m.token.kind == Kind::Flecha || is_name(m, {"a", "A", "en", "to", "En", "EN", "TO"});
}

// A number token usable as a unit exponent: an integer of 32 signed bits.
std::optional<std::int32_t> unit_exponent(const Decimal& d) {
  if (d.fract() != Decimal()) return std::nullopt;
  const auto n = d.to_i64();
  if (!n || *n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

// Node builders, out of line so that their temporaries never sit in the
// frames of the recursion.

[[gnu::noinline]] void make_binary(OpBin op, Expr& left, Expr& right) {
  left = Expr::binaria(op, std::move(left), std::move(right));
}

[[gnu::noinline]] void make_unary(OpUn op, Expr& operand) {
  operand = Expr::unaria(op, std::move(operand));
}

// Turns `base` into base ^ (an empty exponent) and gives the exponent's place.
[[gnu::noinline]] Expr& make_power(Expr& base) {
  base = Expr::binaria(OpBin::Pot, std::move(base), Expr{});
  return *std::get<ast::Binaria>(base.nodo).derecha;
}

[[gnu::noinline]] std::vector<Expr>& make_call(std::string_view canonical, Expr& out) {
  out = Expr::llamada(std::string(canonical), {});
  return std::get<ast::Llamada>(out.nodo).argumentos;
}

[[gnu::noinline]] void make_leaf(const lex::Token& token, Expr& out) {
  if (token.kind == Kind::Numero) {
    out = Expr::numero(Valor::numero(Magnitud::exacta(token.numero)));
  } else if (auto constant = escalar::constante(token.nombre)) {
    out = Expr::numero(std::move(*constant));
  } else {
    out = Expr::variable(token.nombre);
  }
}

}  // namespace

// An operator of a binary level at the next token.
struct Parser::Operator {
  OpBin op;
  Level level;
  std::size_t posicion;
};

// ---- Public levels ----

Resultado Parser::run(bool (Parser::*step)(Expr&)) {
  Expr out;
  if (!(this->*step)(out)) return std::unexpected(std::move(*error_));
  return out;
}

Resultado Parser::conversion() {
  return run(&Parser::parse_conversion);
}
Resultado Parser::comparacion() {
  return run(&Parser::parse_comparacion);
}
Resultado Parser::suma() {
  return run(&Parser::parse_suma);
}
Resultado Parser::producto() {
  return run(&Parser::parse_producto);
}
Resultado Parser::unario() {
  return run(&Parser::parse_unario);
}
Resultado Parser::potencia() {
  return run(&Parser::parse_potencia);
}
Resultado Parser::atomo() {
  return run(&Parser::parse_atomo);
}

std::expected<std::vector<Expr>, ErrorZelto> Parser::argumentos(std::size_t posicion_nombre) {
  std::vector<Expr> args;
  if (!parse_argumentos(posicion_nombre, args)) return std::unexpected(std::move(*error_));
  return args;
}

// ---- Tokens, depth and errors ----

const Marcada* Parser::peek(std::size_t ahead) const {
  return pos_ + ahead < marcas_.size() ? &marcas_[pos_ + ahead] : nullptr;
}

bool Parser::next_is(Kind kind) const {
  const Marcada* m = peek();
  return m && m->token.kind == kind;
}

// Where the text ends once trailing blanks are dropped: an all-blank text ends at 0.
std::size_t Parser::end_offset() const {
  const std::string_view trimmed = unicode::trim_white_space(texto_);
  if (trimmed.empty()) return 0;
  return static_cast<std::size_t>(trimmed.data() - texto_.data()) + trimmed.size();
}

[[gnu::noinline]] bool Parser::fail(ErrorZelto e) {
  error_ = std::move(e);
  return false;
}

[[gnu::noinline]] bool Parser::fail_deep(std::size_t posicion) {
  return fail(error::Desbordamiento{posicion});
}

// One more level will enclose what follows; even its smallest term must fit.
bool Parser::enter(std::size_t posicion) {
  if (nesting_ + 2 > MAX_DEPTH) return fail_deep(posicion);
  ++nesting_;
  return true;
}

// A node of `depth` levels was built below the enclosing ones.
bool Parser::built(std::size_t depth, std::size_t posicion) {
  if (nesting_ + depth > MAX_DEPTH) return fail_deep(posicion);
  depth_ = depth;
  return true;
}

// ---- Levels ----

bool Parser::parse_conversion(Expr& out) {
  if (!parse_comparacion(out)) return false;
  const Marcada* connector = peek();
  if (!connector || !is_connector(*connector)) return true;
  return convert(*connector, out);
}

// After a connector the rest of the text, whatever it holds, is the unit.
[[gnu::noinline]] bool Parser::convert(const Marcada& connector, Expr& out) {
  ++pos_;
  const std::size_t start = pos_ < marcas_.size() ? marcas_[pos_].posicion : end_offset();
  const std::string_view rest = unicode::trim_white_space(texto_.substr(start));
  if (rest.empty()) return fail(error::SeEsperaba{start, A_UNIT});
  auto unit = unidad::parsear_con(rest, catalogo_);
  if (!unit) return fail(std::move(unit.error()));
  pos_ = marcas_.size();
  if (!built(depth_ + 1, connector.posicion)) return false;
  out = Expr::en(std::move(out), std::move(*unit));
  return true;
}

bool Parser::parse_comparacion(Expr& out) {
  return parse_chain(Level::Comparacion, out);
}
bool Parser::parse_suma(Expr& out) {
  return parse_chain(Level::Suma, out);
}
bool Parser::parse_producto(Expr& out) {
  return parse_chain(Level::Producto, out);
}

std::optional<Parser::Operator> Parser::operator_at(Level lowest) const {
  const Marcada* m = peek();
  if (!m) return std::nullopt;
  std::optional<Operator> found;
  auto as = [&](OpBin op, Level level) { found = Operator{op, level, m->posicion}; };
  switch (m->token.kind) {
    case Kind::Igual:
      as(OpBin::Igual, Level::Comparacion);
      break;
    case Kind::Distinto:
      as(OpBin::Distinto, Level::Comparacion);
      break;
    case Kind::Menor:
      as(OpBin::Menor, Level::Comparacion);
      break;
    case Kind::MenorIgual:
      as(OpBin::MenorIgual, Level::Comparacion);
      break;
    case Kind::Mayor:
      as(OpBin::Mayor, Level::Comparacion);
      break;
    case Kind::MayorIgual:
      as(OpBin::MayorIgual, Level::Comparacion);
      break;
    case Kind::Mas:
      as(OpBin::Suma, Level::Suma);
      break;
    case Kind::Menos:
      as(OpBin::Resta, Level::Suma);
      break;
    case Kind::Por:
      as(OpBin::Mult, Level::Producto);
      break;
    case Kind::Entre:
      as(OpBin::Div, Level::Producto);
      break;
    case Kind::Porcentaje:
      as(OpBin::Resto, Level::Producto);
      break;
    case Kind::Nombre:
      if (is_name(*m, {"de", "of"})) as(OpBin::Mult, Level::Producto);
      break;
    default:
      break;
  }
  if (found && found->level < lowest) return std::nullopt;
  return found;
}

// The three left-associative levels (comparison, sum, product) from `lowest`
// up, read in one loop with their pending operands and operators on the heap:
// a long chain makes a deep tree but recurses nowhere, and each node it
// builds is checked against the bound.
bool Parser::parse_chain(Level lowest, Expr& out) {
  struct Pending {
    Operator op;
    std::size_t left_depth;
  };
  std::vector<Expr> operands;
  std::vector<Pending> pending;
  std::size_t depth = 0;
  auto reduce = [&] {
    const Pending p = pending.back();
    pending.pop_back();
    const std::size_t node_depth = 1 + std::max(p.left_depth, depth);
    if (!built(node_depth, p.op.posicion)) return false;
    make_binary(p.op.op, operands[operands.size() - 2], operands.back());
    operands.pop_back();
    depth = node_depth;
    return true;
  };
  if (!parse_unario(out)) return false;
  depth = depth_;
  while (const auto op = operator_at(lowest)) {
    if (operands.empty()) operands.push_back(std::move(out));
    while (!pending.empty() && pending.back().op.level >= op->level) {
      if (!reduce()) return false;
    }
    pending.push_back({*op, depth});
    ++pos_;
    operands.emplace_back();
    if (!parse_unario(operands.back())) return false;
    depth = depth_;
  }
  while (!pending.empty()) {
    if (!reduce()) return false;
  }
  if (!operands.empty()) out = std::move(operands.front());
  depth_ = depth;
  return true;
}

// A run of signs is read in a loop, then wrapped around its operand from the
// inside out.
bool Parser::parse_unario(Expr& out) {
  struct Sign {
    OpUn op;
    std::size_t posicion;
  };
  std::vector<Sign> signs;
  for (const Marcada* m = peek(); m && (m->token.kind == Kind::Menos || m->token.kind == Kind::Mas);
       m = peek()) {
    if (!enter(m->posicion)) return false;
    signs.push_back({m->token.kind == Kind::Menos ? OpUn::Negativo : OpUn::Positivo, m->posicion});
    ++pos_;
  }
  if (!parse_potencia(out)) return false;
  for (auto sign = signs.rbegin(); sign != signs.rend(); ++sign) {
    --nesting_;
    if (!built(depth_ + 1, sign->posicion)) return false;
    make_unary(sign->op, out);
  }
  return true;
}

bool Parser::parse_potencia(Expr& out) {
  if (!parse_atomo(out) || !unit_suffix(out)) return false;
  if (percent_follows()) {
    if (!built(depth_ + 1, marcas_[pos_].posicion)) return false;
    ++pos_;
    make_unary(OpUn::Porcentaje, out);
  }
  if (!next_is(Kind::Potencia)) return true;
  const std::size_t at = marcas_[pos_].posicion;
  const std::size_t base_depth = depth_;
  ++pos_;
  if (!enter(at)) return false;
  if (!parse_unario(make_power(out))) return false;
  --nesting_;
  return built(1 + std::max(base_depth, depth_), at);
}

// A "%" is a percent at the end, before an operator, or before a connector or
// "de"; before a number, "(" or another name it is the remainder.
bool Parser::percent_follows() const {
  if (!next_is(Kind::Porcentaje)) return false;
  const Marcada* after = peek(1);
  if (!after) return true;
  if (after->token.kind != Kind::Numero && after->token.kind != Kind::AbreParen &&
      after->token.kind != Kind::Nombre) {
    return true;
  }
  return is_name(*after, {"a", "A", "de", "of", "en", "to", "De", "En", "To", "EN", "TO"});
}

bool Parser::parse_atomo(Expr& out) {
  const Marcada* m = peek();
  if (!m) return fail(error::SeEsperaba{end_offset(), A_TERM});
  ++pos_;
  switch (m->token.kind) {
    case Kind::AbreParen:
      return parse_group(m->posicion, out);
    case Kind::Nombre:
      if (next_is(Kind::AbreParen)) return parse_call(*m, out);
      [[fallthrough]];
    case Kind::Numero:
      make_leaf(m->token, out);
      depth_ = 1;
      return true;
    default:
      return fail(error::SeEsperaba{m->posicion, A_TERM_START});
  }
}

// A group counts as a level of its own: its parentheses recurse like one.
bool Parser::parse_group(std::size_t posicion, Expr& out) {
  if (!enter(posicion) || !parse_comparacion(out)) return false;
  --nesting_;
  if (!next_is(Kind::CierraParen)) return fail(error::ParentesisSinCerrar{posicion});
  ++pos_;
  return built(depth_ + 1, posicion);
}

bool Parser::parse_call(const Marcada& nombre, Expr& out) {
  const auto canonical = escalar::canonico(nombre.token.nombre);
  if (!canonical) return fail(error::FuncionDesconocida{nombre.token.nombre});
  ++pos_;
  if (!enter(nombre.posicion) || !parse_argumentos(nombre.posicion, make_call(*canonical, out))) return false;
  --nesting_;
  return built(depth_ + 1, nombre.posicion);
}

bool Parser::parse_argumentos(std::size_t posicion_nombre, std::vector<Expr>& out) {
  std::size_t depth = 0;
  if (next_is(Kind::CierraParen)) {
    ++pos_;
    depth_ = depth;
    return true;
  }
  for (;;) {
    if (!parse_conversion(out.emplace_back())) return false;
    depth = std::max(depth, depth_);
    if (next_is(Kind::Coma)) {
      ++pos_;
    } else if (next_is(Kind::CierraParen)) {
      ++pos_;
      break;
    } else {
      return fail(error::ParentesisSinCerrar{posicion_nombre});
    }
  }
  depth_ = depth;
  return true;
}

// Names that are units, joined by Por or Entre and each with an optional
// integer exponent, become the atom's unit. Only the longest run that ends on
// a unit counts, so in 5 km / tiempo the "/" stays an operator. A run that is
// no valid unit text consumes nothing.
[[gnu::noinline]] bool Parser::unit_suffix(Expr& atom) {
  if (!next_is(Kind::Nombre)) return true;
  const std::size_t count = marcas_.size();
  auto is_at = [&](std::size_t i, Kind kind) { return i < count && marcas_[i].token.kind == kind; };
  // The text so far and how much of it ends on a unit.
  std::string text;
  std::size_t good = 0;
  std::size_t end = pos_;
  for (std::size_t i = pos_; is_at(i, Kind::Nombre);) {
    const std::string& name = marcas_[i].token.nombre;
    if (!unidad::buscar(name) && !catalogo_.propia(name)) break;
    text += name;
    ++i;
    const std::size_t number = i + (is_at(i + 1, Kind::Menos) ? 2 : 1);
    if (is_at(i, Kind::Potencia) && is_at(number, Kind::Numero)) {
      if (const auto n = unit_exponent(marcas_[number].token.numero)) {
        text += number == i + 2 ? "^-" : "^";
        text += std::to_string(*n);
        i = number + 1;
      }
    }
    good = text.size();
    end = i;
    if (!is_at(i, Kind::Por) && !is_at(i, Kind::Entre)) break;
    text += is_at(i, Kind::Por) ? '*' : '/';
    ++i;
  }
  if (end == pos_) return true;
  auto unit = unidad::parsear_con(std::string_view(text).substr(0, good), catalogo_);
  if (!unit) return true;
  const std::size_t at = marcas_[pos_].posicion;
  pos_ = end;
  if (auto* n = std::get_if<ast::Numero>(&atom.nodo); n && n->valor.dimension.es_adimensional()) {
    auto v = Valor::con_unidad(n->valor.magnitud, std::move(*unit));
    if (!v) return fail(std::move(v.error()));
    n->valor = std::move(*v);
    return true;
  }
  auto one = Valor::con_unidad(Magnitud::exacta(Decimal(1)), std::move(*unit));
  if (!one) return fail(std::move(one.error()));
  if (!built(depth_ + 1, at)) return false;
  atom = Expr::binaria(OpBin::Mult, std::move(atom), Expr::numero(std::move(*one)));
  return true;
}

// ---- Entry points ----

Resultado parsear(std::string_view texto) {
  return parse::parsear_con(texto, unidad::Catalogo{});
}

Resultado parsear_con(std::string_view texto, const unidad::Catalogo& catalogo) {
  auto marcas = lex::lexear(texto);
  if (!marcas) return std::unexpected(std::move(marcas.error()));
  Parser parser(texto, *marcas, catalogo);
  auto expr = parser.conversion();
  if (!expr) return expr;
  if (parser.pos() < marcas->size())
    return std::unexpected(error::Sobrante{(*marcas)[parser.pos()].posicion});
  return expr;
}

}  // namespace zelto_expr::parse
