#pragma once
// Internal: room on the stack for the recursive walks over deep trees.

#include <cstddef>
#include <functional>

#include "zelto_expr/ast.hpp"

namespace zelto_expr::detail {

// The depth of a tree, without recursing; a shared subtree is measured once.
std::size_t tree_depth(const ast::Expr& root);

// Runs `work` on this thread when its stack has room for `levels` levels of
// the walks, else on a thread of its own whose stack has, and waits for it:
// how deep a tree may be then does not depend on the caller's stack. False,
// with `work` not run, when such a thread cannot be started.
[[nodiscard]] bool with_stack_for(std::size_t levels, const std::function<void()>& work);

}  // namespace zelto_expr::detail
