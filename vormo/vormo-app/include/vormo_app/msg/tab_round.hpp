#pragma once
// The Tab round over the buttons. Msg takes it at 64.

#include <cstdint>

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

// Tab (or assistive technology) moved the focus onto the button with this key
// (`tab_key`): no field takes the keys, and the button shows that it is focused.
struct FocusButton {
  std::uint64_t key = 0;
  bool operator==(const FocusButton&) const = default;
};

using TabRoundMessages = Family<FocusButton>;

}  // namespace vormo_app::modelo::msg
