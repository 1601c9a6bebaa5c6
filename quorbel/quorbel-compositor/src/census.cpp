// The marked nodes of a mounted tree.

#include "quorbel_compositor/mounted.hpp"

namespace quorbel_compositor {

void take_census(Mounted& mounted) {
  std::vector<std::size_t> marked = mounted.census ? std::move(*mounted.census) : std::vector<std::size_t>{};
  marked.clear();
  for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
    if (is_marked(mounted.nodes[i])) marked.push_back(i);
  }
  mounted.census = std::move(marked);
}

}  // namespace quorbel_compositor
