#pragma once
// Painting a range of the mounted list into a vector scene, in one forward pass:
// each node draws its own decoration (underlay, shadows, background, border, image,
// painter, text) and opens the layers that enclose its descendants (blend, opacity,
// mask, clip); a layer opened at a node closes when the pass reaches its
// `subtree_end`. Every layer opened by a call is closed by it, so consecutive
// ranges can be painted one after the other into one scene.

#include <cstddef>
#include <optional>
#include <span>

#include "geometry/geometry.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_compositor::render::rango {

// At most this many clip layers of clipping nodes are open at once; deeper clipping
// nodes leave their descendants unclipped.
inline constexpr std::size_t MAX_CLIPS = 3;

// Paints nodes [start, end) of `nodes` under `base`. `hovered` and `drop_target`
// index the same list (the caller's hit tests); a node without a rectangle in
// `layout` draws nothing and opens nothing. An over-layer node other than the first
// of the range is skipped with its subtree. `end` must not exceed the list when
// start < end.
//
// `visible`: the part of the scene that shows (the window, in scene coordinates).
// With it, what lies wholly outside it or outside an enclosing clip is left out
// before it costs anything (text is not laid out; a clipping node's subtree, or a
// small subtree whose every node draws outside, is stepped over); the pixels are
// those of the whole range. Without it everything is painted. Returns the number
// of nodes that drew something of their own.
std::size_t paint_range(scene::Scene& scene, std::span<const MountedNode> nodes,
                        const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                        std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                        std::size_t start, std::size_t end, const geometry::Affine& base,
                        std::optional<geometry::Rect> visible = std::nullopt);

// True when nothing of the subtree at `start` can show inside `visible` (scene
// coordinates, with no transform or clip around the subtree): the look painting with
// `visible` takes before it steps over a small subtree. False when unsure.
bool subtree_hidden(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                    quorbel_text::Typesetter& typesetter, std::size_t start, const geometry::Rect& visible);

}  // namespace quorbel_compositor::render::rango
