#pragma once
// What the views keep from frame to frame beside the model, never in it: the
// parts of the main view worked out of the notebook (the note list's rows, the
// loose notes of the strip and the cords' columns) and the visible heights of
// the scrolled lists as last painted, each under its list's key.
//
// A kept part is reused only while everything it was made from is as it was
// (the store's revision, the capture order, the search, the selection, the
// palette, the canvas's size and scroll) and the time has not reached the first
// second at which a note would turn to sediment; otherwise it is made again.
// The update step reads the heights and the kept rows too: a scroll stays
// within the rows that are seen. UI thread only.

#include <cstddef>
#include <memory>

#include "quorbel_widget_scroll/scroll.hpp"
#include "vormo_app/msg.hpp"

namespace vormo_app::panels {

struct ViewMemo;

// How often each part was made, for telling a kept part from a remade one.
struct ViewMemoBuilds {
  std::size_t rows = 0;
  std::size_t sueltos = 0;
  std::size_t canvas = 0;
  std::size_t shades = 0;  // the kept canvas shaded again, its columns kept
  bool operator==(const ViewMemoBuilds&) const = default;
};

class ViewTables {
 public:
  ViewTables();
  ~ViewTables();
  ViewTables(ViewTables&&) noexcept;
  ViewTables& operator=(ViewTables&&) noexcept;

  ViewMemo& memo() { return *memo_; }
  ViewMemoBuilds builds() const;
  // The cell the list's paint writes its visible height into (0 before its first paint).
  const quorbel_widget_scroll::AltoVisible& painted_height(modelo::msg::ScrolledList list) const {
    return list == modelo::msg::ScrolledList::Notes ? notes_height_ : peers_height_;
  }

 private:
  std::unique_ptr<ViewMemo> memo_;
  quorbel_widget_scroll::AltoVisible notes_height_;
  quorbel_widget_scroll::AltoVisible peers_height_;
};

}  // namespace vormo_app::panels
