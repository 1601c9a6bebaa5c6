#include "quorbel_compositor/view_walk.hpp"

namespace quorbel_compositor {

namespace {
struct PendingWalk {
  ViewNode* node;
  bool under_memo;
};
// Kept per thread: a large tree's stack is not allocated and freed every frame.
thread_local std::vector<PendingWalk> walk_stack;
}  // namespace

void walk_view(ViewNode& view, ViewWalk& out) {
  out.structure.clear();
  out.rare_descendants.clear();
  out.root_rare = view.rare != nullptr;
  out.nodes = 0;
  // Pre-order with an explicit stack: a deep tree cannot exhaust the call stack. A
  // memo node's descendants are visited but take no place in the shape.
  std::vector<PendingWalk>& pending = walk_stack;
  pending.clear();
  pending.push_back({&view, false});
  while (!pending.empty()) {
    const PendingWalk p = pending.back();
    pending.pop_back();
    ViewNode& n = *p.node;
    ++out.nodes;
    const bool memo = n.rare && n.rare->memo;
    if (n.rare && p.node != &view) out.rare_descendants.push_back(&n);
    if (!p.under_memo) out.structure.push_back(memo ? MEMO_LEAF : static_cast<std::uint32_t>(n.children.size()));
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) pending.push_back({&*it, p.under_memo || memo});
  }
}

}  // namespace quorbel_compositor
