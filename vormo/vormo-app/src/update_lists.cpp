// Scrolling the note list and the peer list, kept within their rows.

#include "handlers.hpp"
#include "panels/lists.hpp"
#include "vormo_app/editing.hpp"

namespace vormo_app::handlers {
namespace {

// Moves the list's offset by `delta` and keeps it within its rows as they are now.
void scroll_within(Model& model, msg::ScrolledList list, float delta) {
  const bool notes = list == msg::ScrolledList::Notes;
  const std::size_t rows =
      notes ? panels::lists::note_row_count(model, estado::now_secs()) : model.peers.size();
  float& offset = notes ? model.list_scroll : model.peers_scroll;
  const float viewport = panels::lists::viewport(model, notes ? model.list_alto : model.peers_alto);
  offset = quorbel_widget_scroll::clamp_offset(
      offset + delta, static_cast<float>(rows) * panels::lists::ROW_HEIGHT, viewport);
}

}  // namespace

void on(Model& model, msg::ListScroll m, const Handle&) {
  scroll_within(model, m.list, m.delta);
}

void keep_shown_list_in_range(Model& model) {
  // A search, a deletion, an import or a closed receive panel can leave fewer
  // rows than the offset passed; the shown list then scrolls back to its last rows.
  if (model.receive_open) {
    scroll_within(model, msg::ScrolledList::Peers, 0);
  } else if (model.show_list) {
    scroll_within(model, msg::ScrolledList::Notes, 0);
  }
}

}  // namespace vormo_app::handlers
