// Memoised subtrees.

#include "quorbel_compositor/render/memo.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_compositor::render::memo {

void take_memo_builders(ViewNode& view, std::vector<MemoBuilder>& out) {
  ViewWalk walk;
  walk_view(view, walk);
  take_memo_builders(view, walk, out);
}

void take_memo_builders(ViewNode& view, const ViewWalk& walk, std::vector<MemoBuilder>& out) {
  walk.for_each_rare(view, [&](ViewNode& n) {
    if (!n.rare->memo || !n.rare->memo->builder) return;
    MemoNode& m = *n.rare->memo;
    out.push_back(MemoBuilder{std::move(m.builder), m.key, m.hash, n.style_or_default(), m.content});
    m.builder = NodeBuilder();
  });
}

namespace {

// The placeholder of `key`: the first node carrying it.
std::optional<std::size_t> placeholder(const std::vector<MountedNode>& nodes, std::uint64_t key) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].memo_key == key) return i;
  }
  return std::nullopt;
}

// Builds, mounts and lays out the builder's subtree at (w, h), reusing `tree`.
MemoEntry build(const MemoBuilder& b, quorbel_layout::LayoutTree tree, float w, float h,
                quorbel_text::Typesetter& ts) {
  ViewNode root;
  if (b.content == MemoContent::Children) {
    // Only the built root's children are spliced; it is laid out as the placeholder.
    root.children = std::move(b.builder().children);
  } else {
    root.children.push_back(b.builder());
  }
  root.style = shared_style(b.style);

  tree.clear();
  Mounted mounted = montaje::mount(tree, std::move(root));
  medicion::TypesetterMeasurer measurer(ts);
  auto computed = tree.compute_with_measure_reciclando(
      mounted.root, w, h, medicion::MountMeasure(mounted, measurer), std::nullopt);
  if (!computed) quorbel_hal::aviso::detener("layout memo: " + quorbel_layout::to_string(computed.error()));
  if (mounted.nodes.empty()) quorbel_hal::aviso::detener("layout memo: subárbol sin nodos");

  MemoEntry e;
  float rx = 0.0f, ry = 0.0f;
  if (auto r = computed->get(mounted.nodes[0].layout_id)) {
    rx = r->x;
    ry = r->y;
  }
  e.rects.reserve(mounted.nodes.size());
  for (const MountedNode& n : mounted.nodes) {
    if (auto r = computed->get(n.layout_id)) {
      e.rects.push_back({r->x - rx, r->y - ry, r->w, r->h});
    } else {
      e.rects.push_back({-rx, -ry, 0.0f, 0.0f});
    }
  }
  append_marked(mounted.nodes, 1, mounted.nodes.size(), e.marked);
  // The keyed animations and heroes write into the frame's nodes.
  e.frame_fixed = std::none_of(mounted.nodes.begin(), mounted.nodes.end(),
                               [](const MountedNode& n) { return n.anim || n.rare_fields().hero; });
  e.layout = std::move(tree);
  e.nodes = std::move(mounted.nodes);
  e.hash = b.hash;
  e.size = {w, h};
  return e;
}

// One builder's subtree in this tree: its placeholder, the rectangle laid out for
// the placeholder and the entry that fills it.
struct MemoPlan {
  std::uint64_t key = 0;
  std::size_t placeholder = 0;  // in the tree as mounted, before any splice
  quorbel_layout::Rect rect;
  const MemoEntry* entry = nullptr;
  std::size_t count() const { return entry->nodes.size() - 1; }
};

// Finds every builder's placeholder and brings its entry up to date, building it
// when missing, of another hash or laid out for another size. Builders without a
// placeholder, and subtrees of the root alone, have no plan.
std::vector<MemoPlan> plan_memos(const Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
                                 std::span<const MemoBuilder> builders,
                                 std::unordered_map<std::uint64_t, MemoEntry>& entries,
                                 std::unordered_set<std::uint64_t>& seen, std::uint64_t& builds,
                                 quorbel_text::Typesetter& ts) {
  std::vector<MemoPlan> plans;
  seen.clear();
  for (const MemoBuilder& b : builders) {
    seen.insert(b.key);
    const std::optional<std::size_t> found = placeholder(mounted.nodes, b.key);
    if (!found) continue;
    const std::optional<quorbel_layout::Rect> r = layout.get(mounted.nodes[*found].layout_id);
    if (!r) continue;

    auto it = entries.find(b.key);
    // Exact comparisons: any change of size lays the subtree out again, and NaN never matches.
    const bool hit = it != entries.end() && it->second.hash == b.hash && it->second.size[0] == r->w &&
                     it->second.size[1] == r->h;
    if (!hit) {
      quorbel_layout::LayoutTree tree;
      if (it != entries.end()) {
        tree = std::move(it->second.layout);
        entries.erase(it);
      }
      it = entries.emplace(b.key, build(b, std::move(tree), r->w, r->h, ts)).first;
      it->second.build = ++builds;
    }
    if (it == entries.end()) quorbel_hal::aviso::detener("insertado o reusado");
    if (it->second.nodes.size() < 2) continue;
    plans.push_back(MemoPlan{b.key, *found, *r, &it->second});
  }
  return plans;
}

// Where a mounted index lands once the plans' subtrees follow their placeholders.
std::size_t after_splices(std::span<const MemoPlan> plans, std::size_t i) {
  std::size_t out = i;
  for (const MemoPlan& p : plans) {
    if (p.placeholder < i) out += p.count();
  }
  return out;
}

// Copies each plan's subtree in after its placeholder.
void copy_subtrees(std::vector<MountedNode>& nodes, std::span<const MemoPlan> plans) {
  std::vector<const MemoPlan*> done;
  for (const MemoPlan& plan : plans) {
    std::size_t p = plan.placeholder;
    for (const MemoPlan* d : done) {
      if (d->placeholder < plan.placeholder) p += d->count();
    }
    const MemoEntry& e = *plan.entry;
    const std::size_t c = plan.count();
    for (MountedNode& n : nodes) {
      if (n.subtree_end > p) n.subtree_end += c;
    }
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(p + 1), e.nodes.begin() + 1, e.nodes.end());
    for (std::size_t k = 1; k <= c; ++k) nodes[p + k].subtree_end = e.nodes[k].subtree_end + p;
    done.push_back(&plan);
  }
}

// The ids of the spliced nodes: given to them, or already theirs (kept in place).
enum class SplicedIds : std::uint8_t { Give, AlreadyGiven };

// Gives the spliced nodes their ids, counting down in plan order, and their rectangles.
// Entered apart from the layout's own, so that the next frame's layout keeps the map
// and writes only what moved; entering the rows again each frame is what keeps them
// at hand for painting, which looks each one up next.
void place_subtrees(std::vector<MountedNode>& nodes, quorbel_layout::ComputedLayout& layout,
                    std::span<const MemoPlan> plans, SplicedIds ids) {
  std::uint64_t next_id = FIRST_SPLICED_ID;
  for (const MemoPlan& plan : plans) {
    const std::size_t first = after_splices(plans, plan.placeholder) + 1;
    const MemoEntry& e = *plan.entry;
    const quorbel_layout::Rect& r = plan.rect;
    for (std::size_t k = 1; k < e.nodes.size(); ++k) {
      const layout::NodeId id{next_id--};
      if (ids == SplicedIds::Give) nodes[first + k - 1].layout_id = id;
      const auto& q = e.rects[k];
      layout.insert_apart(id, quorbel_layout::Rect{q[0] + r.x, q[1] + r.y, q[2], q[3]});
    }
  }
}

// True when the kept tree holds every plan's subtree, built as now, where this tree
// puts it.
bool kept_in_place(const std::vector<KeptSubtree>& kept, std::span<const MemoPlan> plans) {
  if (kept.size() != plans.size()) return false;
  for (std::size_t j = 0; j < plans.size(); ++j) {
    const MemoPlan& p = plans[j];
    const KeptSubtree& k = kept[j];
    if (j > 0 && plans[j - 1].placeholder >= p.placeholder) return false;
    if (k.key != p.key || k.build != p.entry->build || !p.entry->frame_fixed || k.count != p.count() ||
        k.first != after_splices(plans, p.placeholder) + 1) {
      return false;
    }
  }
  return true;
}

// Moves this tree's nodes into the kept storage around its subtrees; the tree's own
// storage is returned, emptied of its nodes.
std::vector<MountedNode> move_around_kept(std::vector<MountedNode>& nodes, std::vector<MountedNode>& kept,
                                          std::span<const MemoPlan> plans) {
  std::size_t total = nodes.size();
  for (const MemoPlan& p : plans) total += p.count();
  // Nodes past the last subtree may have come or gone.
  if (kept.size() > total) {
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(total), kept.end());
  } else {
    kept.resize(total);
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    MountedNode& target = kept[after_splices(plans, i)];
    target = std::move(nodes[i]);
    target.subtree_end = after_splices(plans, target.subtree_end);
  }
  std::swap(nodes, kept);
  return std::exchange(kept, {});
}

// The marked list of the spliced tree: its own nodes looked at, each subtree's marked
// nodes placed where the subtree landed.
void marked_after_splices(Mounted& mounted, std::span<const MemoPlan> plans) {
  std::vector<std::pair<std::size_t, const MemoPlan*>> landed;
  landed.reserve(plans.size());
  for (const MemoPlan& p : plans) landed.emplace_back(after_splices(plans, p.placeholder) + 1, &p);
  std::sort(landed.begin(), landed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::vector<MountedNode>& nodes = mounted.nodes;
  std::vector<std::size_t> marked = mounted.marked ? std::move(*mounted.marked) : std::vector<std::size_t>{};
  marked.clear();
  std::size_t i = 0;
  for (const auto& [first, plan] : landed) {
    // Two subtrees after one placeholder: look at every node instead.
    if (first < i || first + plan->count() > nodes.size()) {
      mounted.marked.reset();
      list_marked(mounted);
      return;
    }
    append_marked(nodes, i, first, marked);
    for (const std::size_t k : plan->entry->marked) marked.push_back(first + k - 1);
    i = first + plan->count();
  }
  append_marked(nodes, i, nodes.size(), marked);
  mounted.marked = std::move(marked);
}

// Notes where the subtrees of the main frame's tree lie, for its next frame.
void remember_kept(std::vector<KeptSubtree>& kept, std::span<const MemoPlan> plans) {
  kept.clear();
  for (const MemoPlan& p : plans) {
    if (!p.entry->frame_fixed) {
      kept.clear();
      return;
    }
    kept.push_back({p.key, p.entry->build, after_splices(plans, p.placeholder) + 1, p.count()});
  }
}

}  // namespace

void splice_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                  std::span<const MemoBuilder> builders, MemoRegistry& registry,
                  quorbel_text::Typesetter& ts) {
  const std::vector<MemoPlan> plans =
      plan_memos(mounted, layout, builders, registry.entries_, registry.seen_, registry.builds_, ts);
  copy_subtrees(mounted.nodes, plans);
  place_subtrees(mounted.nodes, layout, plans, SplicedIds::Give);
  marked_after_splices(mounted, plans);
  mounted.generation.advance();
  registry.last_spliced_ = mounted.generation.value();
  std::erase_if(registry.entries_, [&](const auto& e) { return !registry.seen_.contains(e.first); });
}

RowLoan lend_kept_rows(const MemoRegistry& registry, KeptRows kept, Mounted& last) {
  const std::vector<MountedNode>& nodes = last.nodes;
  bool valid = !kept.subtrees.empty() && kept.tree != 0 && last.generation.value() == kept.tree &&
               registry.last_spliced_ == kept.tree;
  std::uint64_t id = FIRST_SPLICED_ID;
  for (const KeptSubtree& k : kept.subtrees) {
    if (!valid) break;
    valid = k.first >= 1 && k.count >= 1 && k.first + k.count <= nodes.size() &&
            nodes[k.first - 1].memo_key == k.key && nodes[k.first - 1].subtree_end == k.first + k.count &&
            nodes[k.first].layout_id.value == id &&
            nodes[k.first + k.count - 1].layout_id.value == id - (k.count - 1);
    id -= k.count;
  }
  if (!valid) return {};
  RowLoan loan{std::move(kept.subtrees), std::move(last.nodes)};
  last.nodes = std::move(kept.spare);
  return loan;
}

KeptRows splice_frame_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                            std::span<const MemoBuilder> builders, MemoRegistry& registry,
                            quorbel_text::Typesetter& ts, RowLoan loan) {
  const std::vector<MemoPlan> plans =
      plan_memos(mounted, layout, builders, registry.entries_, registry.seen_, registry.builds_, ts);
  const bool in_place = !loan.empty() && kept_in_place(loan.subtrees, plans);
  KeptRows kept;
  if (in_place) {
    // Its moved-from nodes are written over whole by the next mount.
    kept.spare = move_around_kept(mounted.nodes, loan.nodes, plans);
  } else {
    copy_subtrees(mounted.nodes, plans);
  }
  place_subtrees(mounted.nodes, layout, plans, in_place ? SplicedIds::AlreadyGiven : SplicedIds::Give);
  marked_after_splices(mounted, plans);
  remember_kept(kept.subtrees, plans);
  mounted.generation.advance();
  kept.tree = registry.last_spliced_ = mounted.generation.value();
  std::erase_if(registry.entries_, [&](const auto& e) { return !registry.seen_.contains(e.first); });
  return kept;
}

}  // namespace quorbel_compositor::render::memo
