#pragma once
// The repaint cache: subtrees marked as repaint boundaries are painted once into a
// scene of their own and appended, moved to where they are, while their content
// hash holds.
//
// A context property (clip or clip shape, alpha, blend, transform, translate
// fraction, mask, sticky, over layer) changes how descendants are painted, so no
// node strictly inside such a subtree acts as a boundary. A live property (painters,
// masks, animations, ripples, heroes) changes painting from frame to frame, so a
// boundary holding one is painted directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "scene/scene.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_compositor::render::cache {

struct CachedBoundary {
  scene::Scene scene;  // in the boundary's own coordinates: its origin at (0, 0)
  std::uint64_t hash = 0;
  std::uint64_t seen = 0;  // the frame that last served or stored it
};

class RepaintCache {
 public:
  RepaintCache() = default;

  void begin_frame();
  // Drops every entry not served or stored since `begin_frame`.
  void gc();
  // Drops every entry; the counters stay.
  void clear();

  // Boundaries served from the cache, and painted and stored, since creation.
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }
  const std::unordered_map<std::uint64_t, CachedBoundary>& entries() const { return entries_; }

  // What `paint_cached` does.
  std::size_t paint(scene::Scene& target, std::span<const MountedNode> nodes,
                    const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                    std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                    std::optional<geometry::Rect> visible = std::nullopt);

 private:
  struct Boundary {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t key = 0;
  };

  // Stamps the entry as seen this frame.
  void mark_seen(CachedBoundary& entry);
  // The same for the entry of `key`, when there is one.
  void keep(std::uint64_t key);

  std::unordered_map<std::uint64_t, CachedBoundary> entries_;
  // The keys seen in a frame are the entries stamped with it.
  std::uint64_t frame_ = 1;
  std::size_t seen_ = 0;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
  // Per-frame lists kept for their storage.
  std::vector<Boundary> boundaries_;
};

// Clip, clip shapes, alpha, blend, transform, translate fraction, mask, sticky, over layer.
bool has_context_property(const MountedNode& node);
// Painters, a GPU painter, an over painter, a mask, an animation, a ripple or a hero.
bool has_live_property(const MountedNode& node);

// Paints all of `nodes` into `target` in node order, boundaries from the cache where
// their content is unchanged; refreshes the cache. `visible`: as for `paint_range`,
// for what is painted straight into the target; a boundary wholly outside it is left
// out and its entry kept. Returns the number of nodes painted (those served from the
// cache not counted).
std::size_t paint_cached(scene::Scene& target, std::span<const MountedNode> nodes,
                         const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                         std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                         RepaintCache& cache, std::optional<geometry::Rect> visible = std::nullopt);

// A hash of everything painting reads of nodes [start, end), rectangles taken
// relative to `origin`: equal hashes paint equal scenes up to that translation.
std::uint64_t boundary_hash(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                            std::size_t start, std::size_t end, float origin_x, float origin_y);

// False when the hovered or drop-target node lies in [start, end) or a node there
// has a live property.
bool boundary_cacheable(std::span<const MountedNode> nodes, std::size_t start, std::size_t end,
                        std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target);

}  // namespace quorbel_compositor::render::cache
