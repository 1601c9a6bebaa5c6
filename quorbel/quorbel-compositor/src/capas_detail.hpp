#pragma once
// `paint_over_layers_at` with its diagnostics switch given, for tests.

#include <cstdint>

#include "quorbel_compositor/render/capas.hpp"

namespace quorbel_compositor::render::capas::detail {

// Whether painting the over layers writes its "[over]" lines.
enum class OverDiagnostics : std::uint8_t { Quiet, Written };

bool paint_over_layers_at(OverDiagnostics diagnostics, scene::Scene& scene,
                          std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                          quorbel_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                          std::optional<std::size_t> drop_target, float offset_x, float offset_y);

}  // namespace quorbel_compositor::render::capas::detail
