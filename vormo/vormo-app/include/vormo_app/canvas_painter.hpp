#pragma once
// The cords canvas's painter: what it keeps of the model, shared unchanged by
// the frames that show the same, and how it draws that into the canvas rectangle.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quorbel_layout/rect.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/model.hpp"

namespace scene {
class Scene;
}
namespace quorbel_text {
class Typesetter;
}

namespace vormo_app::panels {

struct CanvasSnapshot {
  std::optional<std::uint64_t> selected;
  std::optional<std::uint64_t> selected_cuerda;
  std::vector<cuerdas::CuerdaVis> cords;  // laid out at the canvas size's height
  std::array<scene::Color, quorbel_theme::Theme::PALETTE_SIZE> palette;
  bool no_cords = false;  // the store holds no cord at all
  // The resonance panel stands in the middle of the canvas, where the empty
  // store's hint would run under it: the hint is left out then.
  bool hint_covered = false;

  static CanvasSnapshot of(const modelo::Model& model, std::uint64_t now);
};

// The rule, then the empty-store hint (unless covered) or every cord near the visible width.
void paint_canvas(scene::Scene& s, quorbel_text::Typesetter& ts, const CanvasSnapshot& snapshot,
                  const quorbel_layout::Rect& rect);

}  // namespace vormo_app::panels
