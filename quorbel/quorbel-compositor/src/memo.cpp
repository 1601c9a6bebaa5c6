// Memoised subtrees.

#include "quorbel_compositor/render/memo.hpp"

#include <cmath>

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
    out.push_back(MemoBuilder{std::move(m.builder), m.key, m.hash, n.style, m.content});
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
  root.style = b.style;

  tree.clear();
  Mounted mounted = montaje::mount(tree, std::move(root));
  medicion::TypesetterMeasurer medidor(ts);
  auto calculado = tree.compute_with_measure_reciclando(
      mounted.root, w, h, medicion::MountMeasure(mounted, medidor), std::nullopt);
  if (!calculado) quorbel_hal::aviso::detener("layout memo: " + quorbel_layout::to_string(calculado.error()));
  if (mounted.nodes.empty()) quorbel_hal::aviso::detener("layout memo: subárbol sin nodos");

  MemoEntry e;
  float rx = 0.0f, ry = 0.0f;
  if (auto r = calculado->get(mounted.nodes[0].layout_id)) {
    rx = r->x;
    ry = r->y;
  }
  e.rects.reserve(mounted.nodes.size());
  for (const MountedNode& n : mounted.nodes) {
    if (auto r = calculado->get(n.layout_id)) {
      e.rects.push_back({r->x - rx, r->y - ry, r->w, r->h});
    } else {
      e.rects.push_back({-rx, -ry, 0.0f, 0.0f});
    }
  }
  e.layout = std::move(tree);
  e.nodes = std::move(mounted.nodes);
  e.hash = b.hash;
  e.size = {w, h};
  return e;
}

}  // namespace

void splice_memos(Mounted& mounted, quorbel_layout::ComputedLayout& layout,
                  std::span<const MemoBuilder> builders, MemoRegistry& registry,
                  quorbel_text::Typesetter& ts) {
  auto& entries = registry.entries_;
  registry.seen_.clear();
  std::uint64_t next_id = PRIMER_ID_EMPALMADO;
  std::vector<MountedNode>& nodes = mounted.nodes;
  for (const MemoBuilder& b : builders) {
    registry.seen_.insert(b.key);
    const std::optional<std::size_t> encontrado = placeholder(nodes, b.key);
    if (!encontrado) continue;
    const std::size_t p = *encontrado;
    const std::optional<quorbel_layout::Rect> r = layout.get(nodes[p].layout_id);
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
    }
    if (it == entries.end()) quorbel_hal::aviso::detener("insertado o reusado");
    const MemoEntry& e = it->second;
    if (e.nodes.size() < 2) continue;

    const std::size_t c = e.nodes.size() - 1;
    for (MountedNode& n : nodes) {
      if (n.subtree_end > p) n.subtree_end += c;
    }
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(p + 1), e.nodes.begin() + 1, e.nodes.end());
    for (std::size_t k = 1; k <= c; ++k) {
      MountedNode& copia = nodes[p + k];
      copia.subtree_end = e.nodes[k].subtree_end + p;
      copia.layout_id = layout::NodeId{next_id--};
      const auto& q = e.rects[k];
      layout.insert(copia.layout_id, quorbel_layout::Rect{q[0] + r->x, q[1] + r->y, q[2], q[3]});
    }
  }
  std::erase_if(entries, [&](const auto& e) { return !registry.seen_.contains(e.first); });
}

}  // namespace quorbel_compositor::render::memo
