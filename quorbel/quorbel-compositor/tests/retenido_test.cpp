#include "quorbel_compositor/render/retenido.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_measurer.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_text/typesetter.hpp"
#include "rare_samples.hpp"

namespace {
using namespace quorbel_compositor;
namespace testing = quorbel_compositor::testing;

using render::retenido::mount_incremental_reciclando;
using render::retenido::RetainedLayout;
using render::retenido::RetainedMount;

const scene::Color INK{0, 0, 0, 1};

ViewNode label(std::string text) {
  ViewNode n;
  n.set_text(std::move(text), 10, INK, TextAlign::Start);
  return n;
}

// A column of rows; row i holds one label, except that `labels[i]` chooses its text.
ViewNode list_view(const std::vector<std::string>& labels) {
  ViewNode root;
  root.style_mut().flex_direction = layout::FlexDirection::Column;
  for (const auto& l : labels) {
    ViewNode row;
    row.style_mut().padding.left = layout::LengthPercentage::length(4);
    row.children.push_back(label(l));
    root.children.push_back(std::move(row));
  }
  return root;
}

struct Frames {
  quorbel_layout::LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted> last;
  testing::FakeMeasurer fake;

  bool frame(ViewNode view) {
    RetainedMount r = mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(last));
    retained = std::move(r.retained);
    last = std::move(r.mounted);
    return r.reused;
  }
  void layout() {
    auto l = tree.compute_with_measure_reciclando(last->root, 800, 600,
                                                  render::medicion::MountMeasure(*last, fake), std::nullopt);
    ASSERT_TRUE(l.has_value());
  }
  std::vector<bool> dirty() const {
    std::vector<bool> d;
    for (const MountedNode& n : last->nodes) d.push_back(tree.engine().dirty(n.layout_id));
    return d;
  }
};

TEST(RetainedMount, IdenticalTreeReusesEverythingAndDirtiesNothing) {
  Frames f;
  EXPECT_FALSE(f.frame(list_view({"uno", "dos", "tres"})));
  f.layout();
  const std::vector<layout::NodeId> ids = f.retained->layout_ids;
  EXPECT_TRUE(f.frame(list_view({"uno", "dos", "tres"})));
  EXPECT_EQ(f.retained->layout_ids, ids);
  for (std::size_t i = 0; i < f.last->nodes.size(); ++i) EXPECT_EQ(f.last->nodes[i].layout_id, ids[i]);
  EXPECT_EQ(f.dirty(), std::vector<bool>(7, false));
}

TEST(RetainedMount, OneChangedLabelDirtiesExactlyItsAncestorChain) {
  Frames f;
  f.frame(list_view({"uno", "dos", "tres"}));
  f.layout();
  EXPECT_TRUE(f.frame(list_view({"uno", "dos!", "tres"})));
  // Pre-order: root, row, label, row, label, row, label.
  EXPECT_EQ(f.dirty(), (std::vector<bool>{true, false, false, true, true, false, false}));
  f.layout();
  EXPECT_EQ(f.dirty(), std::vector<bool>(7, false));
}

TEST(RetainedMount, ChangedStyleDirtiesItsChainEqualStyleNothing) {
  Frames f;
  f.frame(list_view({"a", "b"}));
  f.layout();
  ViewNode v = list_view({"a", "b"});
  v.children[1].style_mut().padding.left = layout::LengthPercentage::length(9);
  EXPECT_TRUE(f.frame(std::move(v)));
  EXPECT_EQ(f.dirty(), (std::vector<bool>{true, false, false, true, false}));
  EXPECT_EQ(f.tree.engine().style(f.last->nodes[3].layout_id).padding.left.value, 9.0f);
}

// A node's style from frame to frame: the same shared one, an equal one of its own,
// another shared one, an own copy changed, and back. Its engine node always holds
// the values, and only a change of values dirties it.
TEST(RetainedMount, AStyleKeptByAddressOrEqualDirtiesNothingAChangedOneIsGiven) {
  layout::Style narrow;
  narrow.padding.left = layout::LengthPercentage::length(4);
  layout::Style wide = narrow;
  wide.padding.left = layout::LengthPercentage::length(12);
  const std::shared_ptr<const layout::Style> shared_narrow = shared_style(narrow);
  const std::shared_ptr<const layout::Style> shared_wide = shared_style(wide);
  struct Step {
    const char* what;
    std::function<void(ViewNode&)> style_row;
    bool dirty;
    float padding;
  };
  const std::vector<Step> steps = {
      {"the same shared style", [&](ViewNode& r) { r.style = shared_narrow; }, false, 4},
      {"an equal style of its own", [&](ViewNode& r) { r.style_mut() = narrow; }, false, 4},
      {"another shared style", [&](ViewNode& r) { r.style = shared_wide; }, true, 12},
      {"the same again", [&](ViewNode& r) { r.style = shared_wide; }, false, 12},
      {"a copy of it changed",
       [&](ViewNode& r) {
         r.style = shared_wide;
         r.style_mut().padding.left = layout::LengthPercentage::length(7);
       },
       true, 7},
      {"back to the first", [&](ViewNode& r) { r.style = shared_narrow; }, true, 4},
  };
  Frames f;
  ViewNode first = list_view({"a", "b"});
  first.children[1].style = shared_narrow;
  f.frame(std::move(first));
  f.layout();
  for (const Step& step : steps) {
    ViewNode v = list_view({"a", "b"});
    step.style_row(v.children[1]);
    ASSERT_TRUE(f.frame(std::move(v))) << step.what;
    EXPECT_EQ(f.dirty()[3], step.dirty) << step.what;
    EXPECT_EQ(f.tree.engine().style(f.last->nodes[3].layout_id).padding.left.value, step.padding)
        << step.what;
    f.layout();
  }
  // Nothing changed the shared styles the frames held.
  EXPECT_EQ(*shared_narrow, narrow);
  EXPECT_EQ(*shared_wide, wide);
}

// A leaf sized by its intrinsic size alone, with the same style every frame.
TEST(RetainedMount, AChangedIntrinsicSizeIsLaidOutAgain) {
  auto view = [](float w, float h) {
    ViewNode root;
    root.style_mut().align_items = layout::AlignItems::Start;
    ViewNode leaf;
    leaf.rare_mut().intrinsic_size = layout::Size<float>{w, h};
    root.children.push_back(std::move(leaf));
    return root;
  };
  Frames f;
  auto rect = [&] {
    auto l = f.tree.compute_with_measure_reciclando(f.last->root, 800, 600,
                                                    render::medicion::MountMeasure(*f.last, f.fake), std::nullopt);
    return l ? l->get(f.last->nodes[1].layout_id) : std::nullopt;
  };
  f.frame(view(100, 50));
  EXPECT_EQ(rect(), (quorbel_layout::Rect{0, 0, 100, 50}));
  EXPECT_TRUE(f.frame(view(200, 80)));
  EXPECT_EQ(f.dirty(), (std::vector<bool>{true, true}));
  EXPECT_EQ(rect(), (quorbel_layout::Rect{0, 0, 200, 80}));
  EXPECT_TRUE(f.frame(view(200, 80)));
  EXPECT_EQ(f.dirty(), (std::vector<bool>{false, false}));
}

TEST(RetainedMount, ChangedShapeMountsAfresh) {
  Frames f;
  f.frame(list_view({"a", "b"}));
  f.layout();
  EXPECT_FALSE(f.frame(list_view({"a", "b", "c"})));
  EXPECT_EQ(f.last->nodes.size(), 7u);
  EXPECT_EQ(f.tree.engine().size(), 7u) << "the old nodes were cleared";
  EXPECT_EQ(f.retained->layout_ids.size(), 7u);
  EXPECT_TRUE(f.frame(list_view({"a", "b", "c"})));
}

TEST(RetainedMount, MemoNodeDoesNotMatchAPlainNodeOfTheSameShape) {
  Frames f;
  ViewNode plain;
  plain.children.push_back(ViewNode{});
  f.frame(std::move(plain));
  ViewNode memo;
  memo.children.push_back(ViewNode{});
  memo.rare_mut().memo = MemoNode{1, 1, {}};
  EXPECT_FALSE(f.frame(std::move(memo)));
  EXPECT_EQ(f.last->nodes.size(), 1u);
}

TEST(RetainedMount, SpannedTextIsDirtiedEveryFrame) {
  auto view = [] {
    ViewNode v = list_view({"a", "b"});
    quorbel_text::TextSpan bold;
    bold.weight = 700;
    bold.end = 1;
    v.children[1].children[0].text->spans =
        std::make_shared<const std::vector<quorbel_text::TextSpan>>(std::vector{bold});
    return v;
  };
  Frames f;
  f.frame(view());
  f.layout();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(f.frame(view()));
    EXPECT_EQ(f.dirty(), (std::vector<bool>{true, false, false, true, true})) << i;
    f.layout();
  }
  EXPECT_GT(f.fake.span_calls, 0);
}

// Last frame's nodes are written over in place: nothing of what a slot held may
// outlive the view node now mounted there, in either direction of the change.
TEST(RetainedMount, ASlotWrittenOverKeepsNothingOfItsLastNode) {
  // A label carries selection and cursor in the node itself; a rich leaf also has a
  // rare record, whose large fields are kept on the heap (the other rich leaf differs
  // in them, so a slot's held value is written over in place), and an accessibility
  // record; a sparse leaf's record holds one field, so a slot's other fields must be
  // let go.
  enum class Leaf { Plain, Label, Rich, OtherRich, Sparse };
  auto view = [](Leaf kind, std::string text) {
    ViewNode v = list_view({"a", "b"});
    ViewNode& leaf = v.children[0].children[0];
    if (kind != Leaf::Plain) {
      leaf.cursor = CursorKind::Text;
      leaf.selectable = 7;
    }
    if (kind == Leaf::Rich || kind == Leaf::OtherRich) {
      testing::sample_every_field(leaf.rare_mut(), kind == Leaf::Rich ? 1 : 2);
      leaf.semantics_mut().label = std::make_shared<const std::string>(kind == Leaf::Rich ? "rica" : "otra");
      v.children[1].background = scene::Color{1, 0, 0, 1};
    }
    if (kind == Leaf::Rich) v.children[1].rare_mut().background_brush = scene::Color{0, 1, 0, 1};
    if (kind == Leaf::Sparse) leaf.rare_mut().tooltip = "solo";
    if (text.empty()) {
      leaf.text.reset();
    } else {
      leaf.text->text = std::move(text);
    }
    return v;
  };
  struct Caso {
    Leaf rich_before, rich_after;
    std::string text_before, text_after;
  };
  const Caso casos[] = {
      {Leaf::Rich, Leaf::Plain, "uno", "uno"},     {Leaf::Plain, Leaf::Rich, "uno", "dos"},
      {Leaf::Rich, Leaf::Plain, "uno", ""},        {Leaf::Plain, Leaf::Plain, "", "tres"},
      {Leaf::Label, Leaf::Plain, "uno", "uno"},    {Leaf::Rich, Leaf::Label, "uno", "uno"},
      {Leaf::Label, Leaf::Rich, "uno", "dos"},     {Leaf::Rich, Leaf::OtherRich, "uno", "uno"},
      {Leaf::OtherRich, Leaf::Rich, "uno", "dos"}, {Leaf::Rich, Leaf::Sparse, "uno", "uno"},
  };
  for (const Caso& c : casos) {
    Frames f;
    f.frame(view(c.rich_before, c.text_before));
    f.layout();
    f.last->nodes[2].underlay.emplace();
    ASSERT_TRUE(f.frame(view(c.rich_after, c.text_after)));
    Frames fresh;
    fresh.frame(view(c.rich_after, c.text_after));
    ASSERT_EQ(f.last->nodes.size(), fresh.last->nodes.size());
    for (std::size_t i = 0; i < f.last->nodes.size(); ++i) {
      const MountedNode& a = f.last->nodes[i];
      const MountedNode& b = fresh.last->nodes[i];
      EXPECT_EQ(a.cursor, b.cursor) << i;
      EXPECT_EQ(a.selectable, b.selectable) << i;
      rare_field::for_each_pair(a.rare_fields(), b.rare_fields(),
                                [&](std::string_view name, const auto& x, const auto& y, auto) {
                                  EXPECT_TRUE(testing::same_field(x, y)) << name << " " << i;
                                });
      EXPECT_EQ(a.rare.has_value(), b.rare.has_value()) << i;
      EXPECT_EQ(a.background.has_value(), b.background.has_value()) << i;
      EXPECT_EQ(a.text.has_value(), b.text.has_value()) << i;
      if (a.text && b.text) {
        EXPECT_EQ(a.text->text, b.text->text) << i;
      }
      EXPECT_EQ(a.semantics.has_value(), b.semantics.has_value()) << i;
      if (a.semantics && b.semantics) {
        EXPECT_EQ(*a.semantics->label, *b.semantics->label) << i;
      }
      EXPECT_FALSE(a.underlay.has_value()) << i;
      EXPECT_EQ(a.subtree_end, b.subtree_end) << i;
    }
    // The measurement entries are the fresh mount's, under this tree's layout ids.
    ASSERT_EQ(f.last->text_measures.size(), fresh.last->text_measures.size()) << c.text_after;
    for (std::size_t i = 0; i < f.last->nodes.size(); ++i) {
      const auto a = f.last->text_measures.find(f.last->nodes[i].layout_id);
      const auto b = fresh.last->text_measures.find(fresh.last->nodes[i].layout_id);
      ASSERT_EQ(a == f.last->text_measures.end(), b == fresh.last->text_measures.end()) << i;
      if (b != fresh.last->text_measures.end()) {
        EXPECT_EQ(a->second.text, b->second.text) << i;
      }
    }
    f.layout();
  }
}

// A mount into a tree of its own (the runtime's hit cache between frames) may borrow
// the frame's storage; the frame's next remount of its own tree then finds
// measurement entries under the other tree's ids. A label whose box must be laid
// out again is still measured, as a fresh mount measures it.
TEST(RetainedMount, EntriesMadeForAnotherTreeAreNotTakenForThisTreesOwn) {
  auto view = [](float padding) {
    ViewNode v = list_view({"uno", "dos"});
    v.children[0].children[0].style_mut().padding.left = layout::LengthPercentage::length(padding);
    return v;
  };
  Frames f;
  // A first shape, then this one: the frame's tree hands out ids a new tree does not.
  f.frame(list_view({"x"}));
  f.frame(view(4));
  f.layout();
  quorbel_layout::LayoutTree other;
  f.last = mount_incremental_reciclando(other, view(4), std::nullopt, std::move(f.last)).mounted;
  ASSERT_TRUE(f.frame(view(9)));
  for (const MountedNode& n : f.last->nodes) {
    if (n.text) {
      EXPECT_TRUE(f.last->text_measures.contains(n.layout_id)) << n.text->text;
    }
  }
  auto laid = f.tree.compute_with_measure_reciclando(f.last->root, 800, 600,
                                                    render::medicion::MountMeasure(*f.last, f.fake), std::nullopt);
  ASSERT_TRUE(laid);
  const auto label = laid->get(f.last->nodes[2].layout_id);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->h, 10.0f * 1.2f) << "the label measured as one line of its text";
  EXPECT_EQ(label->w, 9.0f + 6.0f * 3) << "the label measured as one line of its text";
}

TEST(RetainedMount, KeepsLastFramesStorage) {
  Frames f;
  f.frame(list_view({"a", "b", "c"}));
  const MountedNode* storage = f.last->nodes.data();
  f.frame(list_view({"a", "b", "c"}));
  EXPECT_EQ(f.last->nodes.data(), storage);
  EXPECT_EQ(f.last->text_measures.size(), 3u);
}

TEST(RetainedMount, MeasureSignatureIgnoresColourOnly) {
  auto sig = [](auto edit) {
    MountedNode n;
    n.text = TextSpec{};
    n.text->text = "hola";
    edit(*n.text);
    return render::retenido::measure_sig_of(n);
  };
  const auto base = sig([](TextSpec&) {});
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(sig([](TextSpec& t) { t.colour = {1, 0, 0, 1}; }), base);
  EXPECT_EQ(sig([](TextSpec& t) { t.underline = true; }), base);
  EXPECT_NE(sig([](TextSpec& t) { t.weight = 700; }), base);
  EXPECT_NE(sig([](TextSpec& t) { t.family = ""; }), base) << "an empty family is not no family";
  EXPECT_NE(sig([](TextSpec& t) { t.max_lines = 0; }), base);
  EXPECT_EQ(sig([](TextSpec& t) { t.runs = std::vector<TextRun>{}; }), 0u);
  EXPECT_EQ(render::retenido::measure_sig_of(MountedNode{}), 0u);
}

// After one text change in a 10,000-row list only the changed label's chain is laid out again.
TEST(RetainedMount, LongListRelayoutTouchesOnlyTheDirtyChain) {
  std::vector<std::string> labels(10000);
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = "fila " + std::to_string(i);
  Frames f;
  f.frame(list_view(labels));
  f.layout();
  labels[5000] = "fila cambiada con un texto bastante más largo que antes";
  ASSERT_TRUE(f.frame(list_view(labels)));
  const int before = f.fake.clamped_calls;
  f.layout();
  EXPECT_EQ(f.tree.engine().last_stats().nodes_computed, 3u);  // the list, the row, the label
  // The changed label alone is measured again: its width in the row, then its height at that width.
  EXPECT_EQ(f.fake.clamped_calls - before, 2);
}

}  // namespace
