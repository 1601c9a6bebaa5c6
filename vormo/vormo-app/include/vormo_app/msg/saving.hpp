#pragma once
// What the saver reports. Msg takes it at 63.

#include <cstdint>
#include <optional>
#include <string>

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

// The saver finished a save that failed (its error's text), or the first one
// that worked after a failure (no error).
struct Saved {
  std::optional<std::string> error;
  bool operator==(const Saved&) const = default;
};

using SavingMessages = Family<Saved>;

}  // namespace vormo_app::modelo::msg
