#pragma once
// What painting a node shares with the other walks over the mounted list: the
// node's own transform, its sticky offset, and the mask layers closed at the end
// of a subtree. Hit testing uses the same transform and sticky offset, so input
// meets a node where it is drawn.

#include <cfloat>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry/geometry.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/rect.hpp"
#include "scene/scene.hpp"

namespace quorbel_compositor::render::pintado {

// The node's transform about its pivot (node origin + offset + fraction × size; the
// centre without an origin), with the translate fraction (fx × w, fy × h) added to
// the translation; none when the node has neither a transform nor a fraction.
std::optional<geometry::Affine> resolve_node_transform(
    const std::optional<geometry::Affine>& transform, const std::optional<geometry::Vec2>& translate_fraction,
    const std::optional<TransformOrigin>& transform_origin, const quorbel_layout::Rect& rect);

// How far a sticky node moves to stay inside its container (window pixels).
struct StickyOffset {
  float dx = 0.0f;
  float dy = 0.0f;
  bool operator==(const StickyOffset&) const = default;
  bool moves() const { return dx != 0.0f || dy != 0.0f; }
};

// The container of a node that no clipping ancestor encloses.
inline constexpr quorbel_layout::Rect STICKY_NO_CONTAINER{0.0f, 0.0f, FLT_MAX, FLT_MAX};

// The offset of a node with `sticky` at `rect` inside `container`: top wins over
// bottom, left over right.
StickyOffset sticky_offset(const Sticky& sticky, const quorbel_layout::Rect& rect,
                           const quorbel_layout::Rect& container);

// The sticky containers of a pre-order walk: every clipping node with a rectangle
// is the container of its descendants until the walk reaches its `subtree_end`.
// Painting and hit testing both go through `enter`, so they agree on the offset.
class StickyContainers {
 public:
  // Forgets the containers whose subtree ended before index `i`.
  void leave(std::size_t i);
  // The offset of `node` (at `rect`, reached at index i) against the innermost open
  // container; then `node` becomes a container when it clips.
  StickyOffset enter(const MountedNode& node, const quorbel_layout::Rect& rect);
  void clear() { open_.clear(); }

 private:
  struct Container {
    std::size_t end;
    quorbel_layout::Rect rect;
  };
  std::vector<Container> open_;
};

// The clip shape of a clipping node at `rect` (its SVG path, polygon, ellipse or
// inset rectangle, in window coordinates before transforms), with its fill rule;
// none when its SVG path data does not parse, so that it clips nothing. Painting
// and hit testing use the same shape.
struct ClipShape {
  geometry::Shape shape;
  scene::Fill fill = scene::Fill::NonZero;
};
std::optional<ClipShape> clip_shape(const MountedNode& node, const quorbel_layout::Rect& rect);

// Whether `p` lies inside `shape` filled with `fill` (a rectangle's right and bottom
// edges are outside; curves are flattened as the renderer flattens them).
bool contains(const ClipShape& shape, geometry::Point p);

// SVG path data parsed once and kept while it is in use: a view rebuilt every frame
// with the same path reparses nothing. None when the data does not parse.
const std::optional<geometry::BezPath>& parsed_svg(const std::string& data);
// How many path data strings `parsed_svg` has parsed in this thread (diagnostics, tests).
std::uint64_t svg_parses();

// Closes a mask layer opened over `rect` under `transform`: the window (rect narrowed
// by the placement's window insets) becomes a luminance mask (or, with `alpha_mask`,
// a destination-in layer) holding the mask image and the further `masks` combined
// with it. The caller then pops the node's own content layer.
void paint_mask_close(scene::Scene& scene, const scene::ImageBrush& image, std::span<const MaskEntry> masks,
                      const geometry::Rect& rect, const geometry::Affine& transform,
                      const std::optional<MaskPlacement>& placement);

// Draws a mask image into `rect` under `transform`: stretched without a placement,
// otherwise sized, offset and tiled as the placement says.
void draw_mask_layer(scene::Scene& scene, const scene::ImageBrush& image, const geometry::Rect& rect,
                     const geometry::Affine& transform, const std::optional<MaskPlacement>& placement);

}  // namespace quorbel_compositor::render::pintado
