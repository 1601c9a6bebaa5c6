#pragma once
// Accessibility data of a view node, as the accessibility tree reads it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorbel_compositor::semantics {

// Immutable shared text: cloning into the accessibility tree costs a reference count.
using SharedStr = std::shared_ptr<const std::string>;

// Each value maps to one platform accessibility role and is named after it.
enum class Role : std::uint8_t {
  Button = 0,
  TextInput = 1,
  Heading = 2,
  CheckBox = 3,
  Label = 4,
  Link = 5,
  MenuItem = 6,
  Tab = 7,
  Image = 8,
  Slider = 9,
  Group = 10,
  TabList = 11,
  Toolbar = 12,
  MenuBar = 13,
  Menu = 14,
  List = 15,
  ListItem = 16,
  Tree = 17,
  TreeItem = 18,
  Table = 19,
  Row = 20,
  Cell = 21,
  ColumnHeader = 22,
  ProgressIndicator = 23,
  Alert = 24,
  Status = 25,
  Tooltip = 26,
  Switch = 27,
  Dialog = 28,
  MultilineTextInput = 29,
  Terminal = 30,
  Splitter = 31,
  Generic = 32,        // a plain container
  PasswordInput = 33,  // a field whose text is never exposed
};

enum class TriState : std::uint8_t { False = 0, True = 1, Unset = 2 };

constexpr TriState tri(bool on) { return on ? TriState::True : TriState::False; }

// A shape a node's painter draws that assistive technology sees as a node of its
// own: its rectangle relative to the node's, its role and name, and the parts drawn
// inside it. Activating a part clicks the node (`on_click_at`) at the part's centre.
struct AccessiblePart {
  Role role = Role::Generic;
  std::string label;
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  std::vector<AccessiblePart> parts;
};
using AccessibleParts = std::shared_ptr<const std::vector<AccessiblePart>>;

struct SemanticsSpec {
  SharedStr label;
  SharedStr description;
  SharedStr value;
  Role role = Role::Generic;
  TriState checked = TriState::Unset;
  TriState pressed = TriState::Unset;
  TriState expanded = TriState::Unset;
  TriState disabled = TriState::Unset;
  TriState read_only = TriState::Unset;
  TriState required = TriState::Unset;
  // The keys that do what activating the node does, as the node shows them ("Ctrl+N").
  SharedStr shortcut;
  // An editable text's caret, in characters of `value`: with it, assistive
  // technology reads the node's text, caret and edits as a text's.
  std::optional<std::uint32_t> caret;
  // The highlighted item of an open menu or list.
  TriState selected = TriState::Unset;
  // The node and its subtree are left out of the accessibility tree: what they show
  // is spoken for by an ancestor (a label its button carries, a menu row's glyphs).
  TriState hidden = TriState::Unset;
};

}  // namespace quorbel_compositor::semantics

namespace quorbel_compositor {
using semantics::Role;
using semantics::SemanticsSpec;
}  // namespace quorbel_compositor
