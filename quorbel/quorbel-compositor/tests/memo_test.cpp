#include "quorbel_compositor/render/memo.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "lista.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/retenido.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::memo;
namespace testing = quorbel_compositor::testing;

using layout::Dimension;

// A fixed-size box.
ViewNode caja(float w, float h) {
  ViewNode n;
  n.style_mut().size = {Dimension::length(w), Dimension::length(h)};
  n.style_mut().flex_shrink = 0;
  return n;
}

// The builder's subtree: a 20×10 box holding a 5×5 box, then a 30×10 box.
ViewNode contenido(int& llamadas) {
  ++llamadas;
  ViewNode raiz;
  raiz.style_mut().flex_direction = layout::FlexDirection::Column;
  ViewNode a = caja(20, 10);
  a.corner_radius = 1;
  a.children.push_back(caja(5, 5));
  raiz.children.push_back(std::move(a));
  raiz.children.push_back(caja(30, 10));
  return raiz;
}

ViewNode memo_nodo(std::uint64_t key, std::uint64_t hash, float w, float h, std::shared_ptr<int> llamadas) {
  ViewNode n = caja(w, h);
  n.rare_mut().memo = MemoNode{key, hash, NodeBuilder([llamadas] { return contenido(*llamadas); })};
  return n;
}

struct Cuadro {
  quorbel_layout::LayoutTree tree;
  Mounted mounted;
  quorbel_layout::ComputedLayout layout;
  std::vector<MemoBuilder> builders;
};

// Root column: a 10-high spacer of `arriba`, the memo, then a trailing box.
void cuadro(Cuadro& c, MemoRegistry& registry, float arriba, ViewNode memo, bool con_memo = true) {
  ViewNode raiz = caja(400, 300);
  raiz.style_mut().flex_direction = layout::FlexDirection::Column;
  raiz.children.push_back(caja(50, arriba));
  raiz.children.push_back(std::move(memo));
  raiz.children.push_back(caja(7, 7));
  c.builders.clear();
  take_memo_builders(raiz, c.builders);
  c.tree.clear();
  c.mounted = montaje::mount(c.tree, std::move(raiz));
  c.layout = *c.tree.compute(c.mounted.root, 400, 300);
  // The frame splices only when it took builders.
  if (con_memo && !c.builders.empty())
    splice_memos(c.mounted, c.layout, c.builders, registry, testing::tipografo());
}

TEST(Memo, SplicesTheSubtreeAfterItsPlaceholderWithIdsCountingDown) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  Cuadro c;
  cuadro(c, registry, 10, memo_nodo(7, 1, 100, 40, llamadas));
  EXPECT_EQ(*llamadas, 1);
  const auto& n = c.mounted.nodes;
  // root, spacer, placeholder, [column, box 20, box 5, box 30], trailing.
  ASSERT_EQ(n.size(), 8u);
  const std::size_t ends[] = {8, 2, 7, 7, 6, 6, 7, 8};
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i].subtree_end, ends[i]) << i;
  EXPECT_EQ(n[2].memo_key, 7u);
  EXPECT_EQ(n[4].corner_radius, 1.0);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(n[3 + k].layout_id.value, 0xffffffffffffffffull - k);
  // Laid out inside the placeholder at (0, 10).
  EXPECT_EQ(c.layout.get(n[2].layout_id), (quorbel_layout::Rect{0, 10, 100, 40}));
  EXPECT_EQ(c.layout.get(n[4].layout_id), (quorbel_layout::Rect{0, 10, 20, 10}));
  EXPECT_EQ(c.layout.get(n[6].layout_id), (quorbel_layout::Rect{0, 20, 30, 10}));
  // The builder was taken out of the tree: a second collection finds nothing.
  EXPECT_EQ(c.builders.size(), 1u);
}

TEST(Memo, MemoisedChildrenTakeThePlaceholdersPlaceAsIfBuiltInline) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  Cuadro memoised, inline_built;
  ViewNode placeholder = caja(100, 40);
  placeholder.style_mut().flex_direction = layout::FlexDirection::Column;
  placeholder.rare_mut().memo =
      MemoNode{7, 1, NodeBuilder([llamadas] { return contenido(*llamadas); }), MemoContent::Children};
  cuadro(memoised, registry, 10, std::move(placeholder));
  ViewNode column = caja(100, 40);
  column.style_mut().flex_direction = layout::FlexDirection::Column;
  int ignored = 0;
  column.children = contenido(ignored).children;
  cuadro(inline_built, registry, 10, std::move(column), false);
  // No node of the built root: the placeholder holds its children directly.
  const auto& m = memoised.mounted.nodes;
  const auto& n = inline_built.mounted.nodes;
  ASSERT_EQ(m.size(), n.size());
  for (std::size_t i = 0; i < n.size(); ++i) {
    EXPECT_EQ(m[i].subtree_end, n[i].subtree_end) << i;
    EXPECT_EQ(m[i].corner_radius, n[i].corner_radius) << i;
    EXPECT_EQ(memoised.layout.get(m[i].layout_id), inline_built.layout.get(n[i].layout_id)) << i;
  }
  EXPECT_EQ(*llamadas, 1);
}

TEST(Memo, AMovedPlaceholderHitsAndAResizedOneRebuilds) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  Cuadro c;
  cuadro(c, registry, 10, memo_nodo(7, 1, 100, 40, llamadas));
  cuadro(c, registry, 25, memo_nodo(7, 1, 100, 40, llamadas));
  EXPECT_EQ(*llamadas, 1);
  EXPECT_EQ(c.layout.get(c.mounted.nodes[4].layout_id), (quorbel_layout::Rect{0, 25, 20, 10}));
  cuadro(c, registry, 25, memo_nodo(7, 1, 100, 41, llamadas));
  EXPECT_EQ(*llamadas, 2);
  EXPECT_EQ(registry.entries().at(7).size, (std::array<float, 2>{100, 41}));
  cuadro(c, registry, 25, memo_nodo(7, 2, 100, 41, llamadas));
  EXPECT_EQ(*llamadas, 3);
}

TEST(Memo, EntriesLiveWhileTheirKeyIsHandedIn) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  Cuadro c;
  cuadro(c, registry, 10, memo_nodo(7, 1, 100, 40, llamadas));
  // A frame without memo builders leaves the registry alone.
  cuadro(c, registry, 10, caja(100, 40));
  EXPECT_TRUE(c.builders.empty());
  EXPECT_EQ(registry.entries().size(), 1u);
  // A key handed in whose placeholder is missing keeps its entry.
  Cuadro perdido;
  cuadro(perdido, registry, 10, caja(100, 40), false);
  std::vector<MemoBuilder> solo{
      MemoBuilder{NodeBuilder([llamadas] { return contenido(*llamadas); }), 7, 1, {}}};
  splice_memos(perdido.mounted, perdido.layout, solo, registry, testing::tipografo());
  EXPECT_EQ(registry.entries().count(7), 1u);
  EXPECT_EQ(perdido.mounted.nodes.size(), 4u);
  // Another key's frame drops it.
  cuadro(c, registry, 10, memo_nodo(8, 1, 100, 40, llamadas));
  EXPECT_EQ(registry.entries().count(7), 0u);
  EXPECT_EQ(registry.entries().count(8), 1u);
}

TEST(Memo, TwoMemosInOneFrameNeverShareAnId) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  ViewNode raiz = caja(400, 300);
  raiz.children.push_back(memo_nodo(1, 1, 100, 40, llamadas));
  ViewNode hoja = caja(10, 10);
  hoja.rare_mut().memo = MemoNode{2, 1, NodeBuilder([] { return caja(3, 3); })};
  raiz.children.push_back(std::move(hoja));
  std::vector<MemoBuilder> builders;
  take_memo_builders(raiz, builders);
  ASSERT_EQ(builders.size(), 2u);
  EXPECT_EQ(builders[0].key, 1u);
  quorbel_layout::LayoutTree tree;
  Mounted m = montaje::mount(tree, std::move(raiz));
  auto l = *tree.compute(m.root, 400, 300);
  splice_memos(m, l, builders, registry, testing::tipografo());
  // root, placeholder 1 + 4, placeholder 2 + the single node its builder made.
  ASSERT_EQ(m.nodes.size(), 8u);
  EXPECT_EQ(m.nodes[6].memo_key, 2u);
  EXPECT_EQ(m.nodes[7].layout_id.value, 0xffffffffffffffffull - 4);
  EXPECT_EQ(m.nodes[6].subtree_end, 8u);
  EXPECT_EQ(registry.entries().at(2).nodes.size(), 2u);
}

// The window's frames: `antes` spacers of height `arriba`, the memo of `hash`, then
// `despues` trailing boxes and, with `dos`, a second memo and one more box.
struct Paso {
  int antes;
  float arriba;
  int despues;
  std::uint64_t hash;
  bool dos;
  bool animado;  // the builder's first box carries a keyed animation
  bool en_su_lugar;
};

ViewNode vista_de(const Paso& p, std::shared_ptr<int> llamadas) {
  ViewNode raiz = caja(400, 300);
  raiz.style_mut().flex_direction = layout::FlexDirection::Column;
  for (int i = 0; i < p.antes; ++i) raiz.children.push_back(caja(50, p.arriba));
  ViewNode memo = caja(100, 40);
  const bool animado = p.animado;
  memo.rare_mut().memo = MemoNode{7, p.hash, NodeBuilder([llamadas, animado] {
                                    ViewNode n = contenido(*llamadas);
                                    if (animado) {
                                      AnimSpec a;
                                      a.key = 3;
                                      n.children[0].rare_mut().anim = a;
                                    }
                                    return n;
                                  })};
  raiz.children.push_back(std::move(memo));
  for (int i = 0; i < p.despues; ++i) {
    ViewNode b = caja(7, 7);
    b.corner_radius = 10 + i;
    raiz.children.push_back(std::move(b));
  }
  if (p.dos) {
    ViewNode hoja = caja(10, 10);
    hoja.rare_mut().memo = MemoNode{9, 1, NodeBuilder([] { return caja(3, 3); })};
    raiz.children.push_back(std::move(hoja));
    raiz.children.push_back(caja(8, 8));
  }
  return raiz;
}

TEST(Memo, TheWindowsFramesKeepUnchangedSubtreesInPlaceAndEqualACopiedSplice) {
  const Paso pasos[] = {
      {1, 10, 1, 1, false, false, false},  // first frame: copied
      {1, 10, 1, 1, false, false, true},   // unchanged
      {1, 25, 1, 1, false, false, true},   // the placeholder moved on screen
      {1, 25, 3, 1, false, false, true},   // more nodes after it
      {1, 25, 0, 1, false, false, true},   // fewer
      {2, 25, 0, 1, false, false, false},  // a node more before it: copied
      {2, 25, 0, 1, false, false, true},
      {2, 25, 0, 2, false, false, false},  // rebuilt
      {2, 25, 0, 2, false, false, true},
      {2, 25, 1, 2, true, false, false},  // a second memo
      {2, 25, 2, 2, true, false, false},  // between the two, a node more: copied
      {2, 25, 2, 2, true, false, true},
      {2, 25, 2, 3, false, true, false},  // animated nodes are written by the frame
      {2, 25, 2, 3, false, true, false},
  };
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  quorbel_layout::LayoutTree tree;
  Mounted mounted;
  KeptRows kept;
  for (std::size_t k = 0; k < std::size(pasos); ++k) {
    const Paso& p = pasos[k];
    ViewNode view = vista_de(p, llamadas);
    std::vector<MemoBuilder> builders;
    take_memo_builders(view, builders);
    RowLoan loan = lend_kept_rows(registry, std::move(kept), mounted);
    tree.clear();
    mounted = retenido::mount_incremental_reciclando(tree, std::move(view), std::nullopt, std::move(mounted))
                  .mounted;
    auto laid = *tree.compute(mounted.root, 400, 300);
    kept = splice_frame_memos(mounted, laid, builders, registry, testing::tipografo(), std::move(loan));

    MemoRegistry fresh;
    Cuadro ref;
    ViewNode again = vista_de(p, llamadas);
    ref.builders.clear();
    take_memo_builders(again, ref.builders);
    ref.mounted = montaje::mount(ref.tree, std::move(again));
    ref.layout = *ref.tree.compute(ref.mounted.root, 400, 300);
    splice_memos(ref.mounted, ref.layout, ref.builders, fresh, testing::tipografo());

    const auto& m = mounted.nodes;
    const auto& n = ref.mounted.nodes;
    ASSERT_EQ(m.size(), n.size()) << k;
    for (std::size_t i = 0; i < n.size(); ++i) {
      EXPECT_EQ(m[i].subtree_end, n[i].subtree_end) << k << " " << i;
      EXPECT_EQ(m[i].memo_key, n[i].memo_key) << k << " " << i;
      EXPECT_EQ(m[i].corner_radius, n[i].corner_radius) << k << " " << i;
      EXPECT_EQ(m[i].anim.has_value(), n[i].anim.has_value()) << k << " " << i;
      EXPECT_EQ(laid.get(m[i].layout_id), ref.layout.get(n[i].layout_id)) << k << " " << i;
    }
    // The subtree after the first placeholder is last frame's own nodes, marked
    // below, or a fresh copy.
    MountedNode& fila = mounted.nodes[static_cast<std::size_t>(p.antes) + 2];
    EXPECT_EQ(fila.rare_fields().tooltip.has_value(), p.en_su_lugar) << k;
    fila.rare_mut().tooltip = "marca";
  }
}

TEST(Memo, ATreeSplicedElsewhereIsNotKept) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  const Paso p{1, 10, 1, 1, false, false, false};
  KeptRows kept;
  auto frame = [&](Mounted last) {
    ViewNode view = vista_de(p, llamadas);
    std::vector<MemoBuilder> builders;
    take_memo_builders(view, builders);
    RowLoan loan = lend_kept_rows(registry, std::move(kept), last);
    quorbel_layout::LayoutTree tree;
    Mounted m =
        retenido::mount_incremental_reciclando(tree, std::move(view), std::nullopt, std::move(last)).mounted;
    auto laid = *tree.compute(m.root, 400, 300);
    kept = splice_frame_memos(m, laid, builders, registry, testing::tipografo(), std::move(loan));
    return m;
  };
  // Last frame's own nodes keep the mark; copies from the registry do not.
  auto marcar = [](Mounted& m) { m.nodes[3].rare_mut().tooltip = "marca"; };
  auto marcado = [](const Mounted& m) { return m.nodes[3].rare_fields().tooltip.has_value(); };
  Mounted first = frame({});
  marcar(first);
  // A copy holds the same nodes in other storage.
  Mounted copia = first;
  Mounted second = frame(std::move(copia));
  EXPECT_FALSE(marcado(second));
  marcar(second);
  // A tree spliced between frames makes the next frame copy.
  Cuadro entre;
  cuadro(entre, registry, 10, memo_nodo(7, 1, 100, 40, llamadas));
  Mounted third = frame(std::move(second));
  EXPECT_FALSE(marcado(third));
  marcar(third);
  Mounted fourth = frame(std::move(third));
  EXPECT_TRUE(marcado(fourth));
  EXPECT_EQ(fourth.nodes[2].subtree_end, 7u);
}

// The loan trusts a tree's storage generation: every mount and splice makes a new
// one, a move carries it, and a copy or a tree moved from holds none.
TEST(Memo, EveryMountAndSpliceMakesANewGenerationOfStorage) {
  auto llamadas = std::make_shared<int>(0);
  MemoRegistry registry;
  Cuadro c;
  cuadro(c, registry, 10, memo_nodo(7, 1, 100, 40, llamadas), false);
  const std::uint64_t mounted = c.mounted.generation.value();
  EXPECT_NE(mounted, 0u);
  splice_memos(c.mounted, c.layout, c.builders, registry, testing::tipografo());
  const std::uint64_t spliced = c.mounted.generation.value();
  EXPECT_NE(spliced, mounted);
  EXPECT_EQ(Mounted(c.mounted).generation.value(), 0u);
  Mounted moved = std::move(c.mounted);
  EXPECT_EQ(moved.generation.value(), spliced);
  EXPECT_EQ(c.mounted.generation.value(), 0u);
  quorbel_layout::LayoutTree tree;
  const Mounted again =
      retenido::mount_incremental_reciclando(tree, caja(5, 5), std::nullopt, std::move(moved)).mounted;
  EXPECT_NE(again.generation.value(), spliced);
  EXPECT_NE(again.generation.value(), 0u);
}

}  // namespace
