// Which layers of an encoding are drawn as groups of their own.

#include "walk.hpp"

namespace scene::walk {

// Entries follow the order in which layers open. A layer is marked by its direct children only:
// with a plain layer A holding a non-plain layer B, B sets A's entry and leaves its own false.
std::vector<bool> isolated_layers(const Encoding& enc) {
  std::vector<bool> isolate;
  std::vector<std::size_t> stack;
  std::size_t d = 0;
  const std::uint32_t plain =
      static_cast<std::uint32_t>(Mix::Normal) << 8 | static_cast<std::uint32_t>(Compose::SrcOver);
  for (std::uint32_t t : enc.draw_tags) {
    const auto tag = static_cast<DrawTag>(t);
    if (tag == DrawTag::BeginClip) {
      const std::uint32_t blend = d < enc.draw_data.size() ? enc.draw_data[d] : 0;
      const std::uint32_t kind = d + 2 < enc.draw_data.size() ? enc.draw_data[d + 2] : 0;
      // An outermost layer has no parent to mark, hence the stack check.
      if ((blend != plain || kind == 1) && !stack.empty()) isolate[stack.back()] = true;
      stack.push_back(isolate.size());
      isolate.push_back(false);
    } else if (tag == DrawTag::EndClip && !stack.empty()) {
      stack.pop_back();
    }
    d += draw_data_words(tag);
  }
  return isolate;
}

}  // namespace scene::walk
