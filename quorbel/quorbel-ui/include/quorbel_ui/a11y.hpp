#pragma once
// The accessibility tree of the main window: the last frame's mounted trees (the main
// tree and the overlay with its menus) turned into (id, node) pairs for the
// platform's accessibility bridge, and the mapping of the bridge's click requests back
// to the nodes' messages.
//
// Ids: 1 is the window's root, 1000 + i is mounted node i of the main tree (pre-order),
// OVERLAY_FIRST_ID + i node i of the overlay, and PART_ID_BASE + i · 2^20 + k the k-th
// accessible part (pre-order) of main node i. They name positions, not nodes: after a
// frame that changed the tree an id may stand for another node. Bounds are window
// pixels. A node marked hidden is left out with its subtree; its ids stay unused.
//
// Pure functions over mounted trees and their layouts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorbel_compositor/erased_msg.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/semantics.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace quorbel_ui::a11y {

inline constexpr std::uint64_t ROOT_ID = 1;
inline constexpr std::uint64_t FIRST_NODE_ID = 1000;
inline constexpr std::uint64_t OVERLAY_FIRST_ID = std::uint64_t{1} << 39;
inline constexpr std::uint64_t PART_ID_BASE = std::uint64_t{1} << 40;
// Parts one node may show; further ones are left out of the tree.
inline constexpr std::size_t MAX_PARTS = std::size_t{1} << 20;
// The root's label: the toolkit's name.
inline constexpr const char* ROOT_LABEL = "Quorbel";

// The platform's roles the tree uses, named as the platform names them.
enum class Role : std::uint8_t {
  Window,
  Button,
  TextInput,
  Heading,
  CheckBox,
  Label,
  Link,
  MenuItem,
  Tab,
  Image,
  Slider,
  Group,
  TabList,
  Toolbar,
  MenuBar,
  Menu,
  List,
  ListItem,
  Tree,
  TreeItem,
  Table,
  Row,
  Cell,
  ColumnHeader,
  ProgressIndicator,
  Alert,
  Status,
  Tooltip,
  Switch,
  Dialog,
  MultilineTextInput,
  Terminal,
  Splitter,
  GenericContainer,
  PasswordText,
};

// The platform role of a view node's role.
Role platform_role(quorbel_compositor::Role role);

// (x0, y0) the top-left corner, (x1, y1) the bottom-right one.
struct Bounds {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  bool operator==(const Bounds&) const = default;
};

struct Node {
  Role role = Role::GenericContainer;
  std::optional<Bounds> bounds;
  quorbel_compositor::semantics::SharedStr label;
  quorbel_compositor::semantics::SharedStr description;
  quorbel_compositor::semantics::SharedStr value;
  std::optional<bool> toggled;
  std::optional<bool> expanded;
  bool disabled = false;
  bool read_only = false;
  bool required = false;
  bool selected = false;
  // The keys of the click, as the node shows them.
  quorbel_compositor::semantics::SharedStr shortcut;
  // Present for an editable text: `value` is its text, this its caret in characters.
  std::optional<std::uint32_t> caret;
  // The actions the node offers.
  bool click = false;
  bool focus = false;
  std::vector<std::uint64_t> children;
};

// The root id; the tree names no toolkit and no version.
struct TreeDescription {
  std::uint64_t root = ROOT_ID;
};

using TreeId = std::array<std::uint8_t, 16>;

struct TreeUpdate {
  // The root first, then every shown node of the main tree in index order, the nodes'
  // parts, then the overlay's shown nodes.
  std::vector<std::pair<std::uint64_t, Node>> nodes;
  TreeDescription tree;
  TreeId tree_id{};
  std::uint64_t focus = ROOT_ID;
};

// Copies the accessibility data onto `node`: strings, toggled (from `checked`, else
// `pressed`), expanded, the flags, the shortcut and the caret.
void apply_semantics(Node& node, const quorbel_compositor::SemanticsSpec& semantics);

// The node whose click an activation of node `index` performs: the node itself when
// it takes clicks; else, for a node with a role other than `Generic`, its one
// clickable descendant outside nested role-carrying nodes (none when there are two).
std::optional<std::size_t> click_target(std::span<const quorbel_compositor::MountedNode> nodes,
                                        std::size_t index);

// What a click of `node` sends: `on_click_at` at the node's centre (none without a
// rectangle), else a clone of `on_click`.
quorbel_compositor::MsgOpt click_message(const quorbel_compositor::MountedNode& node,
                                         const quorbel_layout::ComputedLayout& layout);

// The node and the part (pre-order among the node's parts) a part id names, when it is one.
struct PartRef {
  std::size_t node = 0;
  std::size_t part = 0;
};
std::optional<PartRef> part_of_id(std::uint64_t id);

// What activating part `part` of `node` sends: the node's `on_click_at` at the part's
// centre; none without the handler, a rectangle or such a part.
quorbel_compositor::MsgOpt part_click_message(const quorbel_compositor::MountedNode& node, std::size_t part,
                                              const quorbel_layout::ComputedLayout& layout);

// 1000 + the index of the first node whose `focusable` key is `focus`, else the root.
std::uint64_t focused_id(std::span<const quorbel_compositor::MountedNode> nodes,
                         std::optional<std::uint64_t> focus);

// A mounted tree of the frame with its layout.
struct LaidTree {
  const quorbel_compositor::Mounted& mounted;
  const quorbel_layout::ComputedLayout& layout;
};

// The id the focus of an open overlay takes: its highlighted (selected) node, else its
// first menu; none when it has neither, and the main tree's focus holds.
std::optional<std::uint64_t> overlay_focus_id(std::span<const quorbel_compositor::MountedNode> nodes);

// Which tree a node id names, and the node's index in it.
enum class Layer : std::uint8_t { Main, Overlay };
struct NodeRef {
  Layer layer = Layer::Main;
  std::size_t index = 0;
};
// None for the root, a part or an id beyond both ranges (the index is not checked
// against a tree).
std::optional<NodeRef> node_of_id(std::uint64_t id);

// The whole tree of one frame; the overlay's root follows the main tree's under the
// window's root.
TreeUpdate build_tree_update(LaidTree main, std::optional<LaidTree> overlay, std::uint64_t focus,
                             const TreeId& tree_id);

}  // namespace quorbel_ui::a11y
