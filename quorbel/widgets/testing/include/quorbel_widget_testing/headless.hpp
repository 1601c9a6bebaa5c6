#pragma once
// Widgets laid out and painted without a window, as a frame would: mount, layout with
// text measurement, hit tests and painting into a scene rasterised by the Cairo
// rasteriser. Text uses the compiled-in fonts only, so renders are the same on every
// machine.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "scene/raster.hpp"

namespace quorbel_text {
class Typesetter;
}
namespace quorbel_widget_testing {

// The calling thread's typesetter over the compiled-in fonts.
quorbel_text::Typesetter& typesetter();

struct Laid {
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
  // Where the frame's splice left its memoised subtrees, for the next frame.
  quorbel_compositor::render::memo::KeptRows kept;

  const quorbel_compositor::MountedNode& node(std::size_t i) const { return mounted.nodes.at(i); }
  // The node's rectangle; a node the layout has no rectangle for fails the test.
  quorbel_layout::Rect rect(std::size_t i) const;
  // The `nth` node (in pre-order) whose accessibility label or text is `name`.
  std::optional<std::size_t> find(std::string_view name, std::size_t nth = 0) const;
  // The message a click at (x, y) yields, as the runtime picks it: the topmost clickable node.
  std::optional<quorbel_compositor::ErasedMsg> click(float x, float y) const;
  // What the pointer entering the node yields.
  std::optional<quorbel_compositor::ErasedMsg> enter(std::size_t i) const;
};

// Mounts `view` and lays it out in a window of width × height.
Laid lay_out(quorbel_compositor::ViewNode view, float width, float height);
// The same, its memoised subtrees served from and kept in `memos` as a window's
// frames keep them from one to the next.
Laid lay_out(quorbel_compositor::ViewNode view, float width, float height,
             quorbel_compositor::render::memo::MemoRegistry& memos);
// The window's frame after `last`: as `lay_out` with `memos`, but mounted into last
// frame's tree, whose memoised subtrees stay where they lie when they still fit.
Laid lay_out_next(Laid last, quorbel_compositor::ViewNode view, float width, float height,
                  quorbel_compositor::render::memo::MemoRegistry& memos);

// Paints the laid-out tree over `base` and rasterises it.
scene::RgbaImage render(const Laid& laid, std::uint32_t width, std::uint32_t height,
                        const scene::Color& base);

// Compares a render with the PNG at `reference` (anti-aliasing differences pass); the
// render is written to `actual` for looking at.
::testing::AssertionResult matches_reference(const scene::RgbaImage& image, const std::string& reference,
                                             const std::string& actual);

#if defined(TEST_SOURCE_DIR) && defined(TEST_BINARY_DIR)
// The same for the reference image `name`.png under the test's `reference` folder.
inline ::testing::AssertionResult matches_reference(const scene::RgbaImage& image, const std::string& name) {
  return matches_reference(image, std::string(TEST_SOURCE_DIR) + "/reference/" + name + ".png",
                           std::string(TEST_BINARY_DIR) + "/" + name + ".actual.png");
}
#endif

}  // namespace quorbel_widget_testing
