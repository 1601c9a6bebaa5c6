#pragma once
// The value operations behind the tree's operators, shared by the tree
// evaluator and the compiled program so that both answer alike.

#include "zelto_expr/ast.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_expr::eval::detail {

valor::Resultado apply_unary(ast::OpUn op, const valor::Valor& v);
valor::Resultado apply_binary(ast::OpBin op, const valor::Valor& left, const valor::Valor& right);

}  // namespace zelto_expr::eval::detail
