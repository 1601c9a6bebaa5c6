/*
 * Turns a frame's mounted nodes and their layout into an accessibility tree update, and turns the
 * ids that come back in requests into nodes, parts and click messages. An update holds a window
 * root, then the main tree, the parts of its nodes, and last the overlay. Ids are a base plus an
 * index, so they are decoded by arithmetic alone and mean something only against the node list
 * they were built from. Nothing is kept between calls.
 */
#include "quorbel_ui/a11y.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace quorbel_ui::a11y {

using quorbel_compositor::MountedNode;
using quorbel_compositor::semantics::TriState;

Role platform_role(quorbel_compositor::Role role) {
  using R = quorbel_compositor::Role;
  switch (role) {
    case R::Button:
      return Role::Button;
    case R::TextInput:
      return Role::TextInput;
    case R::Heading:
      return Role::Heading;
    case R::CheckBox:
      return Role::CheckBox;
    case R::Label:
      return Role::Label;
    case R::Link:
      return Role::Link;
    case R::MenuItem:
      return Role::MenuItem;
    case R::Tab:
      return Role::Tab;
    case R::Image:
      return Role::Image;
    case R::Slider:
      return Role::Slider;
    case R::Group:
      return Role::Group;
    case R::TabList:
      return Role::TabList;
    case R::Toolbar:
      return Role::Toolbar;
    case R::MenuBar:
      return Role::MenuBar;
    case R::Menu:
      return Role::Menu;
    case R::List:
      return Role::List;
    case R::ListItem:
      return Role::ListItem;
    case R::Tree:
      return Role::Tree;
    case R::TreeItem:
      return Role::TreeItem;
    case R::Table:
      return Role::Table;
    case R::Row:
      return Role::Row;
    case R::Cell:
      return Role::Cell;
    case R::ColumnHeader:
      return Role::ColumnHeader;
    case R::ProgressIndicator:
      return Role::ProgressIndicator;
    case R::Alert:
      return Role::Alert;
    case R::Status:
      return Role::Status;
    case R::Tooltip:
      return Role::Tooltip;
    case R::Switch:
      return Role::Switch;
    case R::Dialog:
      return Role::Dialog;
    case R::MultilineTextInput:
      return Role::MultilineTextInput;
    case R::Terminal:
      return Role::Terminal;
    case R::Splitter:
      return Role::Splitter;
    case R::Generic:
      return Role::GenericContainer;
    case R::PasswordInput:
      return Role::PasswordText;
  }
  // Reached only by a value outside the enumerators above; with no default label, a compiler can
  // warn about a role the switch lacks.
  return Role::GenericContainer;
}

// Writes only what the spec sets, so an unset field leaves the node's own value in place.
void apply_semantics(Node& node, const quorbel_compositor::SemanticsSpec& s) {
  if (s.label) node.label = s.label;
  if (s.description) node.description = s.description;
  if (s.value) node.value = s.value;
  // The checked state wins over the pressed one: checked False with pressed True gives toggled =
  // false.
  const TriState toggled = s.checked != TriState::Unset ? s.checked : s.pressed;
  if (toggled != TriState::Unset) node.toggled = toggled == TriState::True;
  // Expanded keeps three states, since a collapsed node differs from one that cannot expand; the
  // flags below are only ever raised.
  if (s.expanded != TriState::Unset) node.expanded = s.expanded == TriState::True;
  if (s.disabled == TriState::True) node.disabled = true;
  if (s.read_only == TriState::True) node.read_only = true;
  if (s.required == TriState::True) node.required = true;
  if (s.selected == TriState::True) node.selected = true;
  if (s.shortcut) node.shortcut = s.shortcut;
  if (s.caret) node.caret = s.caret;
}

namespace {

bool takes_click(const MountedNode& n) {
  return n.on_click.has_value() || static_cast<bool>(n.rare_fields().on_click_at);
}

// A node that speaks for itself: its clickable descendants are not its parent's.
bool has_own_role(const MountedNode& n) {
  return n.semantics && n.semantics->role != quorbel_compositor::Role::Generic;
}

// Copies the text, so the update owns its strings and does not point into the frame's tree.
quorbel_compositor::semantics::SharedStr shared(const std::string& text) {
  return std::make_shared<const std::string>(text);
}

}  // namespace

// A node that takes clicks is its own target. One with a role but no click borrows its only
// clickable descendant that has no role of its own: a button at 4 with subtree_end 7 and such a
// node at 6 gives 6.
std::optional<std::size_t> click_target(std::span<const MountedNode> nodes, std::size_t index) {
  if (index >= nodes.size()) return std::nullopt;
  const MountedNode& n = nodes[index];
  if (takes_click(n)) return index;
  if (!has_own_role(n)) return std::nullopt;
  // One past the last descendant in pre-order, clamped so the scan stays inside the span.
  const std::size_t end = std::min(n.subtree_end, nodes.size());
  std::optional<std::size_t> found;
  for (std::size_t j = index + 1; j < end; ++j) {
    if (has_own_role(nodes[j]) || !takes_click(nodes[j])) continue;
    // With two candidates the choice would be arbitrary, so the node offers no click.
    if (found) return std::nullopt;
    found = j;
  }
  return found;
}

// The positional handler takes precedence over the fixed message and is called as if the centre
// were clicked: an 80 by 24 node gets (40, 12, 80, 24). Without a layout rectangle that handler is
// not called and there is no message.
quorbel_compositor::MsgOpt click_message(const MountedNode& node,
                                         const quorbel_layout::ComputedLayout& layout) {
  if (node.rare_fields().on_click_at) {
    const auto r = layout.get(node.layout_id);
    if (!r) return std::nullopt;
    return node.rare_fields().on_click_at(r->w * 0.5f, r->h * 0.5f, r->w, r->h);
  }
  return node.on_click;
}

// The inverse of part_id: a remainder of 3 * MAX_PARTS + 2 is part 2 of node 3. Whether that node
// or part exists is left for the caller to check.
std::optional<PartRef> part_of_id(std::uint64_t id) {
  if (id < PART_ID_BASE) return std::nullopt;
  const std::uint64_t rest = id - PART_ID_BASE;
  return PartRef{static_cast<std::size_t>(rest / MAX_PARTS), static_cast<std::size_t>(rest % MAX_PARTS)};
}

namespace {

using quorbel_compositor::semantics::AccessiblePart;

// Gives each node a block of MAX_PARTS ids; `part` must stay below that, or the id would fall in
// the next node's block.
std::uint64_t part_id(std::size_t node, std::size_t part) {
  return PART_ID_BASE + static_cast<std::uint64_t>(node) * MAX_PARTS + part;
}

// Part `k` in pre-order; an explicit stack keeps deep nesting off the call stack.
const AccessiblePart* nth_part(const std::vector<AccessiblePart>& parts, std::size_t k) {
  std::vector<const AccessiblePart*> pending;
  // Pushed in reverse so that the first sibling is popped first. A with children A1 and A2,
  // followed by B, counts as 0, 1, 2, 3, the same numbering add_parts uses for its ids.
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) pending.push_back(&*p);
  for (std::size_t seen = 0; !pending.empty(); ++seen) {
    const AccessiblePart* part = pending.back();
    pending.pop_back();
    if (seen == k) return part;
    for (auto c = part->parts.rbegin(); c != part->parts.rend(); ++c) pending.push_back(&*c);
  }
  return nullptr;
}

}  // namespace

// A part has no message of its own: the node's positional handler is called with the part's
// centre, in the node's coordinates, and the node's size. A part at x = 20 with width 10 is
// clicked at x = 25.
quorbel_compositor::MsgOpt part_click_message(const MountedNode& node, std::size_t part,
                                              const quorbel_layout::ComputedLayout& layout) {
  const quorbel_compositor::MountedRare& rare = node.rare_fields();
  if (!rare.on_click_at || !rare.accessible_parts) return std::nullopt;
  const auto r = layout.get(node.layout_id);
  const AccessiblePart* p = nth_part(*rare.accessible_parts, part);
  if (!r || !p) return std::nullopt;
  return rare.on_click_at(p->x + p->w * 0.5f, p->y + p->h * 0.5f, r->w, r->h);
}

// Looks the focus key up afresh, since indices change between trees; without a focus, or when no
// node carries the key, the window root has it.
std::uint64_t focused_id(std::span<const MountedNode> nodes, std::optional<std::uint64_t> focus) {
  if (!focus) return ROOT_ID;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].rare_fields().focusable == focus) return FIRST_NODE_ID + i;
  }
  return ROOT_ID;
}

namespace {

bool is_hidden(const MountedNode& n) {
  return n.semantics && n.semantics->hidden == TriState::True;
}

std::vector<std::uint64_t> children_of(std::span<const MountedNode> nodes, std::size_t index,
                                       std::uint64_t first_id) {
  std::vector<std::uint64_t> children;
  const std::size_t end = std::min(nodes[index].subtree_end, nodes.size());
  // Jumping to subtree_end visits direct children only: under node 0, a child 1 ending at 4 is
  // followed by node 4. The maximum with j + 1 makes the walk advance whatever subtree_end holds.
  for (std::size_t j = index + 1; j < end; j = std::max(nodes[j].subtree_end, j + 1)) {
    if (!is_hidden(nodes[j])) children.push_back(first_id + j);
  }
  return children;
}

Node node_of(std::span<const MountedNode> nodes, std::size_t index,
             const quorbel_layout::ComputedLayout& layout, std::uint64_t first_id) {
  const MountedNode& n = nodes[index];
  Node node;
  node.role = n.semantics ? platform_role(n.semantics->role) : Role::GenericContainer;
  if (const auto r = layout.get(n.layout_id)) {
    const double x = r->x, y = r->y;
    node.bounds = Bounds{x, y, x + static_cast<double>(r->w), y + static_cast<double>(r->h)};
  }
  if (n.semantics) apply_semantics(node, *n.semantics);
  // A plain text node reads its text; a semantic node without a label its text or
  // its tooltip.
  if (!n.semantics || !n.semantics->label) {
    if (n.text) {
      node.label = shared(n.text->text);
    } else if (n.semantics && n.rare_fields().tooltip) {
      node.label = shared(*n.rare_fields().tooltip);
    }
  }
  node.focus = n.rare_fields().focusable.has_value();
  // Uses the same search that resolves a click, so a node is offered as clickable only when a
  // target exists.
  node.click = click_target(nodes, index).has_value();
  node.children = children_of(nodes, index, first_id);
  return node;
}

// Appends the tree's shown nodes in index order, a hidden node's subtree left out;
// `place`, when given, receives each shown node's position in `update.nodes`.
void add_tree(LaidTree tree, std::uint64_t first_id, TreeUpdate& update, std::vector<std::size_t>* place) {
  const std::span<const MountedNode> nodes = tree.mounted.nodes;
  // SIZE_MAX stays for the nodes left out of the update.
  if (place) place->assign(nodes.size(), SIZE_MAX);
  for (std::size_t i = 0; i < nodes.size();) {
    if (is_hidden(nodes[i])) {
      i = std::max(nodes[i].subtree_end, i + 1);
      continue;
    }
    if (place) (*place)[i] = update.nodes.size();
    // The id comes from the node's index, not its position in the update, so skipped nodes leave
    // gaps and node_of_id still finds the right one.
    update.nodes.emplace_back(first_id + i, node_of(nodes, i, tree.layout, first_id));
    ++i;
  }
}

// The root of a tree that is shown: its first node, unless that is hidden.
bool shows_root(std::span<const MountedNode> nodes) {
  return !nodes.empty() && !is_hidden(nodes[0]);
}

// The nodes of node `index`'s parts, appended in pre-order with their ids; the
// ids of its top-level parts.
std::vector<std::uint64_t> add_parts(std::span<const MountedNode> nodes, std::size_t index,
                                     const quorbel_layout::ComputedLayout& layout, TreeUpdate& update) {
  const MountedNode& n = nodes[index];
  const quorbel_compositor::MountedRare& rare = n.rare_fields();
  std::vector<std::uint64_t> top;
  if (!rare.accessible_parts) return top;
  const auto r = layout.get(n.layout_id);
  // The same conditions under which part_click_message calls the handler.
  const bool clickable = static_cast<bool>(rare.on_click_at) && r.has_value();
  struct Pending {
    const AccessiblePart* part;
    std::size_t parent;  // its parent's place in `update.nodes`, or SIZE_MAX at the top
  };
  std::vector<Pending> pending;
  for (auto p = rare.accessible_parts->rbegin(); p != rare.accessible_parts->rend(); ++p)
    pending.push_back({&*p, SIZE_MAX});
  // Parts past MAX_PARTS are left out. A parent is emitted before its children and lists a child
  // only once that child is emitted, so no id refers to a dropped part.
  for (std::size_t k = 0; !pending.empty() && k < MAX_PARTS; ++k) {
    const auto [part, parent] = pending.back();
    pending.pop_back();
    const std::uint64_t id = part_id(index, k);
    Node node;
    node.role = platform_role(part->role);
    node.label = shared(part->label);
    if (r) {
      // Part positions are relative to the node: a node at x = 100 with a part at 20, width 10,
      // gives 120 to 130.
      const double x = static_cast<double>(r->x) + part->x, y = static_cast<double>(r->y) + part->y;
      node.bounds = Bounds{x, y, x + part->w, y + part->h};
    }
    node.click = clickable;
    if (parent == SIZE_MAX) {
      top.push_back(id);
    } else {
      // The parent is held by position because appending may reallocate `update.nodes` and
      // invalidate a pointer.
      update.nodes[parent].second.children.push_back(id);
    }
    const std::size_t place = update.nodes.size();
    update.nodes.emplace_back(id, std::move(node));
    for (auto c = part->parts.rbegin(); c != part->parts.rend(); ++c) pending.push_back({&*c, place});
  }
  return top;
}

}  // namespace

// The first selected node wins, even after a menu; otherwise the first menu is taken, and with
// neither there is no overlay focus.
std::optional<std::uint64_t> overlay_focus_id(std::span<const MountedNode> nodes) {
  std::optional<std::uint64_t> menu;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].semantics) continue;
    const quorbel_compositor::SemanticsSpec& s = *nodes[i].semantics;
    if (s.selected == TriState::True) return OVERLAY_FIRST_ID + i;
    if (!menu && s.role == quorbel_compositor::Role::Menu) menu = OVERLAY_FIRST_ID + i;
  }
  return menu;
}

// The ranges are half-open and adjacent; the root and part ids give nothing. The index is not
// compared with the size of any tree.
std::optional<NodeRef> node_of_id(std::uint64_t id) {
  if (id >= FIRST_NODE_ID && id < OVERLAY_FIRST_ID)
    return NodeRef{Layer::Main, static_cast<std::size_t>(id - FIRST_NODE_ID)};
  if (id >= OVERLAY_FIRST_ID && id < PART_ID_BASE) {
    return NodeRef{Layer::Overlay, static_cast<std::size_t>(id - OVERLAY_FIRST_ID)};
  }
  return std::nullopt;
}

TreeUpdate build_tree_update(LaidTree main, std::optional<LaidTree> overlay, std::uint64_t focus,
                             const TreeId& tree_id) {
  const std::span<const MountedNode> nodes = main.mounted.nodes;
  TreeUpdate update;
  update.tree_id = tree_id;
  update.focus = focus;
  update.nodes.reserve(nodes.size() + 1 + (overlay ? overlay->mounted.nodes.size() : 0));
  Node root;
  root.role = Role::Window;
  root.label = shared(ROOT_LABEL);
  // The root lists a tree only if its first node is emitted; otherwise it would name a child
  // absent from the update.
  if (shows_root(nodes)) root.children.push_back(FIRST_NODE_ID);
  if (overlay && shows_root(overlay->mounted.nodes)) root.children.push_back(OVERLAY_FIRST_ID);
  update.nodes.emplace_back(ROOT_ID, std::move(root));
  std::vector<std::size_t> place;
  add_tree(main, FIRST_NODE_ID, update, &place);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // A node inside a hidden subtree has no place in the update, so its parts are left out too.
    if (!nodes[i].rare_fields().accessible_parts || place[i] == SIZE_MAX) continue;
    auto top = add_parts(nodes, i, main.layout, update);
    // Taken after add_parts, whose appends may move the nodes and would leave an earlier reference
    // dangling.
    auto& children = update.nodes[place[i]].second.children;
    children.insert(children.end(), top.begin(), top.end());
  }
  // No places are needed: parts are added for the main tree only, as a part id holds a node index
  // but no layer.
  if (overlay) add_tree(*overlay, OVERLAY_FIRST_ID, update, nullptr);
  return update;
}

}  // namespace quorbel_ui::a11y
