/*
 * Finds subtrees whose painted content stays the same frame after frame and suggests them as
 * repaint boundaries, with a one-line description of each. `observar` is meant to run once per
 * frame: it hashes each candidate range, compares the hash with the one stored for the same range
 * by the previous call, and counts how long it has held. That history lives in two maps which swap
 * roles at the end of a call, so a range that is not a candidate in one frame starts again from 1.
 * Outer subtrees are seen first, and a suggested one hides what it contains.
 */
#include "quorbel_compositor/sugerencia.hpp"

#include <fmt/format.h>

#include <cmath>

#include "quorbel_compositor/render/cache.hpp"

namespace quorbel_compositor {
namespace {

// The first `n` Unicode scalar values of UTF-8 `s`.
std::string_view first_scalars(std::string_view s, std::size_t n) {
  // Cuts only where a new scalar value begins, so no multibyte character is split. With "éa" and
  // `n` = 1 the second lead byte is at index 2, and the two bytes of "é" are returned.
  std::size_t counted = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) {  // a lead byte starts a new scalar value
      if (counted == n) return s.substr(0, i);
      ++counted;
    }
  }
  return s;
}

}  // namespace

std::string describir(const SugerenciaBoundary& s) {
  // nearbyint rounds half to even in the default rounding mode.
  std::string line = fmt::format("  nodo {} · {} nodos · ({:.0f},{:.0f} {:.0f}×{:.0f}) · {} cuadros quieto",
                                 s.start, s.count, std::nearbyint(s.rect[0]), std::nearbyint(s.rect[1]),
                                 std::nearbyint(s.rect[2]), std::nearbyint(s.rect[3]), s.stable_frames);
  if (s.label) {
    line += " «";
    line += first_scalars(*s.label, 28);
    line += "»";
  }
  return line;
}

DetectorBoundaries DetectorBoundaries::con(std::size_t min_nodes, std::uint32_t min_frames) {
  DetectorBoundaries d;
  d.min_nodes_ = min_nodes;
  d.min_frames_ = min_frames;
  return d;
}

void DetectorBoundaries::clear() {
  previous_.clear();
  current_.clear();
}

std::vector<SugerenciaBoundary> DetectorBoundaries::observar(std::span<const MountedNode> nodes,
                                                             const quorbel_layout::ComputedLayout& layout,
                                                             std::optional<std::size_t> hovered,
                                                             std::optional<std::size_t> drop) {
  namespace cache = render::cache;
  std::vector<SugerenciaBoundary> out;
  current_.clear();
  context_.clear();
  claimed_.clear();
  // Both stacks hold the ends of enclosing subtrees. Nodes come in pre-order, so the innermost end
  // is at the back, and an end at or before `i` no longer encloses node `i`.
  auto pop = [](std::vector<std::size_t>& ends, std::size_t i) {
    while (!ends.empty() && ends.back() <= i) ends.pop_back();
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    // At least one node long, so `e - i` cannot wrap around when `subtree_end` is not past `i`.
    const std::size_t e = std::max(n.subtree_end, i + 1);
    pop(context_, i);
    const bool blocked = !context_.empty();
    pop(claimed_, i);
    const bool claimed = !claimed_.empty();
    if (claimed || n.repaint_boundary) {
      // Boundaries, their contents and what lies inside a suggestion are never suggested.
      if (n.repaint_boundary) claimed_.push_back(e);
    } else if (!blocked && e - i >= min_nodes_ && cache::boundary_cacheable(nodes, i, e, hovered, drop)) {
      const auto r = layout.get(n.layout_id);
      const float ox = r ? r->x : 0.0f, oy = r ? r->y : 0.0f;
      // Hashed relative to the subtree's own origin: moving it as a whole does not reset its
      // count.
      const std::uint64_t h = cache::boundary_hash(nodes, layout, i, e, ox, oy);
      const auto before = previous_.find(Range{i, e});
      // The count includes this frame: a first sight or a changed hash gives 1, a match after 29
      // gives 30.
      const std::uint32_t stable =
          before != previous_.end() && before->second.hash == h ? before->second.stable + 1 : 1;
      current_[Range{i, e}] = History{h, stable};
      if (stable >= min_frames_) {
        SugerenciaBoundary s;
        // The first text in pre-order names the suggestion; a subtree without text has no label.
        for (std::size_t k = i; k < e; ++k) {
          if (nodes[k].text) {
            s.label = nodes[k].text->text;
            break;
          }
        }
        s.start = i;
        s.count = e - i;
        if (r) s.rect = {r->x, r->y, r->w, r->h};
        s.stable_frames = stable;
        out.push_back(std::move(s));
        claimed_.push_back(e);
      }
    }
    // Pushed only after the node itself was judged: a node with a context property may be
    // suggested, its descendants may not.
    if (cache::has_context_property(n)) context_.push_back(e);
  }
  std::swap(previous_, current_);
  return out;
}

}  // namespace quorbel_compositor
