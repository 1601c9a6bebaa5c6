#pragma once
// Over layers and GPU painters: what the frame pipeline draws after the main scene.
//
// A node with `over_layer` set is left out of the normal passes with its subtree
// and painted into a separate over scene, which the frame pipeline renders into a
// scratch texture covering only the layers' box and composites above the frame.
// `paint_over` painters draw into the same over scene; `gpu_painter`s record GPU
// work into the frame after its scene is rendered.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_text {
class Typesetter;
}
namespace quorbel_hal {
struct GpuPaintTarget;
}

namespace quorbel_compositor::render::capas {

// A box in window pixels.
struct OverBox {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  bool operator==(const OverBox&) const = default;
};

// Margin added on every side of the over box.
inline constexpr float OVER_MARGIN = 8.0f;

// The union of every over layer's nodes and every over-painted node (each widened by
// its `shadow`), grown by OVER_MARGIN; none when the list has neither.
std::optional<OverBox> over_bbox(std::span<const MountedNode> nodes,
                                 const quorbel_layout::ComputedLayout& layout);
// The operations over a whole tree look only at its marked nodes, when it lists them;
// the results are the same.
std::optional<OverBox> over_bbox(const Mounted& mounted, const quorbel_layout::ComputedLayout& layout);

// Paints every over layer of the list, moved by (−offset_x, −offset_y); true when at
// least one was painted. With QUORBEL_DEBUG_OVER set, writes one "[over]" line per
// layer and a summary line.
bool paint_over_layers_at(scene::Scene& scene, std::span<const MountedNode> nodes,
                          const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                          float offset_x, float offset_y);
bool paint_over_layers_at(scene::Scene& scene, const Mounted& mounted,
                          const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                          float offset_x, float offset_y);

// Calls every `paint_over` painter of a node with a rectangle, in node order, with the
// rectangle moved by (−offset_x, −offset_y); true when at least one was called.
bool paint_over_at(scene::Scene& scene, std::span<const MountedNode> nodes,
                   const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                   float offset_x, float offset_y);
bool paint_over_at(scene::Scene& scene, const Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
                   quorbel_text::Typesetter& typesetter, float offset_x, float offset_y);

// Calls every `gpu_painter` of a node with a rectangle, in node order, with the
// frame's target, the node's rectangle and the target's size; true when one was called.
bool paint_gpu(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
               const quorbel_hal::GpuPaintTarget& target, std::uint32_t width, std::uint32_t height);
bool paint_gpu(const Mounted& mounted, const quorbel_layout::ComputedLayout& layout,
               const quorbel_hal::GpuPaintTarget& target, std::uint32_t width, std::uint32_t height);

// Some node has a `paint_over` painter or `over_layer` set.
bool has_over_painter(std::span<const MountedNode> nodes);
bool has_over_painter(const Mounted& mounted);
// Some node has a `gpu_painter`.
bool has_gpu_painter(std::span<const MountedNode> nodes);
bool has_gpu_painter(const Mounted& mounted);

// QUORBEL_DEBUG_OVER set to any valid Unicode value (read once per process).
bool debug_over_enabled();

// "Some(Rect { x: .., y: .., w: .., h: .. })" or "None", for diagnostic lines.
std::string debug_rect(const std::optional<quorbel_layout::Rect>& r);

}  // namespace quorbel_compositor::render::capas
