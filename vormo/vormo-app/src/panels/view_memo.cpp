#include "view_memo.hpp"

#include <algorithm>

#include "vormo_app/editing.hpp"

namespace vormo_app::panels {

void GoodFor::until_sediment(const vormo_core::note::Note& note) {
  const auto turns = estado::sedimento_desde(note);
  if (turns && *turns > since) until = std::min(until, *turns);
}

std::shared_ptr<ViewMemo> new_view_memo() {
  return std::make_shared<ViewMemo>();
}

ViewMemoBuilds builds_of(const ViewMemo& memo) {
  return memo.builds;
}

}  // namespace vormo_app::panels
