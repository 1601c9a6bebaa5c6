#pragma once
// The boundary detector: a diagnostic that finds large subtrees that are not repaint
// boundaries but have painted the same for many frames, and suggests them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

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
std::string describir(const SugerenciaBoundary& suggestion);

class DetectorBoundaries {
 public:
  // Subtrees of at least 16 nodes, unchanged for 30 frames.
  DetectorBoundaries() = default;
  static DetectorBoundaries con(std::size_t min_nodes, std::uint32_t min_frames);

  void clear();
  // Once per frame, after painting: the suggestions of this frame, in node order.
  // A candidate is known by its (start, end) indices; a frame in which it is not a
  // candidate starts its count again.
  std::vector<SugerenciaBoundary> observar(std::span<const MountedNode> nodes,
                                           const quorbel_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> hovered,
                                           std::optional<std::size_t> drop_target);

  std::size_t min_nodes() const { return min_nodes_; }
  std::uint32_t min_frames() const { return min_frames_; }

 private:
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Range&) const = default;
  };
  struct RangeHash {
    std::size_t operator()(const Range& r) const {
      return std::hash<std::size_t>{}(r.start * 0x9e3779b97f4a7c15ull ^ r.end);
    }
  };
  struct History {
    std::uint64_t hash = 0;
    std::uint32_t stable = 0;
  };
  using Candidates = std::unordered_map<Range, History, RangeHash>;

  Candidates previous_;
  Candidates current_;
  std::size_t min_nodes_ = 16;
  std::uint32_t min_frames_ = 30;
  std::vector<std::size_t> context_;
  std::vector<std::size_t> claimed_;
};

}  // namespace quorbel_compositor
