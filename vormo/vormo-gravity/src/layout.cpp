// The field's geometry: force-directed layout, anchoring a new note, clusters.

#include <algorithm>
#include <cmath>
#include <map>

#include "vormo_gravity/semantic_field.hpp"

namespace vormo_gravity {

namespace {
constexpr float TWO_PI = 6.2831855f;
constexpr float GOLDEN_ANGLE = 2.3999631f;
constexpr float MIN_DISTANCE = 0.001f;
constexpr float CLEARANCE = 30.0f;
// Bounds the work in anchor_new when crowded placements keep pushing the point back and forth.
constexpr int CLEARANCE_PASSES = 12;

// Walks up to the root, then walks again to point each node passed straight at it, which shortens
// later lookups. With parents 0→1→2, find_root(0) returns 2 and leaves 0→2. A root is its own
// parent; without that the first loop would not end.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  std::size_t root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) {
    const std::size_t next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}
}  // namespace

std::vector<NotePlacement> SemanticField::gravity_layout(const Params& params) const {
  if (!index_ || index_->empty()) return {};
  const std::size_t n = ids_.size();
  if (n == 1) return {NotePlacement{ids_[0], 0.0f, 0.0f}};

  std::vector<float> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Spaces the notes evenly by their place in ids_, so the start, and with it the whole layout,
    // is deterministic. Four notes start at 0, 90, 180 and 270 degrees.
    const float theta = (static_cast<float>(i) * TWO_PI) / static_cast<float>(n);
    x[i] = params.radius * std::cos(theta);
    y[i] = params.radius * std::sin(theta);
  }

  // Similarities in [0, 1]; negative and NaN cosines do not pull.
  std::vector<float> sim(n * n, 0.0f);
  // Score rows follow the index's key order, which can differ from ids_, so column j has to be
  // read through slot[j].
  const std::vector<std::size_t> slot = slots_of_ids();
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<float> row = scores_against(ids_[i]);
    for (std::size_t j = i + 1; j < n; ++j) {
      const float s = row[slot[j]];
      sim[i * n + j] = sim[j * n + i] = s > 0.0f ? s : 0.0f;
    }
  }

  std::vector<float> fx(n), fy(n);
  for (std::size_t it = 0; it < params.iterations; ++it) {
    std::fill(fx.begin(), fx.end(), 0.0f);
    std::fill(fy.begin(), fy.end(), 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const float dx = x[j] - x[i];
        const float dy = y[j] - y[i];
        float d = std::sqrt(dx * dx + dy * dy);
        if (!(d >= MIN_DISTANCE)) d = MIN_DISTANCE;  // also for NaN: coincident notes never divide by 0
        const float ux = dx / d;
        const float uy = dy / d;
        // Positive f pulls i and j together, negative f pushes them apart. With similarity 0.5,
        // attraction 1, repulsion 100 and d = 10, f = 5 − 1 = 4. For notes on exactly the same
        // point ux and uy are 0, so this pair adds no force.
        const float f = (sim[i * n + j] * params.attraction) * d - params.repulsion / (d * d);
        fx[i] += f * ux;
        fy[i] += f * uy;
        fx[j] -= f * ux;
        fy[j] -= f * uy;
      }
    }
    // Positions move only after all pairs are summed, so each force of an iteration sees the same
    // coordinates whatever the pair order.
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += fx[i] * params.step;
      y[i] += fy[i] * params.step;
    }
  }

  std::vector<NotePlacement> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({ids_[i], x[i], y[i]});
  return out;
}

Position SemanticField::anchor_new(std::uint64_t id, std::span<const NotePlacement> placements) const {
  std::vector<std::pair<const NotePlacement*, float>> others;
  for (const NotePlacement& p : placements) {
    if (p.id == id) continue;
    const float w = affinity(id, p.id).value_or(0.0f);
    others.emplace_back(&p, w > 0.0f ? w : 0.0f);
  }
  if (others.empty()) return {};

  // The direction depends on the id alone, so repeated calls agree. It serves both the spiral and
  // the push away from a placement at the same point.
  const float theta = static_cast<float>(id) * GOLDEN_ANGLE;
  const float dir_x = std::cos(theta);
  const float dir_y = std::sin(theta);

  float total = 0.0f, sx = 0.0f, sy = 0.0f;
  for (const auto& [p, w] : others) {
    total += w;
    sx += w * p->x;
    sy += w * p->y;
  }
  Position at;
  // A total near 0 would make the mean meaningless or divide by zero, so the spiral takes over.
  // For id 4 its radius is 2 · 14 + 180 = 208.
  if (total > 0.001f) {
    at = {sx / total, sy / total};
  } else {
    const float r = std::sqrt(static_cast<float>(id)) * 14.0f + 180.0f;
    at = {r * dir_x, r * dir_y};
  }

  // A push away from one placement can bring the point close to another, so the passes repeat
  // until one moves nothing or the limit is reached. At distance 10 the push is 20, which leaves
  // exactly 30.
  for (int pass = 0; pass < CLEARANCE_PASSES; ++pass) {
    bool moved = false;
    for (const auto& [p, w] : others) {
      const float dx = at.x - p->x;
      const float dy = at.y - p->y;
      const float m = std::sqrt(dx * dx + dy * dy);
      if (!(m < CLEARANCE)) continue;
      const float push = CLEARANCE - m;
      if (m > 0.001f) {
        at.x += dx / m * push;
        at.y += dy / m * push;
      } else {
        at.x += dir_x * push;
        at.y += dir_y * push;
      }
      moved = true;
    }
    if (!moved) break;
  }
  return at;
}

std::vector<std::vector<std::uint64_t>> SemanticField::clusters(float threshold) const {
  if (!index_ || index_->empty()) return {};
  const std::size_t n = ids_.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;

  const std::vector<std::size_t> slot = slots_of_ids();
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<float> row = scores_against(ids_[i]);
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!(row[slot[j]] >= threshold)) continue;  // a NaN never links
      // Both roots are looked up again for each link, since an earlier link in this row may have
      // put i under another root.
      const std::size_t ri = find_root(parent, i);
      const std::size_t rj = find_root(parent, j);
      if (ri != rj) parent[ri] = rj;
    }
  }

  // Roots are arbitrary positions in ids_, so the map's order means nothing to callers. Sorting
  // the members first makes front() the smallest id, which the sort of the groups relies on.
  std::map<std::size_t, std::vector<std::uint64_t>> by_root;
  for (std::size_t i = 0; i < n; ++i) by_root[find_root(parent, i)].push_back(ids_[i]);
  std::vector<std::vector<std::uint64_t>> groups;
  groups.reserve(by_root.size());
  for (auto& [root, members] : by_root) {
    std::sort(members.begin(), members.end());
    groups.push_back(std::move(members));
  }
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return groups;
}

}  // namespace vormo_gravity
