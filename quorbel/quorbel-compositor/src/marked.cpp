// The marked nodes of a mounted tree.

#include "quorbel_compositor/mounted.hpp"

namespace quorbel_compositor {

// Adds indices from the half-open range [from, to) in ascending order and keeps what out already
// holds.
void append_marked(std::span<const MountedNode> nodes, std::size_t from, std::size_t to,
                   std::vector<std::size_t>& out) {
  for (std::size_t i = from; i < to; ++i) {
    if (is_marked(nodes[i])) out.push_back(i);
  }
}

// Rebuilds the whole list, taking over the old vector so its storage is used again.
void list_marked(Mounted& mounted) {
  std::vector<std::size_t> marked = mounted.marked ? std::move(*mounted.marked) : std::vector<std::size_t>{};
  marked.clear();
  append_marked(mounted.nodes, 0, mounted.nodes.size(), marked);
  mounted.marked = std::move(marked);
}

}  // namespace quorbel_compositor
