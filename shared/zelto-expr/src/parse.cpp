#include "zelto_expr/parse.hpp"

// Sections: the open levels and the public levels; tokens, depth and errors;
// the levels, read by one loop; the unit suffix; the entry points.

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// Node builders, out of line: the parse loop stays small.

[[gnu::noinline]] void make_binary(OpBin op, Expr& left, Expr& right) {
  left = Expr::binaria(op, std::move(left), std::move(right));
}

[[gnu::noinline]] void make_unary(OpUn op, Expr& operand) {
  operand = Expr::unaria(op, std::move(operand));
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

// ---- The open levels and the public levels ----

// An operator of a binary level at the next token.
struct Parser::Operator {
  OpBin op;
  Level level;
  std::size_t posicion;
};

// The levels still open, innermost last.
struct Parser::Frame {
  // Whether a connector and its unit may end a chain: a whole text's or an
  // argument's, not a group's.
  enum class Ending : std::uint8_t { Plain, MayConvert };
  // A run of binary operators from `lowest` up: its operands and the
  // operators not yet applied, each with the depth of its left side.
  struct Chain {
    Level lowest;
    Ending ending;
    std::vector<Expr> operands{};
    std::vector<std::pair<Operator, std::size_t>> pending{};
    std::size_t depth = 0;
  };
  struct Sign {
    OpUn op;
    std::size_t posicion;
  };
  // A base waiting for its exponent.
  struct Power {
    Expr base;
    std::size_t base_depth;
    std::size_t posicion;
  };
  struct Group {
    std::size_t posicion;
  };
  struct Call {
    std::string_view canonical;
    std::size_t posicion;  // of the name
    std::vector<Expr> arguments{};
    std::size_t depth = 0;  // of the deepest argument
  };
  // Built where it is stored: a frame holds a whole tree.
  template <class Alternative, class... Fields>
  explicit Frame(std::in_place_type_t<Alternative> alternative, Fields&&... fields)
      : open(alternative, std::forward<Fields>(fields)...) {}

  std::variant<Chain, Sign, Power, Group, Call> open;
};

Resultado Parser::run(Goal goal, Level lowest) {
  Expr out;
  if (!parse(goal, lowest, out)) return std::unexpected(std::move(*error_));
  return out;
}

Resultado Parser::conversion() {
  return run(Goal::Conversion);
}
Resultado Parser::comparacion() {
  return run(Goal::Chain, Level::Comparacion);
}
Resultado Parser::suma() {
  return run(Goal::Chain, Level::Suma);
}
Resultado Parser::producto() {
  return run(Goal::Chain, Level::Producto);
}
Resultado Parser::unario() {
  return run(Goal::Unario);
}
Resultado Parser::potencia() {
  return run(Goal::Potencia);
}
Resultado Parser::atomo() {
  return run(Goal::Atomo);
}

std::expected<std::vector<Expr>, ErrorZelto> Parser::argumentos(std::size_t posicion_nombre) {
  std::vector<Expr> args;
  Expr unused;
  if (!parse(Goal::Argumentos, Level::Comparacion, unused, &args, posicion_nombre))
    return std::unexpected(std::move(*error_));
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

// ---- The levels, read by one loop ----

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

bool Parser::parse(Goal goal, Level lowest, Expr& out, std::vector<Expr>* list, std::size_t posicion_nombre) {
  // The frames' storage is kept for the next parse on this thread, unless a
  // deep text made it large: an everyday formula allocates none.
  constexpr std::size_t KEPT_FRAMES = 64;
  thread_local std::vector<Frame> spare;
  std::vector<Frame> open = std::exchange(spare, {});
  const bool parsed = parse_levels(open, goal, lowest, out, list, posicion_nombre);
  if (open.capacity() <= KEPT_FRAMES) {
    open.clear();
    spare = std::move(open);
  }
  return parsed;
}

// The grammar's levels, read as steps of one loop:
//   unario:   signs, each opening a level, then an atom;
//   atom:     "(" opens a group and a chain inside it; a name and "(" open a
//             call and a chain for its first argument; else a leaf;
//   after an atom: its unit suffix and percent; "^" opens a power whose
//             exponent is a unario;
//   unwind:   a finished term closes the signs and powers waiting for it and
//             goes to the chain below, which reads its next operator or ends;
//             an ended chain closes its group (")") or gives its call an
//             argument ("," opens the next one, ")" closes the call).
// Each level checks the depth bound where a recursive descent would enter
// and leave it, so the errors and their offsets are that descent's.
bool Parser::parse_levels(std::vector<Frame>& open, Goal goal, Level lowest, Expr& out,
                          std::vector<Expr>* list, std::size_t posicion_nombre) {
  enum class Step : std::uint8_t { Unario, Atomo, AfterAtom, Unwind, CloseCall };
  // The tree of the term or chain just read; it ends as the result.
  Expr& value = out;
  Step step = Step::Unario;
  using Ending = Frame::Ending;
  auto open_chain = [&](Level level, Ending ending) {
    open.emplace_back(std::in_place_type<Frame::Chain>, level, ending);
    step = Step::Unario;
  };
  // A call's "(" was read: its arguments, or none at once.
  auto open_arguments = [&](std::string_view canonical, std::size_t posicion) {
    open.emplace_back(std::in_place_type<Frame::Call>, canonical, posicion);
    if (next_is(Kind::CierraParen)) {
      ++pos_;
      step = Step::CloseCall;
    } else {
      open_chain(Level::Comparacion, Ending::MayConvert);
    }
  };
  auto reduce = [&](Frame::Chain& chain) {
    const auto [op, left_depth] = chain.pending.back();
    chain.pending.pop_back();
    const std::size_t node_depth = 1 + std::max(left_depth, chain.depth);
    if (!built(node_depth, op.posicion)) return false;
    make_binary(op.op, chain.operands[chain.operands.size() - 2], chain.operands.back());
    chain.operands.pop_back();
    chain.depth = node_depth;
    return true;
  };
  switch (goal) {
    case Goal::Conversion:
      open_chain(Level::Comparacion, Ending::MayConvert);
      break;
    case Goal::Chain:
      open_chain(lowest, Ending::Plain);
      break;
    case Goal::Unario:
      break;
    case Goal::Potencia:
    case Goal::Atomo:
      step = Step::Atomo;
      break;
    case Goal::Argumentos:
      open_arguments({}, posicion_nombre);
      break;
  }
  for (;;) {
    switch (step) {
      case Step::Unario: {
        for (const Marcada* m = peek(); m && (m->token.kind == Kind::Menos || m->token.kind == Kind::Mas);
             m = peek()) {
          if (!enter(m->posicion)) return false;
          open.emplace_back(std::in_place_type<Frame::Sign>,
                            m->token.kind == Kind::Menos ? OpUn::Negativo : OpUn::Positivo, m->posicion);
          ++pos_;
        }
        step = Step::Atomo;
        break;
      }
      case Step::Atomo: {
        const Marcada* m = peek();
        if (!m) return fail(error::SeEsperaba{end_offset(), A_TERM});
        ++pos_;
        if (m->token.kind == Kind::AbreParen) {
          // A group counts as a level of its own.
          if (!enter(m->posicion)) return false;
          open.emplace_back(std::in_place_type<Frame::Group>, m->posicion);
          open_chain(Level::Comparacion, Ending::Plain);
        } else if (m->token.kind == Kind::Nombre && next_is(Kind::AbreParen)) {
          const auto canonical = escalar::canonico(m->token.nombre);
          if (!canonical) return fail(error::FuncionDesconocida{m->token.nombre});
          ++pos_;
          if (!enter(m->posicion)) return false;
          open_arguments(*canonical, m->posicion);
        } else if (m->token.kind == Kind::Nombre || m->token.kind == Kind::Numero) {
          make_leaf(m->token, value);
          depth_ = 1;
          step = Step::AfterAtom;
        } else {
          return fail(error::SeEsperaba{m->posicion, A_TERM_START});
        }
        break;
      }
      case Step::AfterAtom: {
        if (goal == Goal::Atomo && open.empty()) {
          return true;
        }
        if (!unit_suffix(value)) return false;
        if (percent_follows()) {
          if (!built(depth_ + 1, marcas_[pos_].posicion)) return false;
          ++pos_;
          make_unary(OpUn::Porcentaje, value);
        }
        step = Step::Unwind;
        if (!next_is(Kind::Potencia)) break;
        const std::size_t at = marcas_[pos_].posicion;
        ++pos_;
        if (!enter(at)) return false;
        open.emplace_back(std::in_place_type<Frame::Power>, std::move(value), depth_, at);
        step = Step::Unario;
        break;
      }
      case Step::Unwind: {
        // The term's signs and the powers it is the exponent of.
        while (!open.empty()) {
          if (const auto* sign = std::get_if<Frame::Sign>(&open.back().open)) {
            --nesting_;
            if (!built(depth_ + 1, sign->posicion)) return false;
            make_unary(sign->op, value);
          } else if (auto* power = std::get_if<Frame::Power>(&open.back().open)) {
            --nesting_;
            if (!built(1 + std::max(power->base_depth, depth_), power->posicion)) return false;
            value = Expr::binaria(OpBin::Pot, std::move(power->base), std::move(value));
          } else {
            break;
          }
          open.pop_back();
        }
        if (open.empty()) {
          return true;
        }
        auto& chain = std::get<Frame::Chain>(open.back().open);
        chain.depth = depth_;
        if (const auto op = operator_at(chain.lowest)) {
          chain.operands.push_back(std::move(value));
          while (!chain.pending.empty() && chain.pending.back().first.level >= op->level) {
            if (!reduce(chain)) return false;
          }
          chain.pending.emplace_back(*op, chain.depth);
          ++pos_;
          step = Step::Unario;
          break;
        }
        if (!chain.operands.empty()) {
          chain.operands.push_back(std::move(value));
          while (!chain.pending.empty()) {
            if (!reduce(chain)) return false;
          }
          value = std::move(chain.operands.front());
        }
        depth_ = chain.depth;
        const Ending ending = chain.ending;
        open.pop_back();
        if (ending == Ending::MayConvert) {
          const Marcada* connector = peek();
          if (connector && is_connector(*connector) && !convert(*connector, value)) return false;
        }
        // The chain has ended.
        if (open.empty()) {
          return true;
        }
        if (const auto* group = std::get_if<Frame::Group>(&open.back().open)) {
          const std::size_t posicion = group->posicion;
          open.pop_back();
          --nesting_;
          if (!next_is(Kind::CierraParen)) return fail(error::ParentesisSinCerrar{posicion});
          ++pos_;
          if (!built(depth_ + 1, posicion)) return false;
          step = Step::AfterAtom;
          break;
        }
        auto& call = std::get<Frame::Call>(open.back().open);
        call.arguments.push_back(std::move(value));
        call.depth = std::max(call.depth, depth_);
        if (next_is(Kind::Coma)) {
          ++pos_;
          open_chain(Level::Comparacion, Ending::MayConvert);
        } else if (next_is(Kind::CierraParen)) {
          ++pos_;
          step = Step::CloseCall;
        } else {
          return fail(error::ParentesisSinCerrar{call.posicion});
        }
        break;
      }
      case Step::CloseCall: {
        auto& call = std::get<Frame::Call>(open.back().open);
        depth_ = call.depth;
        if (goal == Goal::Argumentos && open.size() == 1) {
          *list = std::move(call.arguments);
          return true;
        }
        --nesting_;
        if (!built(depth_ + 1, call.posicion)) return false;
        value = Expr::llamada(std::string(call.canonical), std::move(call.arguments));
        open.pop_back();
        step = Step::AfterAtom;
        break;
      }
    }
  }
}

// ---- The unit suffix ----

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
