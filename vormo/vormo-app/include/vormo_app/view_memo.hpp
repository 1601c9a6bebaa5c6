#pragma once
// What the main view works out of the notebook and keeps from frame to frame:
// the note list's rows, the loose notes of the strip and the cords' columns.
// Each part is reused only while everything it was made from is as it was (the
// store's revision, the capture order, the search, the selection, the palette,
// the canvas's size and scroll) and the time has not reached the first second
// at which a note would turn to sediment; otherwise it is made again.

#include <cstddef>
#include <memory>

namespace vormo_app::panels {

struct ViewMemo;

std::shared_ptr<ViewMemo> new_view_memo();

// How often each part was made, for telling a kept part from a remade one.
struct ViewMemoBuilds {
  std::size_t rows = 0;
  std::size_t sueltos = 0;
  std::size_t canvas = 0;
  bool operator==(const ViewMemoBuilds&) const = default;
};
ViewMemoBuilds builds_of(const ViewMemo& memo);

}  // namespace vormo_app::panels
