#include "view_memo.hpp"

#include <algorithm>

#include "vormo_app/editing.hpp"

namespace vormo_app::panels {

void GoodFor::until_sediment_from(std::uint64_t later) {
  const auto turns = estado::sediment_from(later);
  if (turns && *turns > since) until = std::min(until, *turns);
}

ViewTables::ViewTables() : memo_(std::make_unique<ViewMemo>()) {}
ViewTables::~ViewTables() = default;
ViewTables::ViewTables(ViewTables&&) noexcept = default;
ViewTables& ViewTables::operator=(ViewTables&&) noexcept = default;

ViewMemoBuilds ViewTables::builds() const {
  return memo_->builds;
}

}  // namespace vormo_app::panels
