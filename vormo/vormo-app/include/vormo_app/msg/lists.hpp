#pragma once
// Scrolling the note list and the peer list. Msg takes it at 62.

#include <cstdint>

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

// Which list a scroll moves.
enum class ScrolledList : std::uint8_t { Notes = 0, Peers = 1 };
// Scrolls a list by `delta` pixels (positive: down).
struct ListScroll {
  ScrolledList list = ScrolledList::Notes;
  float delta = 0;
  bool operator==(const ListScroll&) const = default;
};

using ListMessages = Family<ListScroll>;

}  // namespace vormo_app::modelo::msg
