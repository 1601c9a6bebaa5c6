/*
 * Checks what chained View builders leave in the ViewNode underneath, reading it back through
 * node() and calling the stored closures directly. Handlers are written with the typed Msg above
 * and come out erased, so the tests unwrap them to see which message arrived. Sharing and
 * ownership are observed through addresses, use counts and a weak_ptr. The accessibility stock
 * belongs to the thread and outlives a single test, so the test that counts its records has to
 * empty it first. The last test counts the nodes of whole trees.
 */
#include "quorbel_compositor/view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quorbel_compositor/thread_stock.hpp"

using namespace quorbel_compositor;

namespace {

struct Abrir {
  int id = 0;
};
struct Cerrar {};
using Msg = std::variant<Abrir, Cerrar>;
using V = View<Msg>;

const scene::Color TINTA{0.1f, 0.2f, 0.3f, 1.0f};

// `m` must be set and hold an Abrir: std::get throws on a Cerrar.
int id_de(const MsgOpt& m) { return std::get<Abrir>(m->get<Msg>()).id; }

}  // namespace

TEST(View, AlphaIsClampedToUnitRange) {
  const struct {
    float dado, guardado;
  } casos[] = {{-0.5f, 0.0f}, {2.0f, 1.0f}, {0.3f, 0.3f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  for (const auto& c : casos) EXPECT_EQ(V().alpha(c.dado).node().alpha, c.guardado) << c.dado;
}

TEST(View, EllipsisAndMonoOnlyTouchExistingText) {
  // A limit of zero lines is raised to one, while 3 below is stored as given.
  EXPECT_EQ(V().text("a", 12, TINTA).ellipsis(0).node().text->max_lines, 1u);
  EXPECT_TRUE(V().text("a", 12, TINTA).ellipsis(0).node().text->ellipsis);
  EXPECT_EQ(V().text("a", 12, TINTA).ellipsis(3).node().text->max_lines, 3u);
  EXPECT_EQ(V().text("a", 12, TINTA).family("Inter").mono().node().text->family, "Liberation Mono");

  // Every text modifier on a node without text leaves it untouched.
  const V sin_texto[] = {V().ellipsis(2), V().mono(), V().family("Inter"), V().weight(700),
                         V().line_height(2), V().italic(), V().underline(), V().no_wrap(),
                         V().break_anywhere(), V().font_features("liga"), V().strikethrough()};
  for (const V& v : sin_texto) {
    EXPECT_FALSE(v.node().text.has_value());
    // A modifier that finds no text must not allocate a rare record either.
    EXPECT_EQ(v.node().rare, nullptr);
  }
}

TEST(View, TextAlignedReplacesTheWholeSpecification) {
  V v = V().text_runs("viejo", 10, TINTA, {TextRun{0, 2, TINTA}}, TextAlign::End)
            .ellipsis(4)
            .weight(700)
            .text_aligned("nuevo", 18, TINTA, TextAlign::Center);
  // `t` refers into the node of `v`, so `v` must not be moved from while it is read.
  const TextSpec& t = *v.node().text;
  EXPECT_EQ(t.text, "nuevo");
  EXPECT_EQ(t.size, 18.0f);
  EXPECT_EQ(t.align, TextAlign::Center);
  // Nothing of the earlier chain is left: the runs and the limit of 4 lines are gone, and the
  // weight is back from 700 to 400.
  EXPECT_FALSE(t.runs.has_value());
  EXPECT_FALSE(t.max_lines.has_value());
  EXPECT_FALSE(t.ellipsis);
  EXPECT_EQ(t.weight, 400.0f);
  EXPECT_EQ(t.line_height, 1.2f);
  EXPECT_EQ(t.stretch, 100.0f);
}

TEST(View, ChildrenReplaceAndKeepOrder) {
  V v = V().children(V().text("a", 10, TINTA), V().text("b", 10, TINTA))
            .children(V().text("c", 10, TINTA))
            .child(V().text("d", 10, TINTA));
  // The second children() drops a and b, and child() then appends to what is there, which leaves c
  // and d.
  ASSERT_EQ(v.node().children.size(), 2u);
  EXPECT_EQ(v.node().children[0].text->text, "c");
  EXPECT_EQ(v.node().children[1].text->text, "d");

  std::vector<V> lista;
  lista.push_back(V().focusable(7));
  // The overload that takes a vector replaces as well: two children become one, not three.
  EXPECT_EQ(std::move(v).children(std::move(lista)).node().children.size(), 1u);
}

TEST(View, AccessibilityBuildersCreateDefaultsOnce) {
  V v = V().aria_checked(true);
  const SemanticsSpec& s = *v.node().semantics;
  EXPECT_EQ(s.role, Role::Generic);
  // The number is checked beside the name, so an enumerator inserted ahead of this one makes the
  // test fail. The unset state is pinned as 2 below in the same way.
  EXPECT_EQ(static_cast<int>(s.role), 32);
  EXPECT_EQ(s.checked, semantics::TriState::True);
  for (auto t : {s.pressed, s.expanded, s.disabled, s.read_only, s.required}) EXPECT_EQ(static_cast<int>(t), 2);
  EXPECT_EQ(s.label, nullptr);
  EXPECT_EQ(s.description, nullptr);
  EXPECT_EQ(s.value, nullptr);

  // `s` referred into the node of `v`, which is moved from here, so the checks go on through `w`.
  // aria_disabled(false) has to store False, which is a different state from never having been
  // set.
  V w = std::move(v).aria_label("Guardar").role(Role::Button).aria_disabled(false);
  EXPECT_EQ(*w.node().semantics->label, "Guardar");
  EXPECT_EQ(w.node().semantics->checked, semantics::TriState::True) << "earlier fields are kept";
  EXPECT_EQ(w.node().semantics->disabled, semantics::TriState::False);
}

// Accessibility records come from a per-thread stock that freed nodes refill: one
// taken again starts at its defaults, keeping nothing of the node that held it.
TEST(View, AnAccessibilityRecordTakenFromTheStockStartsAtItsDefaults) {
  // What earlier tests left in this thread's stock is held out of it.
  std::vector<StockedOptional<SemanticsSpec>> held(ThreadStock<SemanticsSpec>::size());
  // Each emplace takes a record out of the stock, so as many as its size leave it empty. `held`
  // keeps them until the test ends; otherwise the record freed below would not be the only one
  // there.
  for (auto& h : held) h.emplace();
  const SemanticsSpec* freed_at = nullptr;
  {
    V every = V().aria_label("Guardar")
                  .aria_description("d")
                  .aria_value("v")
                  .role(Role::Button)
                  .aria_checked(true)
                  .aria_pressed(true)
                  .aria_expanded(true)
                  .aria_disabled(true)
                  .aria_read_only(true)
                  .aria_required(true)
                  .aria_shortcut("Ctrl+G")
                  .aria_caret(3)
                  .aria_selected(true)
                  .aria_hidden();
    // Kept as an address to compare with later; it is not dereferenced once the block has ended.
    freed_at = &*every.node().semantics;
  }
  // Leaving the block destroyed `every`, and its record is the one the stock now holds.
  ASSERT_EQ(ThreadStock<SemanticsSpec>::size(), 1u);

  V v = V().role(Role::Link);
  const SemanticsSpec& s = *v.node().semantics;
  EXPECT_EQ(&s, freed_at) << "the freed record is taken again";
  EXPECT_EQ(s.role, Role::Link);
  for (const auto& text : {s.label, s.description, s.value, s.shortcut}) EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(s.caret.has_value());
  // The role was set on purpose; every state the earlier node had set to true must be unset again.
  for (auto t : {s.checked, s.pressed, s.expanded, s.disabled, s.read_only, s.required, s.selected, s.hidden}) {
    EXPECT_EQ(t, semantics::TriState::Unset);
  }
}

TEST(View, RareRecordIsAllocatedOnDemandAndKept) {
  // All of these values live in the node itself or its style, so a node with such common settings
  // costs no rare record.
  EXPECT_EQ(V().background(TINTA)
                .alpha(0.5f)
                .corner_radius(4)
                .clip()
                .over_layer()
                .on_click(Cerrar{})
                .selectable(3)
                .cursor(CursorKind::Text)
                .node()
                .rare,
            nullptr);
  // The tooltip is a rare field, so it allocates the record. Moving the view and adding a border
  // must go on using that same record, which the address shows.
  V v = V().tooltip("hola");
  const ViewRare* rare = v.node().rare.get();
  ASSERT_NE(rare, nullptr);
  v = std::move(v).cursor(CursorKind::Pointer).border(1.5, TINTA);
  EXPECT_EQ(v.node().rare.get(), rare);
  EXPECT_EQ(v.node().rare->border->width, 1.5);
  EXPECT_EQ(v.node().cursor, CursorKind::Pointer);
  EXPECT_EQ(v.node().rare->image_fit, ImageFit::Auto);
}

TEST(View, HandlersYieldErasedMessages) {
  V v = V().on_click_at([](float x, float, float w, float) -> std::optional<Msg> {
              if (x < w / 2) return Msg{Abrir{1}};
              return std::nullopt;
            })
            .on_drop([](std::uint64_t payload) { return Msg{Abrir{static_cast<int>(payload)}}; })
            .on_scroll_take([](float dx, float dy) { return ScrollTake<Msg>{Msg{Cerrar{}}, dx / 2, dy}; })
            .on_scale([](quorbel_entrada::GesturePhase fase, float, float, float) -> std::optional<Msg> {
              if (fase == quorbel_entrada::GesturePhase::Ended) return Msg{Cerrar{}};
              return std::nullopt;
            });
  const ViewRare& r = *v.node().rare;
  // The click is at x = 10 in a box 100 wide, left of the middle at 50, so it gives Abrir{1}. At x
  // = 60 below the handler returns nullopt, which must come out as no message.
  EXPECT_EQ(id_de(r.on_click_at(10, 0, 100, 20)), 1);
  EXPECT_FALSE(r.on_click_at(60, 0, 100, 20).has_value());
  EXPECT_EQ(id_de(r.on_drop(42)), 42);
  ScrollTake<ErasedMsg> t = r.on_scroll_take(8, 3);
  EXPECT_TRUE(std::holds_alternative<Cerrar>(t.msg->get<Msg>()));
  // The handler halves dx, 8 to 4, and passes dy = 3 on: erasing the message must carry both
  // remainders over unchanged.
  EXPECT_EQ(t.rest_dx, 4.0f);
  EXPECT_EQ(t.rest_dy, 3.0f);
  EXPECT_FALSE(r.on_scale(quorbel_entrada::GesturePhase::Moved, 1.1f, 0, 0).has_value());
}

TEST(View, SettingAHandlerAgainReleasesTheFirst) {
  auto capturado = std::make_shared<int>(5);
  // The shared_ptr is moved into the closure below, which becomes the sole owner of the int. The
  // weak_ptr does not keep it alive, so it expires exactly when the closure is destroyed.
  std::weak_ptr<int> testigo = capturado;
  V v = V().on_click_at([c = std::move(capturado)](float, float, float, float) { return Msg{Abrir{*c}}; });
  EXPECT_FALSE(testigo.expired());
  v = std::move(v).on_click_at([](float, float, float, float) { return Msg{Cerrar{}}; });
  EXPECT_TRUE(testigo.expired());
  EXPECT_TRUE(std::holds_alternative<Cerrar>(v.node().rare->on_click_at(0, 0, 1, 1)->get<Msg>()));
}

TEST(View, MessagesAreSharedWhenFired) {
  // Passing nullopt leaves the handler unset, even though on_long_press creates the rare record
  // that would hold it.
  V v = V().on_click(Msg{Abrir{9}}).on_pointer_enter(std::nullopt).on_long_press(Msg{Cerrar{}});
  MsgOpt enviado = v.node().on_click;  // what the runtime does each time the click fires
  // The copy shares the message with the node: one count for each of them.
  EXPECT_EQ(enviado->use_count(), 2);
  // The node still owns the message here, so take() must yield the 9 without spoiling the node's
  // own. Afterwards the count is back to 1, and the click can fire again.
  EXPECT_EQ(std::get<Abrir>(std::move(*enviado).take<Msg>()).id, 9);
  EXPECT_EQ(v.node().on_click->use_count(), 1);
  EXPECT_FALSE(v.node().rare->on_pointer_enter.has_value());
  EXPECT_TRUE(v.node().rare->on_long_press.has_value());
}

TEST(View, MemoAndLayoutBuildersMakeUntypedNodes) {
  V v = V().children(V().text("propio", 10, TINTA))
            .memo(3, 0xabc, [] { return V().text("memo", 10, TINTA); })
            .layout_builder([](float w, float h) { return V().intrinsic_size(w, h); });
  const ViewRare& r = *v.node().rare;
  EXPECT_EQ(r.memo->key, 3u);
  EXPECT_EQ(r.memo->hash, 0xabcu);
  // The closure given to memo() returns a V, but the stored builder yields a plain ViewNode with
  // no Msg in its type. The layout builder below does the same and passes 320 and 48 on to its
  // closure.
  EXPECT_EQ(r.memo->builder().text->text, "memo");
  ViewNode dentro = r.layout_builder(320, 48);
  EXPECT_EQ(dentro.rare->intrinsic_size->width, 320.0f);
  EXPECT_EQ(dentro.rare->intrinsic_size->height, 48.0f);
}

TEST(View, PaintersAreSharedClosures) {
  V v = V().paint_with([](scene::Scene&, quorbel_text::Typesetter&, const quorbel_layout::Rect&) {});
  Painter copia = v.node().paint_with;
  EXPECT_TRUE(copia.same(v.node().paint_with));
  // One count is the node's and one is this copy's; same() confirms that both stand for a single
  // closure.
  EXPECT_EQ(copia.use_count(), 2);
  EXPECT_EQ(v.node().rare, nullptr);
}

// Rows built with equal styles share one; changing a node's style changes its own
// copy, never the one its siblings share.
TEST(View, EqualStylesAreSharedAndChangedApart) {
  // Every call applies its edits afresh, so two rows can end up sharing a style only because their
  // values are found equal.
  auto row = [](float width) {
    return V().style([width](layout::Style& s) {
      s.size.width = layout::Dimension::length(width);
      s.flex_shrink = 0;
    });
  };
  V a = row(100), b = row(100), c = row(200);
  // Compares the style pointers, not the values: `a` and `b` must point to one object.
  EXPECT_EQ(a.node().style, b.node().style);
  EXPECT_NE(a.node().style, c.node().style);
  EXPECT_EQ(c.node().style_or_default().size.width, layout::Dimension::length(200));
  // A later edit starts from the node's style and leaves the shared one as it was.
  V d = row(100).style([](layout::Style& s) { s.flex_grow = 1; });
  // The width of 100 survives the second style() call, which shows that it edits the present style
  // instead of starting from the defaults.
  EXPECT_EQ(d.node().style_or_default().size.width, layout::Dimension::length(100));
  EXPECT_EQ(d.node().style_or_default().flex_grow, 1);
  EXPECT_EQ(a.node().style_or_default().flex_grow, 0);
  // `a` and `b` share a style up to here. style_mut() has to give `a` a copy of its own before the
  // write, so `b` keeps a flex_grow of 0 while the copy keeps the width of 100.
  a.node().style_mut().flex_grow = 3;
  EXPECT_NE(a.node().style, b.node().style);
  EXPECT_EQ(b.node().style_or_default().flex_grow, 0);
  EXPECT_EQ(a.node().style_or_default().size.width, layout::Dimension::length(100));
  // A node without a style reads the defaults.
  EXPECT_FALSE(V().node().style);
  EXPECT_EQ(V().node().style_or_default(), layout::Style{});
}

TEST(Censo, CountsNodesAndRareRecords) {
  Censo solo;
  censo_rec(V(), solo);
  EXPECT_EQ(solo.nodos, 1u);
  EXPECT_EQ(solo.raros, 0u);

  Censo tres;
  censo_rec(V().children(V(), V().tooltip("t")), tres);
  EXPECT_EQ(tres.nodos, 3u);
  // The parent and its two children make three nodes, and the tooltip accounts for the one rare
  // record.
  EXPECT_EQ(tres.raros, 1u);

  // Counts accumulate, deep trees included.
  V profundo;
  // Each turn moves the tree so far under a new parent, so 5000 turns around the first node give a
  // chain of 5001.
  for (int i = 0; i < 5000; ++i) profundo = V().child(std::move(profundo));
  censo_rec(profundo, tres);
  // The 5001 nodes are added to the 3 that `tres` already held.
  EXPECT_EQ(tres.nodos, 5004u);
}
