#pragma once
// The passes a full frame runs on the GPU after its raster is uploaded.

#include <cstdint>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "redraw_detail.hpp"

namespace quorbel_hal {
class Frame;
}

namespace quorbel_ui {
struct RuntimeState;
struct OverlayCache;
}  // namespace quorbel_ui

namespace quorbel_ui::eventloop::redraw {

// What a frame's passes drew.
struct Composited {
  bool blurs = false;     // a backdrop blur or a blur effect
  bool filters = false;   // a colour matrix
  bool painters = false;  // a GPU painter was called
  bool over = false;      // the over layers were composited
  bool overlay = false;   // the overlay rendered apart was composited
  bool any() const { return blurs || filters || painters || over || overlay; }
};

struct FramePasses {
  const quorbel_compositor::Mounted& mounted;
  const quorbel_layout::ComputedLayout& layout;
  const OverlayCache* overlay = nullptr;
  bool overlay_apart = false;
  // The over scratch holds this frame's over layers, for `region`.
  bool over_ready = false;
  detail::OverRegion region;
};

// Records, into the frame's command buffer, over its uploaded raster: the backdrop
// blurs, the effects' blurs and colour matrices, the GPU painters, the over layers
// and the overlay rendered apart (uploaded into the frame's overlay texture first).
// Failures are warnings; the frame is presented all the same.
Composited passes_after_raster(RuntimeState& s, quorbel_hal::Frame& frame, const FramePasses& passes);

}  // namespace quorbel_ui::eventloop::redraw
