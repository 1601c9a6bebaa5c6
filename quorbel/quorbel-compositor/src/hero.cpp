// Hero transitions.

#include "quorbel_compositor/hero.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "quorbel_compositor/anim.hpp"

namespace quorbel_compositor::hero {
namespace {

// Any component differs; NaN differs from everything.
bool differs(const quorbel_layout::Rect& a, const quorbel_layout::Rect& b) {
  // Written as negated equalities because a NaN component makes each == false, so such a rectangle
  // counts as changed.
  return !(a.x == b.x) || !(a.y == b.y) || !(a.w == b.w) || !(a.h == b.h);
}

}  // namespace

// Gives the transform that shows a node laid out at r where o was. The translation is the distance
// between the centres, so it lands on o only when the scale is applied about r's centre. With r at
// (100, 0) sized 50×50 and o at (0, 0) sized 100×100, the scale is 2 on both axes and the shift is
// (-75, 25).
geometry::Affine back_transform(const quorbel_layout::Rect& r, const quorbel_layout::Rect& o) {
  // The floor keeps a collapsed node, of width or height 0, from dividing by zero.
  const double sx = static_cast<double>(o.w) / std::max(static_cast<double>(r.w), 1e-6);
  const double sy = static_cast<double>(o.h) / std::max(static_cast<double>(r.h), 1e-6);
  // The centres in 32 bits, as the rectangles are.
  const float crx = r.x + r.w * 0.5f, cry = r.y + r.h * 0.5f;
  const float cox = o.x + o.w * 0.5f, coy = o.y + o.h * 0.5f;
  return {sx,
          0.0,
          0.0,
          sy,
          static_cast<double>(cox) - static_cast<double>(crx),
          static_cast<double>(coy) - static_cast<double>(cry)};
}

bool HeroRegistry::reconcile(std::span<MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                             Instant now) {
  return reconcile_listed(nodes, nullptr, layout, now);
}

bool HeroRegistry::reconcile(Mounted& mounted, const quorbel_layout::ComputedLayout& layout, Instant now) {
  return reconcile_listed(mounted.nodes, marked_of(mounted), layout, now);
}

// Compares each hero's rectangle with the one kept under its key by the previous call, so a key
// seen for the first time never moves. Returns true while a transition still needs more frames.
bool HeroRegistry::reconcile_listed(std::span<MountedNode> nodes, const std::vector<std::size_t>* listed,
                                    const quorbel_layout::ComputedLayout& layout, Instant now) {
  std::vector<std::uint64_t> seen;
  bool moving = false;
  for_each_listed(nodes.size(), listed, [&](std::size_t i) {
    MountedNode& n = nodes[i];
    if (!n.rare || !n.rare->hero) return;
    const auto r = layout.get(n.layout_id);
    if (!r) return;
    const std::uint64_t k = n.rare->hero->key;
    seen.push_back(k);
    // A hero already in flight keeps its starting rectangle and start time when its target moves
    // again. Only the destination changes, since the current rectangle is read afresh below.
    if (auto old = rects_.find(k);
        old != rects_.end() && differs(old->second, *r) && !transitions_.contains(k)) {
      transitions_.emplace(k, Transition{k, old->second, n.rare->hero->curve, now, n.rare->hero->duration});
    }
    if (auto t = transitions_.find(k); t != transitions_.end()) {
      const Transition& tr = t->second;
      const float p = std::min(
          anim::seconds_f32(anim::elapsed(tr.start, now)) / std::max(anim::seconds_f32(tr.duration), 1e-6f),
          1.0f);
      if (p >= 1.0f) {
        // The last frame keeps the node's own transform: it is where the node stays.
        transitions_.erase(t);
      } else {
        // The node starts drawn at its old place and eases to its own layout, replacing whatever
        // transform it carried.
        n.rare->transform =
            anim::lerp(back_transform(*r, tr.from), geometry::Affine::identity(), tr.curve(p));
        moving = true;
      }
    }
    // Stored after the comparison above, which needs the previous rectangle. This is the layout's
    // rectangle, not the animated one.
    rects_.insert_or_assign(k, *r);
  });
  // Every key seen is in rects_ by now, so with distinct keys equal sizes mean that no hero has
  // gone and the sweep can be skipped.
  if (rects_.size() != seen.size()) {
    const std::unordered_set<std::uint64_t> vistos(seen.begin(), seen.end());
    std::erase_if(rects_, [&](const auto& e) { return !vistos.contains(e.first); });
    std::erase_if(transitions_, [&](const auto& e) { return !vistos.contains(e.first); });
  }
  return moving;
}

}  // namespace quorbel_compositor::hero
