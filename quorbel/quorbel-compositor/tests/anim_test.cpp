/*
 * Tests for the animation registries: enter, exit and value changes of keyed nodes, size
 * animations, hero transitions and click ripples. Time is passed in by hand as offsets from a
 * fixed instant, and the curves are linear over 100 ms unless a test says otherwise, so expected
 * values can be worked out from the elapsed share. Most tests play a series of frames: build new
 * nodes as a view would, reconcile them with a registry that lives through the whole test, then
 * read what it wrote into them.
 */
#include "quorbel_compositor/anim.hpp"

#include <gtest/gtest.h>

#include "escena.hpp"
#include "lista.hpp"
#include "quorbel_compositor/hero.hpp"
#include "quorbel_compositor/ripple.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::anim;
namespace testing = quorbel_compositor::testing;

using namespace std::chrono_literals;
using geometry::Affine;
using quorbel_theme::motion::linear;

const Instant T0{std::chrono::seconds(100)};

// Linear, so that 50 ms of the default 100 give exactly half of a change.
AnimSpec spec(std::uint64_t key, Duration d = 100ms) {
  AnimSpec s;
  s.key = key;
  s.duration = d;
  s.curve = linear;
  return s;
}

// `reconcile` writes the animated values into the nodes, so each frame needs a fresh list. Passing
// the same one again would make the value shown last the new target.
std::vector<MountedNode> uno(const AnimSpec& s, std::optional<float> alpha = std::nullopt) {
  std::vector<MountedNode> v(1);
  v[0].anim = s;
  v[0].alpha = alpha;
  v[0].subtree_end = 1;
  return v;
}

TEST(Anim, EnterFadesAndMovesInOverTheDuration) {
  AnimSpec s = spec(1);
  s.enter = true;
  s.enter_transform = Affine::translate(0, 20);
  AnimRegistry r;
  auto n = uno(s);
  // On its first frame an entering node is at the very start: transparent and displaced by the
  // whole enter transform.
  EXPECT_TRUE(r.reconcile(n, T0));
  EXPECT_EQ(n[0].alpha, 0.0f);
  EXPECT_EQ(n[0].rare_fields().transform, Affine::translate(0, 20));
  n = uno(s);
  // Half of the duration has passed, so alpha is 0.5 and 10 of the 20 units of displacement
  // remain.
  EXPECT_TRUE(r.reconcile(n, T0 + 50ms));
  EXPECT_FLOAT_EQ(*n[0].alpha, 0.5f);
  EXPECT_DOUBLE_EQ(n[0].rare_fields().transform->f, 10.0);
  n = uno(s);
  // The end instant already counts as finished: no further frame is asked for.
  EXPECT_FALSE(r.reconcile(n, T0 + 100ms));
  EXPECT_EQ(n[0].alpha, std::nullopt);  // the node's own: none
  EXPECT_EQ(n[0].rare_fields().transform, std::nullopt);
}

// A key seen for the first time has no earlier value to start from, so unless `enter` is set its
// alpha of 0.7 is shown as it is.
TEST(Anim, WithoutEnterANewKeyShowsAtOnce) {
  AnimRegistry r;
  auto n = uno(spec(1), 0.7f);
  EXPECT_FALSE(r.reconcile(n, T0));
  EXPECT_EQ(n[0].alpha, 0.7f);
}

TEST(Anim, AChangeMidwayStartsFromWhatIsShown) {
  AnimRegistry r;
  auto n = uno(spec(1), 1.0f);
  r.reconcile(n, T0);
  n = uno(spec(1), 0.0f);
  // The new target 0 arrives here, and the animation starts now at the alpha of 1 shown so far.
  EXPECT_TRUE(r.reconcile(n, T0 + 10ms));
  EXPECT_FLOAT_EQ(*n[0].alpha, 1.0f);
  n = uno(spec(1), 0.0f);
  // 50 ms after that start, so the alpha has fallen from 1 to 0.5.
  r.reconcile(n, T0 + 60ms);
  EXPECT_FLOAT_EQ(*n[0].alpha, 0.5f);
  // Retarget to 1 at 0.5 shown: halfway there after half the duration.
  n = uno(spec(1), 1.0f);
  r.reconcile(n, T0 + 60ms);
  EXPECT_FLOAT_EQ(*n[0].alpha, 0.5f);
  n = uno(spec(1), 1.0f);
  // Again 50 ms into the new run from 0.5 to 1: 0.5 + 0.5 × 0.5 = 0.75. Starting from the old
  // target 0 would give 0.5 here.
  r.reconcile(n, T0 + 110ms);
  EXPECT_FLOAT_EQ(*n[0].alpha, 0.75f);
}

TEST(Anim, BackgroundAnimatesBetweenColoursAndJumpsFromNone) {
  AnimRegistry r;
  auto n = uno(spec(1));
  r.reconcile(n, T0);
  n = uno(spec(1));
  n[0].background = scene::Color{1, 0, 0, 1};
  // There was no colour to blend from, so red is shown at once.
  r.reconcile(n, T0 + 10ms);
  EXPECT_EQ(n[0].background, (scene::Color{1, 0, 0, 1}));
  n = uno(spec(1));
  n[0].background = scene::Color{0, 0, 1, 1};
  // Red to blue starts at T0 + 20 ms, which makes T0 + 70 ms the halfway point checked below.
  r.reconcile(n, T0 + 20ms);
  n = uno(spec(1));
  n[0].background = scene::Color{0, 0, 1, 1};
  r.reconcile(n, T0 + 70ms);
  EXPECT_EQ(n[0].background, (scene::Color{0.5f, 0, 0.5f, 1}));
}

// Stands in for the painted content of a node: a 10×10 square whose centre (5, 5) is the point
// most tests hand to `store_live_exit`.
scene::Scene captura() {
  scene::Scene s;
  s.fill(scene::Fill::NonZero, Affine::identity(), scene::Color{1, 1, 1, 1}, std::nullopt,
         geometry::Rect{0, 0, 10, 10});
  return s;
}

TEST(Anim, AnExitLeavesAGhostThatFadesAndIsDroppedWhenTheKeyReturns) {
  AnimSpec s = spec(1);
  s.exit = true;
  AnimRegistry r;
  auto n = uno(s);
  r.reconcile(n, T0);
  // A node with `exit` set is listed while it is alive, because its picture must be captured
  // before it disappears.
  ASSERT_EQ(AnimRegistry::live_exit_nodes(n).size(), 1u);
  r.store_live_exit(1, captura(), {5, 5}, s);
  std::vector<MountedNode> nada;
  // The key is missing from the empty list, so the stored capture becomes a ghost that starts at
  // T0 + 10 ms and is half faded at T0 + 60 ms.
  EXPECT_TRUE(r.reconcile(nada, T0 + 10ms));
  ASSERT_EQ(r.ghosts().count(1), 1u);
  EXPECT_FLOAT_EQ(r.ghosts().at(1).alpha(T0 + 60ms), 0.5f);
  scene::Scene frame;
  EXPECT_TRUE(r.replay_ghosts(frame, T0 + 60ms, 800, 600));
  // One clip layer in the frame shows that the ghost was really replayed.
  EXPECT_EQ(testing::contar(frame, scene::DrawTag::BeginClip), 1u);
  // Back before the ghost is done: dropped at once.
  n = uno(s);
  r.reconcile(n, T0 + 70ms);
  EXPECT_TRUE(r.ghosts().empty());
  // Gone again and left to finish: removed once done.
  r.store_live_exit(1, captura(), {5, 5}, s);
  r.reconcile(nada, T0 + 80ms);
  // Exactly 100 ms after the second ghost started at T0 + 80 ms.
  EXPECT_FALSE(r.reconcile(nada, T0 + 180ms));
  EXPECT_TRUE(r.ghosts().empty());
}

// With no duration there is no share of time to compute: the node takes its own alpha of 0.4 at
// once despite `enter`, and the ghost is gone within the same `reconcile` that would have started
// it.
TEST(Anim, ZeroDurationJumpsAndItsGhostIsNeverDrawn) {
  AnimSpec s = spec(1, 0ms);
  s.enter = true;
  s.exit = true;
  AnimRegistry r;
  auto n = uno(s, 0.4f);
  EXPECT_FALSE(r.reconcile(n, T0));
  EXPECT_EQ(n[0].alpha, 0.4f);
  r.store_live_exit(1, captura(), {0, 0}, s);
  std::vector<MountedNode> nada;
  EXPECT_FALSE(r.reconcile(nada, T0));
  EXPECT_TRUE(r.ghosts().empty());
}

TEST(Anim, AVersionChangeRestartsAndPutsTheOldCaptureUnderTheNode) {
  AnimSpec s = spec(1);
  s.version = 1;
  s.fade_on_version = true;
  s.ghost_under = true;
  s.exit_transform = Affine::scale(2);
  AnimRegistry r;
  auto n = uno(s);
  r.reconcile(n, T0);
  // Captured while version 1 is still shown; the version change below turns it into the ghost.
  r.store_live_exit(1, captura(), {5, 5}, s);
  s.version = 2;
  n = uno(s);
  EXPECT_TRUE(r.reconcile(n, T0 + 10ms));
  EXPECT_EQ(n[0].alpha, 0.0f);
  // 50 ms after the change the exit scale is halfway from 1 to 2. Keeping the centre (5, 5) in
  // place needs a translation of 5 − 1.5 × 5 = −2.5 on both axes.
  r.prepare_underlays(n, T0 + 60ms);
  ASSERT_TRUE(n[0].underlay);
  EXPECT_EQ(r.underlay_keys(), std::vector<std::uint64_t>{1});
  // Halfway the ghost is scaled 1.5 about its centre.
  EXPECT_EQ(r.ghosts().at(1).xf(T0 + 60ms), (Affine{1.5, 0, 0, 1.5, -2.5, -2.5}));
  // Drawn under the node, not over the frame.
  scene::Scene frame;
  // A ghost used as an underlay is left out here, otherwise it would be drawn twice.
  r.replay_ghosts(frame, T0 + 60ms, 800, 600);
  EXPECT_TRUE(frame.encoding().draw_tags.empty());
}

// With `ghost_hold` the alpha does not fade but drops from 1 to 0 in one step, at the end of the
// duration.
TEST(Anim, AHeldGhostStaysOpaqueUntilItsTimeIsUp) {
  Ghost g;
  g.ghost_hold = true;
  g.duration = 100ms;
  g.start = T0;
  EXPECT_EQ(g.alpha(T0 + 99ms), 1.0f);
  EXPECT_EQ(g.alpha(T0 + 100ms), 0.0f);
}

// The animated node is a child of a plain root, so the tests also cover the walk down the tree.
ViewNode con_tamano(std::uint64_t key, layout::Dimension w, layout::Dimension h) {
  ViewNode n;
  n.style_mut().size = {w, h};
  n.rare_mut().size_anim = SizeAnim{key, linear, 100ms};
  ViewNode raiz;
  raiz.children.push_back(std::move(n));
  return raiz;
}

TEST(SizeAnim, OnlyLaterChangesOfFixedSizesAnimate) {
  using layout::Dimension;
  SizeAnimRegistry r;
  ViewNode v = con_tamano(3, Dimension::length(100), Dimension::length(20));
  // The first sight of a key only records its size.
  EXPECT_FALSE(reconcile_size_anim(v, r, T0));
  EXPECT_EQ(v.children[0].style_or_default().size.width, Dimension::length(100));
  v = con_tamano(3, Dimension::length(200), Dimension::length(40));
  EXPECT_TRUE(reconcile_size_anim(v, r, T0 + 10ms));
  v = con_tamano(3, Dimension::length(200), Dimension::length(40));
  // Halfway between the two sizes: 100 to 200 gives 150 and 20 to 40 gives 30.
  EXPECT_TRUE(reconcile_size_anim(v, r, T0 + 60ms));
  EXPECT_EQ(v.children[0].style_or_default().size.width, Dimension::length(150));
  EXPECT_EQ(v.children[0].style_or_default().size.height, Dimension::length(30));
  EXPECT_TRUE(r.is_animating(3, T0 + 60ms));
  // A percentage width takes no part and loses the entry.
  v = con_tamano(3, Dimension::percent(0.5f), Dimension::length(40));
  // A percentage has no fixed length to blend with, so it stays as written even though the height
  // is still a length.
  EXPECT_FALSE(reconcile_size_anim(v, r, T0 + 70ms));
  EXPECT_EQ(v.children[0].style_or_default().size.width, Dimension::percent(0.5f));
  EXPECT_TRUE(r.entries().empty());
}

// Hero transitions and ripples.

std::vector<MountedNode> heroe(std::optional<Affine> propio = std::nullopt) {
  std::vector<MountedNode> v(1);
  v[0].rare_mut().hero = Hero{9, linear, 100ms};
  v[0].rare_mut().transform = propio;
  v[0].subtree_end = 1;
  v[0].layout_id = layout::NodeId{1};
  return v;
}

TEST(Hero, AMovedKeyStartsAtItsOldRectangleAndEndsWithItsOwnTransform) {
  hero::HeroRegistry r;
  quorbel_layout::ComputedLayout antes, despues;
  antes.insert(layout::NodeId{1}, {0, 0, 100, 100});
  despues.insert(layout::NodeId{1}, {200, 0, 50, 50});
  auto n = heroe();
  EXPECT_FALSE(r.reconcile(n, antes, T0));
  EXPECT_EQ(n[0].rare_fields().transform, std::nullopt);
  n = heroe();
  EXPECT_FALSE(r.reconcile(n, antes, T0 + 5ms));  // unchanged: nothing starts
  n = heroe();
  EXPECT_TRUE(r.reconcile(n, despues, T0 + 10ms));
  // The new square is half as wide as the old one, hence a scale of 2. The translation leads from
  // the new centre (225, 25) back to the old one (50, 50): −175 and 25.
  EXPECT_EQ(n[0].rare_fields().transform, (Affine{2, 0, 0, 2, -175, 25}));
  n = heroe();
  // Halfway, both parts have gone half the way to identity: the scale is 1.5 and the translation
  // (−87.5, 12.5).
  r.reconcile(n, despues, T0 + 60ms);
  EXPECT_EQ(n[0].rare_fields().transform, (Affine{1.5, 0, 0, 1.5, -87.5, 12.5}));
  // The last frame keeps the node's own transform instead of dropping it for a frame.
  const Affine propio = Affine::scale(1.1);
  n = heroe(propio);
  EXPECT_FALSE(r.reconcile(n, despues, T0 + 110ms));
  EXPECT_EQ(n[0].rare_fields().transform, propio);
  EXPECT_TRUE(r.transitions().empty());
}

// The scale divides the old width by the current one. A width of 0 is replaced by 1e-6, since an
// infinite scale would spoil the whole transform.
TEST(Hero, AZeroWidthRectangleGivesAFiniteScale) {
  const Affine b = hero::back_transform({0, 0, 0, 10}, {0, 0, 10, 10});
  EXPECT_TRUE(std::isfinite(b.a));
  EXPECT_DOUBLE_EQ(b.a, 10.0 / 1e-6);
}

TEST(Ripple, GrowsTowardsTheFarthestCornerWhileItFades) {
  testing::Lista l = testing::lista(testing::caja(10, 20, 30, 40, [](MountedNode& n) {
    n.rare_mut().ripple = Ripple{scene::Color{1, 1, 1, 0.8f}, 4, 100ms};
  }));
  ripple::RippleRegistry r;
  // Pressed at the node's top left corner, so the farthest corner is the opposite one, at
  // hypot(30, 40) = 50.
  r.trigger(4, 0, 0, scene::Color{1, 1, 1, 0.8f}, 100ms, T0);
  scene::Scene s;
  EXPECT_TRUE(r.paint(s, l.nodes, l.layout, T0 + 50ms));
  const auto d = testing::dibujos(s);
  ASSERT_EQ(d.size(), 3u);  // clip, circle, end of clip
  const geometry::Rect circulo = *d[1].caja_escena();
  // ease_out_cubic(0.5) × 50 = 43.75 about the press point (10, 20).
  EXPECT_NEAR(circulo.x1 - 10, 43.75, 1e-3);
  EXPECT_FLOAT_EQ(d[1].dato_f(3), 0.4f);  // the alpha falls linearly: 0.8 × (1 − 0.5)
  // Near its end the circle reaches the opposite corner, 50 away.
  scene::Scene casi;
  // The same registry paints a later instant into an empty scene: a splash is not used up by being
  // painted.
  r.paint(casi, l.nodes, l.layout, T0 + 99ms);
  EXPECT_NEAR(testing::dibujos(casi)[1].caja_escena()->x1 - 10, 50.0, 0.01);
  // Done: dropped without drawing; a zero duration is never drawn.
  scene::Scene fin;
  EXPECT_FALSE(r.paint(fin, l.nodes, l.layout, T0 + 100ms));
  r.trigger(4, 0, 0, scene::Color{1, 1, 1, 1}, 0ms, T0);
  EXPECT_FALSE(r.paint(fin, l.nodes, l.layout, T0));
  EXPECT_TRUE(fin.encoding().draw_tags.empty());
  // With no nodes a live splash stays and keeps the frames coming.
  r.trigger(4, 0, 0, scene::Color{1, 1, 1, 1}, 100ms, T0);
  EXPECT_TRUE(r.paint(fin, {}, l.layout, T0 + 10ms));
  EXPECT_EQ(r.splashes().size(), 1u);
}

}  // namespace
