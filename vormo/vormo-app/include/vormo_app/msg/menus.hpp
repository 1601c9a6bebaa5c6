#pragma once
// The menubar and the edit menu. Msg takes them at 52 to 61, in this order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vormo_app/focus.hpp"
#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

struct OpenMenubar {
  std::optional<std::size_t> menu;  // none closes the open menu
  bool operator==(const OpenMenubar&) const = default;
};
struct MenuCommand {
  std::string id;
  bool operator==(const MenuCommand&) const = default;
};
struct MenubarNav {
  std::int32_t step = 0;
  bool operator==(const MenubarNav&) const = default;
};
struct MenubarActivate {
  bool operator==(const MenubarActivate&) const = default;
};
struct AnimationFrame {
  bool operator==(const AnimationFrame&) const = default;
};
struct EditMenuStep {
  std::int32_t step = 0;
  bool operator==(const EditMenuStep&) const = default;
};
struct EditMenuActivate {
  bool operator==(const EditMenuActivate&) const = default;
};
struct OpenEditMenu {
  float x = 0;
  float y = 0;
  // The text field under the click, focused first; none keeps the focus.
  FocusField field = FocusField::None;
  bool operator==(const OpenEditMenu&) const = default;
};
// An edit action code: 0 undo, 1 redo, 2 cut, 3 copy, 4 paste, 5 delete, 6 select all, 7 none.
struct EditMenuAction {
  std::uint8_t action = 0;
  bool operator==(const EditMenuAction&) const = default;
};
struct CloseMenus {
  bool operator==(const CloseMenus&) const = default;
};

using MenuMessages = Family<OpenMenubar, MenuCommand, MenubarNav, MenubarActivate, AnimationFrame, EditMenuStep, EditMenuActivate, OpenEditMenu, EditMenuAction, CloseMenus>;

}  // namespace vormo_app::modelo::msg
