#include "view_memo.hpp"

#include <algorithm>

#include "vormo_app/editing.hpp"

namespace vormo_app::panels {

void GoodFor::until_sediment(const vormo_core::note::Note& note) {
  if (note.cuerda || estado::es_sedimento(note, since)) return;
  const std::uint64_t last = std::max(note.created, note.updated);
  const std::uint64_t turns =
      last > NEVER - estado::SEDIMENT_AGE - 1 ? NEVER : last + estado::SEDIMENT_AGE + 1;
  until = std::min(until, turns);
}

std::shared_ptr<ViewMemo> new_view_memo() {
  return std::make_shared<ViewMemo>();
}

ViewMemoBuilds builds_of(const ViewMemo& memo) {
  return memo.builds;
}

}  // namespace vormo_app::panels
