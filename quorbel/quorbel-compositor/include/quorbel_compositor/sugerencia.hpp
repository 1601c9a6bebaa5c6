#pragma once
// A repaint-boundary suggestion of the boundary detector, and its report line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorbel_compositor {

struct SugerenciaBoundary {
  std::optional<std::string> label;  // text of the first node of the subtree with text
  std::size_t start = 0;             // index of the subtree's root in the node list
  std::size_t count = 0;             // nodes in the subtree
  std::array<float, 4> rect{};       // x, y, width, height of the root; zeros without one
  std::uint32_t stable_frames = 0;
};

// "  nodo 4 · 20 nodos · (0,10 320×48) · 31 cuadros quieto «label»": the rectangle
// rounded to whole numbers (ties to even), the label cut to 28 characters.
std::string describir(const SugerenciaBoundary& sugerencia);

}  // namespace quorbel_compositor
