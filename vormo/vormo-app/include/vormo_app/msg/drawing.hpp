#pragma once
// The drawing panel: its tools, gestures, history and text. Msg takes them at
// 15 to 25, in this order.

#include <cstdint>

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

struct OpenDrawing {
  std::uint64_t nota = 0;
  bool operator==(const OpenDrawing&) const = default;
};
// Closes the drawing, saving it when it changed.
struct CloseDrawing {
  bool operator==(const CloseDrawing&) const = default;
};
struct DrawingTool {
  std::uint8_t tool = 0;
  bool operator==(const DrawingTool&) const = default;
};
// A finished drag on the board.
struct DrawingDrag {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  std::uint8_t flag = 0;
  bool operator==(const DrawingDrag&) const = default;
};
struct DrawingClick {
  float x = 0;
  float y = 0;
  bool operator==(const DrawingClick&) const = default;
};
struct DrawingScroll {
  float delta = 0;
  bool operator==(const DrawingScroll&) const = default;
};
// Where the pointer is over the board.
struct DrawingPointer {
  float x = 0;
  float y = 0;
  bool operator==(const DrawingPointer&) const = default;
};
struct DrawingUndo {
  bool operator==(const DrawingUndo&) const = default;
};
struct DrawingRedo {
  bool operator==(const DrawingRedo&) const = default;
};
// Places the typed text on the board.
struct ConfirmDrawingText {
  bool operator==(const ConfirmDrawingText&) const = default;
};
struct CancelDrawingText {
  bool operator==(const CancelDrawingText&) const = default;
};

using DrawingMessages = Family<OpenDrawing, CloseDrawing, DrawingTool, DrawingDrag, DrawingClick, DrawingScroll, DrawingPointer, DrawingUndo, DrawingRedo, ConfirmDrawingText, CancelDrawingText>;

}  // namespace vormo_app::modelo::msg
