#pragma once
// Expression text into a tree, by the grammar's precedence levels over the
// lexer's tokens, loosest first. There is no implicit multiplication: two
// terms side by side leave the second one over.
//
// Formulas arrive from stored and received drawings, so the depth of what is
// built is bounded: a tree deeper than MAX_DEPTH levels (a parenthesised
// group counts as a level) is refused with Desbordamiento at the offset where
// the bound was passed, before any walk over it could exhaust the stack. The
// levels still open while a text is read are kept on the heap, so a parse at
// the bound needs little of the caller's stack (a 256 KiB thread is plenty).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/error.hpp"
#include "zelto_expr/lex.hpp"
#include "zelto_expr/unidad.hpp"

namespace zelto_expr::parse {

inline constexpr std::size_t MAX_DEPTH = 1000;

using Resultado = std::expected<ast::Expr, error::ErrorZelto>;

// The state of one parse; it borrows the text, its tokens and the catalogue.
class Parser {
 public:
  Parser(std::string_view texto, std::span<const lex::Marcada> marcas, const unidad::Catalogo& catalogo)
      : texto_(texto), marcas_(marcas), catalogo_(catalogo) {}

  // comparacion, then optionally a connector (->, a, A, en, En, EN, to, TO)
  // and the rest of the text as the unit to show the value in.
  Resultado conversion();
  // suma { (= | Distinto | < | <= | > | >=) suma }, nesting to the left.
  Resultado comparacion();
  // producto { (+ | -) producto }
  Resultado suma();
  // unario { (Por | Entre | % | de | of) unario }
  Resultado producto();
  // - unario | + unario | potencia
  Resultado unario();
  // atomo, its unit suffix, a postfix percent, then optionally ^ unario.
  Resultado potencia();
  // A parenthesised comparacion, a call, a constant, a variable or a number.
  Resultado atomo();
  // The arguments of a call whose "(" was just read; the name's offset is
  // where an unclosed list is reported.
  std::expected<std::vector<ast::Expr>, error::ErrorZelto> argumentos(std::size_t posicion_nombre);

  // The index of the next unread token.
  std::size_t pos() const { return pos_; }

 private:
  enum class Level : std::uint8_t { Comparacion, Suma, Producto };
  // Where a parse starts and what it has read when it ends.
  enum class Goal : std::uint8_t { Conversion, Chain, Unario, Potencia, Atomo, Argumentos };
  struct Operator;
  struct Frame;

  Resultado run(Goal goal, Level lowest = Level::Comparacion);
  // The grammar in one loop over an explicit stack of the levels still open
  // (chains, signs, powers, groups and calls), so that nesting costs heap,
  // never this thread's stack. Writes the tree into `out` (the argument list
  // into `list` for Argumentos, after a call's "(" at `posicion_nombre`);
  // false with `error_` set on failure.
  bool parse(Goal goal, Level lowest, ast::Expr& out, std::vector<ast::Expr>* list = nullptr,
             std::size_t posicion_nombre = 0);
  bool parse_levels(std::vector<Frame>& open, Goal goal, Level lowest, ast::Expr& out,
                    std::vector<ast::Expr>* list, std::size_t posicion_nombre);
  bool convert(const lex::Marcada& connector, ast::Expr& out);
  bool unit_suffix(ast::Expr& atom);
  bool percent_follows() const;
  std::optional<Operator> operator_at(Level lowest) const;

  const lex::Marcada* peek(std::size_t ahead = 0) const;
  bool next_is(lex::Kind kind) const;
  std::size_t end_offset() const;
  bool enter(std::size_t posicion);
  bool built(std::size_t depth, std::size_t posicion);
  bool fail(error::ErrorZelto e);
  bool fail_deep(std::size_t posicion);

  std::string_view texto_;
  std::span<const lex::Marcada> marcas_;
  const unidad::Catalogo& catalogo_;
  std::size_t pos_ = 0;
  // Levels that will enclose the term being parsed.
  std::size_t nesting_ = 0;
  // The depth of the tree the last step built.
  std::size_t depth_ = 0;
  std::optional<error::ErrorZelto> error_;
};

// parsear_con with the empty catalogue.
Resultado parsear(std::string_view texto);
// Lexes, parses one conversion and refuses tokens left over (Sobrante).
Resultado parsear_con(std::string_view texto, const unidad::Catalogo& catalogo);

}  // namespace zelto_expr::parse
