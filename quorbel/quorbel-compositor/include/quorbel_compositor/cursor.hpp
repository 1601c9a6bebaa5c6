#pragma once
// Pointer shapes a node can ask for while it is the cursor target.

#include <cstdint>

namespace quorbel_compositor {

enum class CursorKind : std::uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  Crosshair = 3,
  Move = 4,
  Grab = 5,
  Grabbing = 6,
  NotAllowed = 7,
  Wait = 8,
  Progress = 9,
  Help = 10,
  ColResize = 11,
  RowResize = 12,
  EwResize = 13,
  NsResize = 14,
  NeswResize = 15,
  NwseResize = 16,
  ZoomIn = 17,
  ZoomOut = 18,
};

}  // namespace quorbel_compositor
