// Scrolling the note list and the peer list, kept within their rows.

#include "handlers.hpp"
#include "panels/lists.hpp"
#include "vormo_app/editing.hpp"

namespace vormo_app::handlers {
namespace {

// Keeps the list's offset within its rows as they are now.
void keep_in_range(Model& model, panels::ViewTables& tables, msg::ScrolledList list) {
  const bool notes = list == msg::ScrolledList::Notes;
  const std::size_t rows =
      notes ? panels::lists::note_row_count(model, tables, estado::now_secs()) : model.peers.size();
  float& offset = notes ? model.list_scroll : model.peers_scroll;
  const float viewport = panels::lists::viewport(model, tables, list);
  offset = quorbel_widget_scroll::clamp_offset(offset, static_cast<float>(rows) * panels::lists::ROW_HEIGHT,
                                               viewport);
}

}  // namespace

void on(Model& model, msg::ListScroll m, Effects&) {
  (m.list == msg::ScrolledList::Notes ? model.list_scroll : model.peers_scroll) += m.delta;
}

void keep_lists_in_range(Model& model, panels::ViewTables& tables, std::optional<msg::ScrolledList> scrolled) {
  // A search, a deletion, an import or a closed receive panel can leave fewer
  // rows than the offset passed; the shown list then scrolls back to its last rows.
  std::optional<msg::ScrolledList> shown;
  if (model.receive_open) {
    shown = msg::ScrolledList::Peers;
  } else if (model.show_list) {
    shown = msg::ScrolledList::Notes;
  }
  if (scrolled && scrolled != shown) keep_in_range(model, tables, *scrolled);
  if (shown) keep_in_range(model, tables, *shown);
}

}  // namespace vormo_app::handlers
