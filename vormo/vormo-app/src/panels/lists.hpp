#pragma once
// What the note list and the peer list share with the update step that
// scrolls them: their rows and the height they are seen through.

#include <cstdint>
#include <vector>

#include "quorbel_widget_scroll/scroll.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/view_tables.hpp"

namespace vormo_app::panels::lists {

inline constexpr float ROW_HEIGHT = 26.0f;

// The note list's rows: the notes of the capture order that match the search,
// live ones then sediment, each newest first; `hidden` counts those the search hides.
struct NoteRows {
  std::vector<const vormo_core::note::Note*> live;
  std::vector<const vormo_core::note::Note*> sediment;
  std::size_t hidden = 0;
  std::size_t size() const { return live.size() + sediment.size(); }
};
// Made afresh from the model; the list itself keeps its rows (`note_row_count`).
NoteRows note_rows(const modelo::Model& model, std::uint64_t now);
// How many rows the note list shows at `now`, from the rows the view keeps when they still hold.
std::size_t note_row_count(const modelo::Model& model, ViewTables& tables, std::uint64_t now);

// The list's visible height as last painted; before its first paint, what the
// left panel leaves it of the canvas height.
float viewport(const modelo::Model& model, const ViewTables& tables, modelo::msg::ScrolledList list);

}  // namespace vormo_app::panels::lists
