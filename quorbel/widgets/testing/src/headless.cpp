/*
 * Takes a view through the stages of a frame: the builders of memoised subtrees are taken out, the
 * view is mounted in a fresh layout tree, measured and laid out, and the memoised subtrees are
 * spliced in. The resulting `Laid` owns the nodes and rectangles that hit tests and painting read,
 * while the layout tree is dropped. To follow one frame with another, the caller keeps one
 * registry and moves the last `Laid` into `lay_out_next`. Many failures are reported as googletest
 * expectations, so calls belong inside a running test.
 */
#include "quorbel_widget_testing/headless.hpp"

#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_compositor/render/retenido.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/png.hpp"
#include "scene/scene.hpp"

namespace quorbel_widget_testing {

namespace stages = quorbel_compositor::render;

quorbel_text::Typesetter& typesetter() {
  // Built on a thread's first call and kept until the thread ends, so measuring and painting on
  // one thread share it and need no lock.
  thread_local quorbel_text::Typesetter ts(quorbel_text::SystemFonts::none());
  return ts;
}

quorbel_layout::Rect Laid::rect(std::size_t i) const {
  const auto r = layout.get(node(i).layout_id);
  // EXPECT and not ASSERT, which would need a function returning void; the caller goes on with an
  // empty rectangle.
  EXPECT_TRUE(r) << "node " << i << " has no rectangle";
  return r.value_or(quorbel_layout::Rect{});
}

std::optional<std::size_t> Laid::find(std::string_view name, std::size_t nth) const {
  for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
    const auto& n = mounted.nodes[i];
    const bool labelled = n.semantics && n.semantics->label && *n.semantics->label == name;
    const bool texted = n.text && n.text->text == name;
    // The count goes down on a match alone, since && stops before it otherwise. With `nth` 1 the
    // first match lowers it to 0 and the second is returned. A node matching by both label and
    // text counts once.
    if ((labelled || texted) && nth-- == 0) return i;
  }
  return std::nullopt;
}

std::optional<quorbel_compositor::ErasedMsg> Laid::click(float x, float y) const {
  const auto hit = stages::hit::hit_test_pred(stages::hit::Predicate::Click, mounted.nodes, layout, x, y);
  if (!hit) return std::nullopt;
  const auto& n = node(*hit);
  // A fixed message wins over a handler that wants the position.
  if (n.on_click) return n.on_click;
  if (n.rare_fields().on_click_at) {
    const quorbel_layout::Rect r = rect(*hit);
    // The handler gets the point relative to its node: a click at y 50 on a node whose top is at
    // 40 arrives as 10.
    return n.rare_fields().on_click_at(x - r.x, y - r.y, r.w, r.h);
  }
  return std::nullopt;
}

std::optional<quorbel_compositor::ErasedMsg> Laid::enter(std::size_t i) const {
  return node(i).rare_fields().on_pointer_enter;
}

namespace {

// Lays out a mounted tree measuring its text with the shared typesetter.
bool compute_layout(quorbel_layout::LayoutTree& tree, Laid& laid, float width, float height) {
  stages::medicion::TypesetterMeasurer measurer(typesetter());
  auto computed = tree.compute_with_measure_reciclando(
      laid.mounted.root, width, height, stages::medicion::MountMeasure(laid.mounted, measurer), std::nullopt);
  EXPECT_TRUE(computed) << "layout failed";
  // Tells the callers to skip splicing, which needs the rectangles.
  if (!computed) return false;
  laid.layout = std::move(*computed);
  return true;
}

}  // namespace

Laid lay_out(quorbel_compositor::ViewNode view, float width, float height) {
  // Lives for this call alone, so nothing memoised reaches a later layout.
  stages::memo::MemoRegistry memos;
  return lay_out(std::move(view), width, height, memos);
}

Laid lay_out(quorbel_compositor::ViewNode view, float width, float height,
             stages::memo::MemoRegistry& memos) {
  quorbel_layout::LayoutTree tree;
  Laid laid;
  // Memoised subtrees are spliced in as the window's frame does.
  std::vector<stages::memo::MemoBuilder> builders;
  // Has to come before mounting, which consumes the view.
  stages::memo::take_memo_builders(view, builders);
  laid.mounted = stages::montaje::mount(tree, std::move(view));
  const bool computed = compute_layout(tree, laid, width, height);
  if (computed && !builders.empty())
    stages::memo::splice_memos(laid.mounted, laid.layout, builders, memos, typesetter());
  return laid;
}

Laid lay_out_next(Laid last, quorbel_compositor::ViewNode view, float width, float height,
                  stages::memo::MemoRegistry& memos) {
  quorbel_layout::LayoutTree tree;
  std::vector<stages::memo::MemoBuilder> builders;
  stages::memo::take_memo_builders(view, builders);
  // Has to come before the mount below, which moves last frame's tree away while the loan is drawn
  // up from it.
  stages::memo::RowLoan loan = stages::memo::lend_kept_rows(memos, std::move(last.kept), last.mounted);
  Laid laid;
  laid.mounted = stages::retenido::mount_incremental_reciclando(tree, std::move(view), std::nullopt,
                                                                std::move(last.mounted))
                     .mounted;
  const bool computed = compute_layout(tree, laid, width, height);
  if (computed && !builders.empty())
    laid.kept = stages::memo::splice_frame_memos(laid.mounted, laid.layout, builders, memos, typesetter(),
                                                 std::move(loan));
  return laid;
}

scene::RgbaImage render(const Laid& laid, std::uint32_t width, std::uint32_t height,
                        const scene::Color& base) {
  scene::Scene s;
  // Covers the whole node list. Painting also runs the nodes' own painters, so it can do more than
  // draw: the scroll body stores its height at this point.
  stages::rango::paint_range(s, laid.mounted.nodes, laid.layout, typesetter(), std::nullopt, std::nullopt, 0,
                             laid.mounted.nodes.size(), geometry::Affine::identity());
  scene::Rasterizer rasterizer;
  scene::RgbaImage image;
  EXPECT_TRUE(rasterizer.render(s, base, width, height, image));
  return image;
}

::testing::AssertionResult matches_reference(const scene::RgbaImage& image, const std::string& reference,
                                             const std::string& actual) {
  // Written before any comparison, so the picture is there to look at even when no reference
  // exists yet.
  scene::write_png(image, actual);
  const auto expected = scene::read_png(reference);
  if (!expected)
    return ::testing::AssertionFailure() << "no reference image " << reference << "; see " << actual;
  const auto d = scene::compare_rgb(image, *expected);
  if (!d) return ::testing::AssertionFailure() << "the size differs from " << reference << "; see " << actual;
  // Anti-aliasing differences pass; a moved row, a lost glyph or a wrong colour does not.
  if (d->off_fraction >= 0.004 || d->mean >= 1.0) {
    return ::testing::AssertionFailure() << d->off_fraction << " of the pixels differ from " << reference
                                         << ", mean difference " << d->mean << "; see " << actual;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorbel_widget_testing
