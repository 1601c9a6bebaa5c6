#pragma once
// What a node's GPU painter draws with: the frame's device stack, the frame whose
// command buffer records the work, and the texture it draws into (the frame's main
// or overlay intermediate texture). The frame pipeline fills it for one frame.

namespace quorbel_hal {

class Hal;
class Frame;
class Textura;

struct GpuPaintTarget {
  const Hal* hal = nullptr;
  Frame* frame = nullptr;
  const Textura* target = nullptr;
};

}  // namespace quorbel_hal
