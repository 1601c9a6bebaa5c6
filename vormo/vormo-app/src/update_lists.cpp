// Scrolling the note list and the peer list, kept within their rows.

#include "handlers.hpp"
#include "panels/lists.hpp"
#include "vormo_app/editing.hpp"

namespace vormo_app::handlers {

void on(Model& model, msg::ListScroll m, const Handle&) {
  const bool notes = m.list == msg::ScrolledList::Notes;
  const std::size_t rows =
      notes ? panels::lists::note_row_count(model, estado::now_secs()) : model.peers.size();
  float& offset = notes ? model.list_scroll : model.peers_scroll;
  const float viewport = panels::lists::viewport(model, notes ? model.list_alto : model.peers_alto);
  offset = quorbel_widget_scroll::clamp_offset(
      offset + m.delta, static_cast<float>(rows) * panels::lists::ROW_HEIGHT, viewport);
}

}  // namespace vormo_app::handlers
