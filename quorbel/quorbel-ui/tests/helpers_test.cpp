/*
 * Checks how a text selection is painted over mounted nodes, by reading the raw numbers written to
 * the scene's encoding. The helper lista() builds two nodes that share a selection key and lets a
 * test alter the first one's text. Each test then calls paint_selection() and looks at both its
 * return value and what the scene received.
 */
#include "quorbel_ui/eventloop/helpers.hpp"

#include <gtest/gtest.h>

#include "quorbel_text/typesetter.hpp"

namespace {
using namespace quorbel_ui;
using namespace quorbel_ui::eventloop;
using namespace quorbel_ui::eventloop::helpers;

// One typesetter is shared by the tests. It loads no system fonts, so measurements don't depend on
// the machine.
quorbel_text::Typesetter& tipografo() {
  static quorbel_text::Typesetter ts(quorbel_text::SystemFonts::none());
  return ts;
}

struct Lista {
  std::vector<quorbel_compositor::MountedNode> nodes;
  quorbel_layout::ComputedLayout layout;
};

// Two selectable nodes with key 7 (the first one is the one looked at), at (100, 40).
Lista lista(const std::function<void(quorbel_compositor::TextSpec&)>& f) {
  Lista l;
  l.nodes.resize(2);
  for (std::size_t i = 0; i < 2; ++i) {
    auto& n = l.nodes[i];
    n.layout_id = layout::NodeId{i + 1};
    n.subtree_end = i + 1;
    n.selectable = 7;
    quorbel_compositor::TextSpec t;
    t.text = "hola mundo";
    t.size = 20;
    // Only the first node is altered; the second, 100 px lower at y 140, stays plain and
    // selectable.
    if (i == 0) f(t);
    n.text = t;
    l.layout.insert(n.layout_id, quorbel_layout::Rect{100, 40 + 100.0f * i, 300, 30});
  }
  return l;
}

TEST(PintarSeleccion, FillsTheSelectedStretchOverTheFirstNodeWithTheKey) {
  const Lista l = lista([](quorbel_compositor::TextSpec&) {});
  // The range 0 to 4 covers "hola", the first word of the text.
  const TextSelection sel{quorbel_text::Selection({0}, {4}), 7, false};
  scene::Scene s;
  ASSERT_TRUE(paint_selection(s, l.nodes, l.layout, tipografo(), sel));
  const auto& dd = s.encoding().draw_data;
  ASSERT_EQ(dd.size(), 4u);
  // The encoding keeps floats as raw words, so the bits are cast back; the last draw word is the
  // colour's alpha.
  EXPECT_EQ(std::bit_cast<float>(dd[3]), SELECTION_COLOR.a);
  // The rectangle sits at the node's position: the first corner is (100, 40).
  const auto& pd = s.encoding().path_data;
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pd[0]), 100.0f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pd[1]), 40.0f);
  const quorbel_text::Layout sola = build_selectable_layout(tipografo(), *l.nodes[0].text, 300);
  // The right edge is compared with the geometry of the same text laid out alone at the node's
  // width of 300, after taking off the node's x of 100.
  EXPECT_NEAR(std::bit_cast<float>(pd[2]) - 100.0f, sel.selection.geometry(sola)[0].x1, 1e-3);
}

TEST(PintarSeleccion, NothingForStyledTextAnotherKeyOrACollapsedSelection) {
  const TextSelection sel{quorbel_text::Selection({0}, {4}), 7, false};
  for (auto f : {std::function<void(quorbel_compositor::TextSpec&)>([](quorbel_compositor::TextSpec& t) {
                   // An empty list is enough: having runs or spans at all makes the text styled.
                   t.runs = std::vector<quorbel_compositor::TextRun>{};
                 }),
                 std::function<void(quorbel_compositor::TextSpec&)>([](quorbel_compositor::TextSpec& t) {
                   t.spans = std::make_shared<const std::vector<quorbel_text::TextSpan>>();
                 })}) {
    const Lista l = lista(f);
    scene::Scene s;
    // The second node qualifies but only the first with the key is looked at.
    EXPECT_FALSE(paint_selection(s, l.nodes, l.layout, tipografo(), sel));
    EXPECT_TRUE(s.encoding().empty());
  }
  const Lista l = lista([](quorbel_compositor::TextSpec&) {});
  scene::Scene s;
  // Key 8 matches no node, and the next call's selection starts and ends at 3; neither may write
  // to the shared scene.
  EXPECT_FALSE(paint_selection(s, l.nodes, l.layout, tipografo(), TextSelection{sel.selection, 8, false}));
  EXPECT_FALSE(paint_selection(s, l.nodes, l.layout, tipografo(),
                               TextSelection{quorbel_text::Selection({3}, {3}), 7, false}));
  EXPECT_TRUE(s.encoding().empty());
}

}  // namespace
