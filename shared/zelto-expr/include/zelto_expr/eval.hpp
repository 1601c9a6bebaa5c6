#pragma once
// Trees into values. Children are evaluated before their parent, left to
// right; the first error ends the evaluation and nothing to its right is
// evaluated (max(1/0, y) never asks for y). Free names come from a resolver
// the caller chooses at run time.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/unidad.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_expr::eval {

// Gives the value of a free name, or none. Borrowed for one evaluation.
class Resolvedor {
 public:
  virtual ~Resolvedor() = default;
  virtual std::optional<valor::Valor> valor(std::string_view nombre) const = 0;
};

// Knows no name.
class SinVariables final : public Resolvedor {
 public:
  std::optional<valor::Valor> valor(std::string_view nombre) const override;
};

// Names, compared byte by byte, with their values.
class Mapa final : public Resolvedor {
 public:
  // Stores `v` under `nombre`, replacing a value already there; returns the
  // map so that calls chain: Mapa().con("x", a).con("y", b).
  Mapa con(std::string_view nombre, valor::Valor v) &&;
  Mapa con(std::string_view nombre, valor::Valor v) const&;

  std::optional<valor::Valor> valor(std::string_view nombre) const override;

 private:
  std::map<std::string, valor::Valor, std::less<>> valores_;
};

// Reads the tree and the resolver only.
valor::Resultado evaluar(const ast::Expr& expr, const Resolvedor& vars);
// Parses with the empty catalogue, then evaluates.
valor::Resultado calcular(std::string_view texto, const Resolvedor& vars);
// Parses with the caller's catalogue, so user units may be written, then evaluates.
valor::Resultado calcular_con(std::string_view texto, const Resolvedor& vars,
                              const unidad::Catalogo& catalogo);

}  // namespace zelto_expr::eval
