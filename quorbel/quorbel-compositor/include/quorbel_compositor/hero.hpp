#pragma once
// Hero transitions: a node whose `hero` key shows up at another rectangle than the
// key had in the previous frame is drawn first where it was, then flies to where it
// is (a FLIP transition), scaled and moved by its own transform.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "geometry/geometry.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_compositor::hero {

using Instant = std::chrono::steady_clock::time_point;

struct Transition {
  std::uint64_t key = 0;
  quorbel_layout::Rect from;
  Curve curve = quorbel_theme::motion::ease_out_cubic;
  Instant start;
  Duration duration{};
};

class HeroRegistry {
 public:
  HeroRegistry() = default;

  // Starts and advances transitions and writes the nodes' transforms; true while a
  // node is in the middle of one.
  bool reconcile(std::span<MountedNode> nodes, const quorbel_layout::ComputedLayout& layout, Instant now);
  // The same over a tree, looking only at its marked nodes when it lists them.
  bool reconcile(Mounted& mounted, const quorbel_layout::ComputedLayout& layout, Instant now);

  const std::unordered_map<std::uint64_t, quorbel_layout::Rect>& rects() const { return rects_; }
  const std::unordered_map<std::uint64_t, Transition>& transitions() const { return transitions_; }

 private:
  bool reconcile_listed(std::span<MountedNode> nodes, const std::vector<std::size_t>* listed,
                        const quorbel_layout::ComputedLayout& layout, Instant now);
  std::unordered_map<std::uint64_t, quorbel_layout::Rect> rects_;
  std::unordered_map<std::uint64_t, Transition> transitions_;
};

// The transform, about the node's centre, that draws a node laid out at `current`
// as if it were at `old`: scaled to the old size, its centre on the old centre.
geometry::Affine back_transform(const quorbel_layout::Rect& current, const quorbel_layout::Rect& old);

}  // namespace quorbel_compositor::hero
