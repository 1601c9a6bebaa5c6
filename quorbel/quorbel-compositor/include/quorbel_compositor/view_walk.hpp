#pragma once
// One walk over a finished view tree gathers what the steps before mounting need
// (size-dependent builders, size animations, memo builders, the tree's shape), so
// that a large tree is read once a frame instead of once per step.

#include <cstdint>
#include <vector>

#include "quorbel_compositor/view_node.hpp"

namespace quorbel_compositor {

// A memo node's children never reach the mounted list, so in a tree's shape it is a
// leaf of its own kind, never equal to a plain node with as many children.
inline constexpr std::uint32_t MEMO_LEAF = 0xffffffffu;

struct ViewWalk {
  std::vector<std::uint32_t> structure;    // child count of every view node, pre-order
  bool root_rare = false;                  // the root has a rare record
  std::vector<ViewNode*> rare_descendants;  // the other nodes with one, pre-order
  std::uint64_t nodes = 0;

  std::uint64_t rare_count() const { return rare_descendants.size() + (root_rare ? 1 : 0); }
  // Calls `f` on every node with a rare record, in pre-order. The descendants'
  // addresses hold while no child list changes; the root is passed in, so the tree
  // may have moved as a whole since the walk.
  template <class F>
  void for_each_rare(ViewNode& root, F&& f) const {
    if (root_rare) f(root);
    for (ViewNode* n : rare_descendants) f(*n);
  }
};

// Fills `out` (its storage reused) for `view`.
void walk_view(ViewNode& view, ViewWalk& out);

}  // namespace quorbel_compositor
