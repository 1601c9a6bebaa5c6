// The accessibility bridge over AT-SPI through ATK and atk-bridge: the module the
// runtime opens after the first present (see src/a11y_atk_link.hpp).
//
// Sections: the accessible objects (a GObject type over ATK, and a subtype with the
// text interface for editable texts); the object graph, refreshed from each tree
// update, which tells the platform of every change, edits and caret moves included;
// the bridge's thread and the accessibility status; the adapter the runtime holds.
//
// Threads: the runtime's main thread only hands over tree updates and attaches or
// drops sessions (through `BridgeLink`); every ATK object, signal and D-Bus call lives on the bridge's
// thread, which alone iterates GLib's default main context. The two meet under
// `Bridge::mutex_` and `Session::mutex`.

#include <atk-bridge.h>
#include <atk/atk.h>
#include <errno.h>
#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "a11y_atk_link.hpp"
#include "quorbel_ui/a11y.hpp"

namespace quorbel_ui::eventloop::a11y_atk {
namespace {

using a11y::Node;
using a11y::TreeUpdate;

// Declared ahead because NodeData points at the graph whose objects carry it.
class Graph;

// ---- the accessible objects ---------------------------------------------------------------

// What an accessible object stands for: the application (id 0) or a tree node.
struct NodeData {
  // Not owned. The graph is a member of the Bridge, which is never freed, so the pointer holds
  // even for an object the platform keeps after Graph::drop.
  Graph* graph = nullptr;
  std::uint64_t id = 0;
  Node node;
  // Written by Graph::link_parents on each update; until then it is 0.
  gint index_in_parent = 0;
  // ATK takes a borrowed pointer from that call, so the text has to live on after it returns. The
  // next call on the same node overwrites it.
  std::string keybinding;  // what `get_keybinding` last handed out
};

// "Ctrl+Shift+N" as GTK writes an accelerator: "<Control><Shift>n".
std::string accelerator_of(const std::string& shortcut) {
  // Each pass handles one part between plus signs; modifiers gather in `out` and the last part,
  // the key, ends the loop.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = shortcut.find('+', start);
    // A last part that is "+" itself ("Ctrl++") ends in an empty part.
    const bool last = plus == std::string::npos || plus + 1 == shortcut.size();
    // In "Ctrl++" the second pass starts at 5, where the plus is the final character, so the part
    // is "+" and the result "<Control>+".
    std::string part = last ? shortcut.substr(start) : shortcut.substr(start, plus - start);
    if (last) {
      std::string key = part;
      // Only a one-byte key is lowered, "N" to "n"; names such as "F5" or "Enter" keep their
      // spelling.
      if (key.size() == 1) key[0] = static_cast<char>(g_ascii_tolower(key[0]));
      return out + key;
    }
    if (part == "Ctrl" || part == "Control") {
      out += "<Control>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt") {
      out += "<Alt>";
    } else if (part == "Super" || part == "Meta") {
      out += "<Super>";
    } else {
      out += part;
    }
    start = plus + 1;
  }
}

// The instance layout GObject allocates. `parent` must come first, since a QNode* and an
// AtkObject* are the same address. `data` is owned by the instance: new_object sets it and
// qnode_finalize deletes it.
struct QNode {
  AtkObject parent;
  NodeData* data;
};
struct QNodeClass {
  AtkObjectClass parent;
};

// Kept for the application object, which is recognised by this id alone, so tree nodes need other
// ids.
constexpr std::uint64_t APPLICATION_ID = 0;
// Indexed by the kind of action, not by its number on a node; action_name does the mapping.
constexpr const char* ACTION_NAMES[] = {"click", "focus"};

// The AtkObject class, saved by qnode_class_init so that overrides can call the inherited version.
gpointer qnode_parent_class = nullptr;

NodeData& data_of(gpointer object) {
  // Interface pointers such as AtkAction* or AtkText* are the instance's own address in GObject,
  // so one cast serves every callback.
  return *reinterpret_cast<QNode*>(object)->data;
}

AtkRole atk_role(a11y::Role role) {
  using R = a11y::Role;
  // The switch has no default, which lets the compiler warn when a role is added without a case
  // here.
  switch (role) {
    case R::Window:
      return ATK_ROLE_FRAME;
    case R::Button:
      return ATK_ROLE_PUSH_BUTTON;
    case R::TextInput:
      return ATK_ROLE_ENTRY;
    case R::Heading:
      return ATK_ROLE_HEADING;
    case R::CheckBox:
      return ATK_ROLE_CHECK_BOX;
    case R::Label:
      return ATK_ROLE_LABEL;
    case R::Link:
      return ATK_ROLE_LINK;
    case R::MenuItem:
      return ATK_ROLE_MENU_ITEM;
    case R::Tab:
      return ATK_ROLE_PAGE_TAB;
    case R::Image:
      return ATK_ROLE_IMAGE;
    case R::Slider:
      return ATK_ROLE_SLIDER;
    case R::Group:
      return ATK_ROLE_PANEL;
    case R::TabList:
      return ATK_ROLE_PAGE_TAB_LIST;
    case R::Toolbar:
      return ATK_ROLE_TOOL_BAR;
    case R::MenuBar:
      return ATK_ROLE_MENU_BAR;
    case R::Menu:
      return ATK_ROLE_MENU;
    case R::List:
      return ATK_ROLE_LIST;
    case R::ListItem:
      return ATK_ROLE_LIST_ITEM;
    case R::Tree:
      return ATK_ROLE_TREE;
    case R::TreeItem:
      return ATK_ROLE_TREE_ITEM;
    case R::Table:
      return ATK_ROLE_TABLE;
    case R::Row:
      return ATK_ROLE_TABLE_ROW;
    case R::Cell:
      return ATK_ROLE_TABLE_CELL;
    case R::ColumnHeader:
      return ATK_ROLE_COLUMN_HEADER;
    case R::ProgressIndicator:
      return ATK_ROLE_PROGRESS_BAR;
    case R::Alert:
      return ATK_ROLE_ALERT;
    case R::Status:
      return ATK_ROLE_STATUSBAR;
    case R::Tooltip:
      return ATK_ROLE_TOOL_TIP;
    case R::Switch:
      // The on state of a switch is reported as checked, not pressed: see states_of.
      return ATK_ROLE_TOGGLE_BUTTON;
    case R::Dialog:
      return ATK_ROLE_DIALOG;
    case R::MultilineTextInput:
      // Shares the entry role with TextInput; the multi-line state from states_of tells them
      // apart.
      return ATK_ROLE_ENTRY;
    case R::Terminal:
      return ATK_ROLE_TERMINAL;
    case R::Splitter:
      return ATK_ROLE_SEPARATOR;
    case R::GenericContainer:
      return ATK_ROLE_PANEL;
    case R::PasswordText:
      return ATK_ROLE_PASSWORD_TEXT;
  }
  // Reached only by a value outside the listed roles.
  return ATK_ROLE_PANEL;
}

bool is_entry(a11y::Role role) {
  // Single-line entries only. MultilineTextInput is tested apart, as it gets a different line
  // state.
  return role == a11y::Role::TextInput || role == a11y::Role::PasswordText;
}

// A node with a caret is a text object, of a type of its own.
enum class ObjectKind : std::uint8_t { Plain, Text };

// The graph of accessible objects: the bridge's thread only.
class Graph {
 public:
  AtkObject* application();
  // The pointer is borrowed from the graph; a caller that hands it out must add a reference, as
  // qnode_ref_child does.
  AtkObject* find(std::uint64_t id) const {
    const auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
  }
  std::uint64_t focus() const { return focus_; }
  const Session* session() const { return session_.get(); }
  // The objects become the update's nodes; the platform hears of every change.
  void apply(TreeUpdate update, std::shared_ptr<Session> session);
  // The window is gone: every object is dropped.
  void clear();

 private:
  // What an update found of the objects it kept, to tell the platform what changed.
  struct Before {
    std::vector<std::uint64_t> children;
    // Taken while `focus_` still holds the old focus, so a move of focus shows up as a difference.
    std::vector<AtkStateType> states;
    // Empty for a plain object, and then announce_text is not called for it.
    std::optional<std::string> text;  // a text object's
    std::optional<std::uint32_t> caret;
  };
  struct Changes {
    // An id missing here belongs to an object created during this update.
    std::unordered_map<std::uint64_t, Before> before;  // the objects kept, as they were
    // Only the keys are consulted.
    std::unordered_map<std::uint64_t, bool> present;   // every node of the update
    // Nodes that became texts or stopped being ones: a new object of the other type.
    std::vector<std::uint64_t> replaced;
  };

  AtkObject* create(std::uint64_t id, ObjectKind kind);
  void drop(std::uint64_t id);
  // The update's nodes into their objects, made or kept.
  Changes take_nodes(TreeUpdate& update);
  void take_node(std::uint64_t id, Node& node, Changes& changes);
  void link_parents(AtkObject* app, const Changes& changes);
  void announce(AtkObject* app, bool had_root, const Changes& changes);
  void drop_absent(const Changes& changes);

  // Kept outside `objects_`, so neither clear nor drop_absent touches it and it outlives each
  // window.
  AtkObject* application_ = nullptr;
  // Holds one reference to each object, released by drop.
  std::unordered_map<std::uint64_t, AtkObject*> objects_;
  // Back to the root when the window goes.
  std::uint64_t focus_ = a11y::ROOT_ID;
  // The session of the last update applied, whose handlers take the platform's requests.
  std::shared_ptr<Session> session_;
};

// Derives the states from the node and the graph's current focus. The same function serves the
// platform's queries and the before/after comparison in Graph::announce, so what is signalled
// matches what is answered.
std::vector<AtkStateType> states_of(const NodeData& d) {
  std::vector<AtkStateType> states;
  // The application object keeps just the states ATK itself gives it.
  if (d.id == APPLICATION_ID) return states;
  const Node& n = d.node;
  if (!n.disabled) {
    states.push_back(ATK_STATE_ENABLED);
    states.push_back(ATK_STATE_SENSITIVE);
  }
  states.push_back(ATK_STATE_VISIBLE);
  states.push_back(ATK_STATE_SHOWING);
  if (n.focus) states.push_back(ATK_STATE_FOCUSABLE);
  // Focus is read from the graph rather than the node, so the answer changes as soon as
  // Graph::apply moves `focus_`.
  if (d.graph->focus() == d.id) states.push_back(ATK_STATE_FOCUSED);
  // An empty `toggled` means there is no check state at all; false gives checkable alone, and true
  // adds pressed for a Button or checked for any other role.
  if (n.toggled) {
    states.push_back(ATK_STATE_CHECKABLE);
    if (*n.toggled) states.push_back(n.role == a11y::Role::Button ? ATK_STATE_PRESSED : ATK_STATE_CHECKED);
  }
  if (n.expanded) {
    // As with `toggled`: false means it can open but is closed.
    states.push_back(ATK_STATE_EXPANDABLE);
    if (*n.expanded) states.push_back(ATK_STATE_EXPANDED);
  }
  if (n.read_only) states.push_back(ATK_STATE_READ_ONLY);
  if (n.required) states.push_back(ATK_STATE_REQUIRED);
  if (n.selected) {
    states.push_back(ATK_STATE_SELECTABLE);
    states.push_back(ATK_STATE_SELECTED);
  }
  if (is_entry(n.role)) states.push_back(ATK_STATE_SINGLE_LINE);
  if (n.role == a11y::Role::MultilineTextInput) states.push_back(ATK_STATE_MULTI_LINE);
  if ((is_entry(n.role) || n.role == a11y::Role::MultilineTextInput) && !n.read_only) {
    states.push_back(ATK_STATE_EDITABLE);
  }
  return states;
}

std::vector<std::uint64_t> children_of(const NodeData& d) {
  // Ids are returned as the node lists them, even one with no object; qnode_ref_child answers null
  // for such an id.
  if (d.id != APPLICATION_ID) return d.node.children;
  // Before the first update, and after clear, the application has no window to show.
  if (d.graph->find(a11y::ROOT_ID) == nullptr) return {};
  return {a11y::ROOT_ID};
}

gint qnode_n_children(AtkObject* o) {
  return static_cast<gint>(children_of(data_of(o)).size());
}

AtkObject* qnode_ref_child(AtkObject* o, gint i) {
  const NodeData& d = data_of(o);
  const auto children = children_of(d);
  // The index comes from outside the process, so it is checked before use.
  if (i < 0 || static_cast<std::size_t>(i) >= children.size()) return nullptr;
  AtkObject* child = d.graph->find(children[static_cast<std::size_t>(i)]);
  // ATK's ref_child gives the caller a reference of its own, while the graph keeps the one it
  // holds.
  return child == nullptr ? nullptr : ATK_OBJECT(g_object_ref(child));
}

gint qnode_index_in_parent(AtkObject* o) {
  const NodeData& d = data_of(o);
  // The application is the top of the tree, so it has no position.
  return d.id == APPLICATION_ID ? -1 : d.index_in_parent;
}

AtkStateSet* qnode_ref_state_set(AtkObject* o) {
  // The inherited method creates the set; our states are added to it and the caller receives it.
  AtkStateSet* set = ATK_OBJECT_CLASS(qnode_parent_class)->ref_state_set(o);
  for (AtkStateType s : states_of(data_of(o))) atk_state_set_add_state(set, s);
  return set;
}

AtkAttributeSet* with_attribute(AtkAttributeSet* set, const char* name, const std::string& value) {
  // The attribute and both strings come from GLib's allocator because whoever receives the set
  // frees them with g_free.
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(name);
  a->value = g_strdup(value.c_str());
  // Appending to an empty list returns a new head, so callers must store the result.
  return g_slist_append(set, a);
}

AtkAttributeSet* qnode_attributes(AtkObject* o) {
  const Node& n = data_of(o).node;
  AtkAttributeSet* set = nullptr;
  // A text's value is its text, read through the text interface.
  if (n.value && !n.caret) set = with_attribute(set, "valuetext", *n.value);
  if (n.shortcut) set = with_attribute(set, "keyshortcuts", *n.shortcut);
  return set;
}

void qnode_finalize(GObject* o) {
  // Runs when the last reference goes, which may be long after Graph::drop if the platform still
  // holds the object. The inherited finalize comes last, as it ends the base part of the instance.
  delete reinterpret_cast<QNode*>(o)->data;
  G_OBJECT_CLASS(qnode_parent_class)->finalize(o);
}

// The actions a node offers, in the order they are numbered.
std::vector<A11yAction> actions_of(const Node& n) {
  std::vector<A11yAction> actions;
  if (n.click) actions.push_back(A11yAction::Click);
  if (n.focus) actions.push_back(A11yAction::Focus);
  return actions;
}

// Numbers are positions in actions_of, so they depend on the node: with click and focus, focus is
// action 1; with focus alone, it is action 0.
std::optional<A11yAction> action_at(AtkAction* a, gint i) {
  const auto actions = actions_of(data_of(a).node);
  if (i < 0 || static_cast<std::size_t>(i) >= actions.size()) return std::nullopt;
  return actions[static_cast<std::size_t>(i)];
}

gint action_count(AtkAction* a) {
  return static_cast<gint>(actions_of(data_of(a).node).size());
}

// The request goes to the runtime; what it does shows in the next tree.
bool request(const NodeData& d, A11yAction action) {
  const Session* s = d.graph->session();
  // An object may outlive its window: after clear there is no session, and the request is refused.
  if (s == nullptr || d.id == APPLICATION_ID) return false;
  // Called on the bridge's thread. The true below means the request was handed over, not that it
  // was carried out.
  s->handlers.action(d.id, action);
  return true;
}

gboolean action_do(AtkAction* a, gint i) {
  const auto action = action_at(a, i);
  // An index out of range gives FALSE without reaching the runtime.
  return action && request(data_of(a), *action) ? TRUE : FALSE;
}

const gchar* action_name(AtkAction* a, gint i) {
  const auto action = action_at(a, i);
  if (!action) return nullptr;
  return ACTION_NAMES[*action == A11yAction::Click ? 0 : 1];
}

// The click's shortcut as ATK writes key bindings: "mnemonic;sequence;accelerator",
// the accelerator in GTK's form ("Ctrl+N" is "<Control>n"); the first two are empty.
const gchar* action_keybinding(AtkAction* a, gint i) {
  const auto action = action_at(a, i);
  NodeData& d = data_of(a);
  // Focus has no binding, and neither does a click without a shortcut.
  if (!action || *action != A11yAction::Click || !d.node.shortcut) return nullptr;
  // Stored in the node so that the returned pointer stays valid until the next call.
  d.keybinding = ";;" + accelerator_of(*d.node.shortcut);
  return d.keybinding.c_str();
}

void action_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkActionIface*>(iface);
  i->get_n_actions = action_count;
  i->do_action = action_do;
  i->get_name = action_name;
  // The names are not translated, so both slots share one function.
  i->get_localized_name = action_name;
  i->get_keybinding = action_keybinding;
}

void component_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  *x = *y = *w = *h = 0;
  const NodeData& d = data_of(c);
  // Without bounds the rectangle stays all zeros; the application, which has no node of its own,
  // ends here too.
  if (!d.node.bounds) return;
  const a11y::Bounds& b = *d.node.bounds;
  // Screen coordinates add the session's origin; other types, or a session without one, return the
  // bounds as they are. Values are cut toward zero and the size is taken from the uncut corners:
  // x0 = 10.6 and x1 = 20.4 with no origin give x = 10 and a width of 9.
  double ox = 0.0, oy = 0.0;
  const Session* s = d.graph->session();
  if (type == ATK_XY_SCREEN && s != nullptr && s->origin) {
    ox = s->origin->x.load();
    oy = s->origin->y.load();
  }
  *x = static_cast<gint>(b.x0 + ox);
  *y = static_cast<gint>(b.y0 + oy);
  *w = static_cast<gint>(b.x1 - b.x0);
  *h = static_cast<gint>(b.y1 - b.y0);
}

gboolean component_grab_focus(AtkComponent* c) {
  const NodeData& d = data_of(c);
  // The focus test comes first, so an unfocusable node sends no request.
  return d.node.focus && request(d, A11yAction::Focus) ? TRUE : FALSE;
}

void component_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkComponentIface*>(iface);
  i->get_extents = component_extents;
  i->grab_focus = component_grab_focus;
}

// ---- the text of an editable text: its value, in characters -----------------------

std::u32string chars_of(const std::string& utf8) {
  // ATK counts offsets in characters, not bytes; one array element per character makes each offset
  // a plain index.
  std::u32string out;
  glong n = 0;
  // The fast conversion does not validate, so the text must already be valid UTF-8.
  gunichar* u = g_utf8_to_ucs4_fast(utf8.c_str(), static_cast<glong>(utf8.size()), &n);
  // gunichar and char32_t are both 32 bits wide, which allows the direct copy.
  if (u != nullptr) out.assign(reinterpret_cast<const char32_t*>(u), static_cast<std::size_t>(n));
  g_free(u);
  return out;
}

std::string utf8_of(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) {
    // Six bytes is the most g_unichar_to_utf8 writes. It adds no terminator, hence the explicit
    // length: U+00E9 takes two bytes.
    gchar buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), buf)));
  }
  return out;
}

std::u32string node_chars(AtkText* t) {
  // Converted afresh on every call, so the cost grows with the text; a node without a value counts
  // as empty.
  const Node& n = data_of(t).node;
  return n.value ? chars_of(*n.value) : std::u32string();
}

// Characters [start, end) of the text, an end of -1 or past the text meaning its end.
gchar* text_get_text(AtkText* t, gint start, gint end) {
  const std::u32string chars = node_chars(t);
  const gint n = static_cast<gint>(chars.size());
  // `end` is settled first because it is the upper limit for `start`. On "hola", (1, -1) gives
  // "ola", and (3, 2) moves start to 2 and gives an empty text.
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, end);
  // The caller frees the copy.
  return g_strdup(utf8_of(std::u32string_view(chars).substr(start, end - start)).c_str());
}

gint text_caret_offset(AtkText* t) {
  const Node& n = data_of(t).node;
  return n.caret ? static_cast<gint>(*n.caret) : 0;
}

gint text_character_count(AtkText* t) {
  return static_cast<gint>(node_chars(t).size());
}

gunichar text_character_at(AtkText* t, gint offset) {
  const std::u32string chars = node_chars(t);
  // Zero stands for "no character here", which includes the offset just after the last one.
  if (offset < 0 || static_cast<std::size_t>(offset) >= chars.size()) return 0;
  return static_cast<gunichar>(chars[static_cast<std::size_t>(offset)]);
}

bool blank(char32_t c) {
  return g_unichar_isspace(static_cast<gunichar>(c)) != FALSE;
}

// The unit of `granularity` at `offset`: the character; the word with the blanks after
// it; the line (a sentence or a paragraph counts as one) with its line break.
gchar* text_string_at(AtkText* t, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const std::u32string chars = node_chars(t);
  const std::size_t n = chars.size();
  // An offset equal to the length is kept, since the caret can stand after the last character.
  // Others outside the text move to the nearest end.
  std::size_t a = static_cast<std::size_t>(std::clamp<gint>(offset, 0, static_cast<gint>(n)));
  std::size_t b = a;
  // Take "uno dos\ntres". By word, offset 1 gives [0, 4), "uno " with its blank, and offset 5
  // gives [4, 7), "dos", as the break is left out. By line, offset 5 gives [0, 8), the break
  // included.
  switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
      // At the end of the text this leaves an empty range.
      b = std::min(a + 1, n);
      break;
    case ATK_TEXT_GRANULARITY_WORD:
      while (a > 0 && !blank(chars[a - 1])) --a;
      while (b < n && !blank(chars[b])) ++b;
      while (b < n && blank(chars[b]) && chars[b] != U'\n') ++b;
      break;
    default:
      while (a > 0 && chars[a - 1] != U'\n') --a;
      while (b < n && chars[b] != U'\n') ++b;
      // Takes in the line break; the last line may have none.
      if (b < n) ++b;
      break;
  }
  // Either pointer may be null when the caller wants only the text.
  if (start != nullptr) *start = static_cast<gint>(a);
  if (end != nullptr) *end = static_cast<gint>(b);
  return g_strdup(utf8_of(std::u32string_view(chars).substr(a, b - a)).c_str());
}

gchar* text_at_offset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  // Maps the older boundary types onto granularities. Line is the fallback for sentences and line
  // boundaries, and word starts and word ends give the same unit.
  AtkTextGranularity g = ATK_TEXT_GRANULARITY_LINE;
  if (boundary == ATK_TEXT_BOUNDARY_CHAR) g = ATK_TEXT_GRANULARITY_CHAR;
  if (boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END) {
    g = ATK_TEXT_GRANULARITY_WORD;
  }
  return text_string_at(t, offset, g, start, end);
}

void text_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkTextIface*>(iface);
  i->get_text = text_get_text;
  i->get_caret_offset = text_caret_offset;
  i->get_character_count = text_character_count;
  i->get_character_at_offset = text_character_at;
  i->get_string_at_offset = text_string_at;
  i->get_text_at_offset = text_at_offset;
}

// The platform hears what an edit removed and inserted (the changed middle between
// what the two texts share at their ends) and where the caret went.
void announce_text(AtkObject* o, const std::string& before, std::optional<std::uint32_t> caret_before,
                   const Node& now) {
  // Compared as characters, because the offsets and lengths in the signals are counted that way.
  const std::u32string a = chars_of(before);
  const std::u32string b = now.value ? chars_of(*now.value) : std::u32string();
  // Length of the common start. From "hola" to "hoja", head is 2 and tail 1, so "l" is removed at
  // 2 and "j" inserted at 2.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  // The tail may not reach back into the head. From "aa" to "aaa" the head is 2, which leaves
  // nothing of the old text for the tail, so one "a" is inserted at 2. Without this limit the two
  // would overlap and the lengths below would wrap around.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::u32string_view removed = std::u32string_view(a).substr(head, a.size() - head - tail);
  const std::u32string_view inserted = std::u32string_view(b).substr(head, b.size() - head - tail);
  // Removal goes before insertion: both use the offset `head`, and a listener that applies them in
  // this order arrives at the new text.
  if (!removed.empty()) {
    g_signal_emit_by_name(o, "text-remove::system", static_cast<gint>(head),
                          static_cast<gint>(removed.size()), utf8_of(removed).c_str());
  }
  if (!inserted.empty()) {
    g_signal_emit_by_name(o, "text-insert::system", static_cast<gint>(head),
                          static_cast<gint>(inserted.size()), utf8_of(inserted).c_str());
  }
  // Sent after the text signals, so the offset refers to a text the listener already knows.
  if (now.caret && now.caret != caret_before) {
    g_signal_emit_by_name(o, "text-caret-moved", static_cast<gint>(*now.caret));
  }
}

void qnode_class_init(gpointer klass, gpointer) {
  // Needed by the overrides that call up, qnode_ref_state_set and qnode_finalize.
  qnode_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = qnode_finalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = qnode_n_children;
  atk->ref_child = qnode_ref_child;
  atk->get_index_in_parent = qnode_index_in_parent;
  atk->ref_state_set = qnode_ref_state_set;
  atk->get_attributes = qnode_attributes;
}

GType qnode_type() {
  // A type name can be registered once per process, so the result is kept. The plain check is
  // enough because objects are created on the bridge's thread alone.
  static GType type = 0;
  if (type != 0) return type;
  GTypeInfo info{};
  info.class_size = sizeof(QNodeClass);
  info.class_init = qnode_class_init;
  info.instance_size = sizeof(QNode);
  type = g_type_register_static(ATK_TYPE_OBJECT, "QuorbelAccesible", &info, GTypeFlags(0));
  const GInterfaceInfo action{action_init, nullptr, nullptr};
  const GInterfaceInfo component{component_init, nullptr, nullptr};
  // Interfaces are added right after registration, before the first object initialises the class.
  g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
  return type;
}

// A node object that also offers the text interface.
GType qtext_type() {
  static GType type = 0;
  if (type != 0) return type;
  // No class_init is given: GObject copies the parent's class, so the overrides are inherited.
  // Running qnode_class_init again would make qnode_parent_class point at QuorbelAccesible itself,
  // and the calls up would then recurse.
  GTypeInfo info{};
  info.class_size = sizeof(QNodeClass);
  info.instance_size = sizeof(QNode);
  type = g_type_register_static(qnode_type(), "QuorbelTexto", &info, GTypeFlags(0));
  const GInterfaceInfo text{text_init, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  return type;
}

AtkObject* new_object(Graph* graph, std::uint64_t id, ObjectKind kind) {
  auto* q =
      static_cast<QNode*>(g_object_new(kind == ObjectKind::Text ? qtext_type() : qnode_type(), nullptr));
  // GObject zero-fills the instance, so `data` is null up to this line and data_of must not be
  // used earlier.
  q->data = new NodeData{graph, id, {}, 0, {}};
  return ATK_OBJECT(q);
}

// ---- the object graph ---------------------------------------------------------------

AtkObject* Graph::application() {
  // Made on first use and then kept for good, with the reference from g_object_new held by
  // `application_`.
  if (application_ == nullptr) {
    application_ = new_object(this, APPLICATION_ID, ObjectKind::Plain);
    atk_object_set_role(application_, ATK_ROLE_APPLICATION);
    atk_object_set_name(application_, program_invocation_short_name);
  }
  return application_;
}

AtkObject* Graph::create(std::uint64_t id, ObjectKind kind) {
  AtkObject* o = new_object(this, id, kind);
  // The map takes over the reference that g_object_new returned.
  objects_.emplace(id, o);
  return o;
}

void Graph::drop(std::uint64_t id) {
  const auto it = objects_.find(id);
  if (it == objects_.end()) return;
  AtkObject* o = it->second;
  // Erased before the signal, so a lookup made while it is handled no longer finds the object.
  objects_.erase(it);
  // Tells holders of other references that the object is dead; its memory goes with the last of
  // them.
  atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(o);
}

const char* text_of(const a11y::Node& n, const quorbel_compositor::semantics::SharedStr a11y::Node::*field) {
  const auto& s = n.*field;
  // A null string counts as empty. The pointer belongs to the node, so take_node copies it before
  // moving the node.
  return s ? s->c_str() : "";
}

void announce_children(AtkObject* parent, const std::vector<std::uint64_t>& before,
                       const std::vector<std::uint64_t>& after, const Graph& graph) {
  if (before == after) return;
  // Removals carry positions in the old list and additions positions in the new one: from {2, 3,
  // 4} to {2, 4, 5}, node 3 is removed at 1 and node 5 added at 2.
  for (std::size_t k = 0; k < before.size(); ++k) {
    if (std::find(after.begin(), after.end(), before[k]) != after.end()) continue;
    // Nodes absent from the update still have their objects here, because Graph::apply calls
    // drop_absent after announcing.
    if (AtkObject* c = graph.find(before[k]))
      g_signal_emit_by_name(parent, "children-changed::remove", gint(k), c);
  }
  for (std::size_t k = 0; k < after.size(); ++k) {
    if (std::find(before.begin(), before.end(), after[k]) != before.end()) continue;
    if (AtkObject* c = graph.find(after[k]))
      g_signal_emit_by_name(parent, "children-changed::add", gint(k), c);
  }
}

void Graph::apply(TreeUpdate update, std::shared_ptr<Session> session) {
  // Set first, so a request arriving through the new objects goes to the session they came from.
  session_ = std::move(session);
  AtkObject* app = application();
  // Read before take_nodes, which may create the root.
  const bool had_root = find(a11y::ROOT_ID) != nullptr;
  const std::uint64_t old_focus = focus_;
  const Changes changes = take_nodes(update);
  // The old states are taken: the new focus counts from here.
  focus_ = update.focus;
  // The order matters: all objects must exist before they are linked, positions must be right
  // before they are announced, and absent objects must live until their removal has been
  // signalled.
  link_parents(app, changes);
  announce(app, had_root, changes);
  drop_absent(changes);
  // Focus on a node new this time: its first state set has it, but the move is news.
  if (focus_ != old_focus && focus_ != a11y::ROOT_ID && !changes.before.contains(focus_)) {
    // A kept node gets this from the comparison in announce, which cannot see a new one.
    if (AtkObject* o = find(focus_)) atk_object_notify_state_change(o, ATK_STATE_FOCUSED, TRUE);
  }
}

Graph::Changes Graph::take_nodes(TreeUpdate& update) {
  Changes changes;
  changes.present.reserve(update.nodes.size());
  // Moves each node out of the update; `update.focus` is untouched and read afterwards.
  for (auto& [id, node] : update.nodes) take_node(id, node, changes);
  return changes;
}

// Objects for every node, with the old state kept to compare.
void Graph::take_node(std::uint64_t id, Node& node, Changes& changes) {
  changes.present[id] = true;
  AtkObject* o = find(id);
  const ObjectKind kind = node.caret.has_value() ? ObjectKind::Text : ObjectKind::Plain;
  // A GObject cannot change its type, so a node that gains or loses its caret needs a new object
  // under the same id.
  if (o != nullptr && (ATK_IS_TEXT(o) != FALSE) != (kind == ObjectKind::Text)) {
    if (AtkObject* parent = atk_object_get_parent(o)) {
      // Sent before the drop and before link_parents, while the parent and the position are still
      // the old ones.
      g_signal_emit_by_name(parent, "children-changed::remove", data_of(o).index_in_parent, o);
    }
    drop(id);
    // The matching "add" waits for announce, when the new object has a parent and a position.
    changes.replaced.push_back(id);
    o = nullptr;
  }
  if (o == nullptr) {
    o = create(id, kind);
  } else {
    const Node& was = data_of(o).node;
    std::optional<std::string> was_text;
    if (kind == ObjectKind::Text) was_text = was.value ? *was.value : std::string();
    // Must be copied before the node is overwritten below.
    changes.before[id] = Before{was.children, states_of(data_of(o)), std::move(was_text), was.caret};
  }
  NodeData& d = data_of(o);
  // A new object's empty node may happen to have the same role as the real one, so being new is
  // enough to set it.
  const bool new_role = d.node.role != node.role || changes.before.find(id) == changes.before.end();
  // Copies, because the next line moves the strings' owner away.
  const std::string name = text_of(node, &Node::label), description = text_of(node, &Node::description);
  d.node = std::move(node);
  if (new_role) atk_object_set_role(o, atk_role(d.node.role));
  const char* old_name = atk_object_get_name(o);
  // The name is null only until first set. An unchanged label makes no call, which spares the
  // platform a needless notice.
  if (old_name == nullptr || name != old_name) atk_object_set_name(o, name.c_str());
  const char* old_description = atk_object_get_description(o);
  if (old_description == nullptr || description != old_description) {
    atk_object_set_description(o, description.c_str());
  }
}

// Every present object under its parent, at its position.
void Graph::link_parents(AtkObject* app, const Changes& changes) {
  // The root hangs from the application, which is not in `objects_`, so the loop below would not
  // link it.
  if (AtkObject* root = find(a11y::ROOT_ID)) {
    if (atk_object_get_parent(root) != app) atk_object_set_parent(root, app);
  }
  for (const auto& [id, object] : objects_) {
    // An absent object still has its old list of children; following it could take back a child
    // that has moved to another parent.
    if (!changes.present.contains(id)) continue;
    const auto& children = data_of(object).node.children;
    for (std::size_t k = 0; k < children.size(); ++k) {
      AtkObject* c = find(children[k]);
      // A listed child without an object is skipped, but still counts in the positions of those
      // after it.
      if (c == nullptr) continue;
      data_of(c).index_in_parent = static_cast<gint>(k);
      if (atk_object_get_parent(c) != object) atk_object_set_parent(c, object);
    }
  }
}

// What the platform must hear of: a new root, replaced objects, and the children,
// texts and states that changed on the objects kept.
void Graph::announce(AtkObject* app, bool had_root, const Changes& changes) {
  // The application is not among the kept objects, so its only change of children is announced
  // here.
  if (!had_root && find(a11y::ROOT_ID) != nullptr) {
    g_signal_emit_by_name(app, "children-changed::add", 0, find(a11y::ROOT_ID));
  }
  for (std::uint64_t id : changes.replaced) {
    // Found, since take_node created an object for each id it put in `replaced`.
    AtkObject* o = find(id);
    if (AtkObject* parent = atk_object_get_parent(o)) {
      g_signal_emit_by_name(parent, "children-changed::add", data_of(o).index_in_parent, o);
    }
  }
  // When focus moves from node 5 to node 8, both kept, 5 had the focused state and lost it
  // (FALSE), while 8 gained it (TRUE).
  for (const auto& [id, was] : changes.before) {
    AtkObject* o = find(id);
    announce_children(o, was.children, data_of(o).node.children, *this);
    if (was.text) announce_text(o, *was.text, was.caret, data_of(o).node);
    const auto now = states_of(data_of(o));
    for (AtkStateType s : was.states) {
      if (std::find(now.begin(), now.end(), s) == now.end()) atk_object_notify_state_change(o, s, FALSE);
    }
    for (AtkStateType s : now) {
      if (std::find(was.states.begin(), was.states.end(), s) == was.states.end()) {
        atk_object_notify_state_change(o, s, TRUE);
      }
    }
  }
}

void Graph::drop_absent(const Changes& changes) {
  // Gathered first, because drop erases from the map this loop walks.
  std::vector<std::uint64_t> gone;
  for (const auto& [id, object] : objects_) {
    if (!changes.present.contains(id)) gone.push_back(id);
  }
  for (std::uint64_t id : gone) drop(id);
}

void Graph::clear() {
  // Announced while the root still exists, as the signal carries the object.
  if (AtkObject* root = find(a11y::ROOT_ID)) {
    g_signal_emit_by_name(application(), "children-changed::remove", 0, root);
  }
  std::vector<std::uint64_t> ids;
  // Copied for the same reason as in drop_absent.
  for (const auto& [id, object] : objects_) ids.push_back(id);
  for (std::uint64_t id : ids) drop(id);
  // The next window then starts from the same state as the first one.
  focus_ = a11y::ROOT_ID;
  session_.reset();
}

// ---- the bridge's thread and the accessibility status ----------------------------------

constexpr const char* STATUS_NAME = "org.a11y.Bus";
constexpr const char* STATUS_PATH = "/org/a11y/bus";
constexpr const char* STATUS_INTERFACE = "org.a11y.Status";
// When it runs out, on_status gets an error and leaves the flags as they were.
constexpr gint STATUS_TIMEOUT_MS = 5000;

class Bridge final : public BridgeLink {
 public:
  // The process's bridge on the bus at `address`, its thread started.
  static Bridge* start(std::string address, void (*warn)(const char*));

  void attach(const std::shared_ptr<Session>& s) override;
  void detach(const std::shared_ptr<Session>& s) override;
  void schedule_apply() override;
  // ATK's root: the application object (the bridge's thread).
  AtkObject* root() { return graph_.application(); }

 private:
  // Private, so that start is the only way to get a bridge and there is one per process.
  Bridge(std::string address, void (*warn)(const char*)) : address_(std::move(address)), warn_(warn) {}
  void run();
  void follow_status();
  void query_status();
  void status_changed(GVariant* properties);
  void set_enabled(bool enabled);
  bool start_atk();
  void apply_pending();

  static void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer self);
  static void on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_name_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_status(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_apply(gpointer self);
  static gboolean on_clear(gpointer self);

  // Constant after construction, so the bridge's thread reads it without a lock.
  const std::string address_;
  void (*const warn_)(const char*);
  // Guards `session_` and `ready_`, the two fields both threads use.
  std::mutex mutex_;
  std::shared_ptr<Session> session_;  // the attached window, if any
  bool ready_ = false;                // some technology asked and the program is registered

  // The bridge's thread only.
  GDBusConnection* bus_ = nullptr;
  // Kept apart from `screen_reader_` because a change signal may carry just one of the two.
  bool is_enabled_ = false;
  bool screen_reader_ = false;
  // The combined answer last acted on; set_enabled compares against it.
  bool enabled_ = false;
  // Stays true once registration worked, even if the technologies go away, so ATK is set up once.
  bool atk_started_ = false;
  Graph graph_;
};

Bridge* THE_BRIDGE = nullptr;  // never freed: its thread runs until the process ends
std::mutex THE_BRIDGE_MUTEX;

AtkObject* util_root() {
  // Installed by start_atk, which runs on the thread that start launches after setting THE_BRIDGE.
  return THE_BRIDGE->root();
}
// The tree names no toolkit and no version.
const gchar* util_toolkit_name() {
  return "";
}
const gchar* util_toolkit_version() {
  return "";
}

Bridge* Bridge::start(std::string address, void (*warn)(const char*)) {
  std::lock_guard lock(THE_BRIDGE_MUTEX);
  // Later calls get the first bridge, and their address and `warn` are ignored.
  if (THE_BRIDGE != nullptr) return THE_BRIDGE;
  THE_BRIDGE = new Bridge(std::move(address), warn);
  // Started after the pointer is set, since code on that thread reads it. Detached, because nobody
  // joins it.
  std::thread([b = THE_BRIDGE] { b->run(); }).detach();
  return THE_BRIDGE;
}

void Bridge::run() {
  GMainContext* context = g_main_context_default();
  // Makes this thread the owner of the default context; GDBus then delivers the replies and
  // signals requested below to it.
  g_main_context_push_thread_default(context);
  follow_status();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // Entered even when there was no bus, so sources queued by the main thread still run.
  g_main_loop_run(loop);
}

void Bridge::follow_status() {
  GError* error = nullptr;
  // A private connection: unlike the shared one from g_bus_get, it does not end the process when
  // the bus closes.
  bus_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus_ == nullptr) {
    // No bus, no assistive technology: the window stays unexposed.
    g_clear_error(&error);
    return;
  }
  // Subscribed before the name is watched, so a change that follows the first query is not missed.
  g_dbus_connection_signal_subscribe(bus_, STATUS_NAME, "org.freedesktop.DBus.Properties",
                                     "PropertiesChanged", STATUS_PATH, STATUS_INTERFACE,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, this, nullptr);
  // The status service is asked only once it runs: watching starts none.
  g_bus_watch_name_on_connection(bus_, STATUS_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared,
                                 on_name_vanished, this, nullptr);
}

void Bridge::query_status() {
  // Asynchronous: on_status receives the answer from the main loop.
  g_dbus_connection_call(bus_, STATUS_NAME, STATUS_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", STATUS_INTERFACE), G_VARIANT_TYPE("(a{sv})"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, STATUS_TIMEOUT_MS, nullptr, on_status, this);
}

void Bridge::status_changed(GVariant* properties) {
  gboolean value = FALSE;
  // A property missing from the dictionary keeps its last value; if only ScreenReaderEnabled =
  // true arrives, is_enabled_ stays and the result is true.
  if (g_variant_lookup(properties, "IsEnabled", "b", &value)) is_enabled_ = value != FALSE;
  if (g_variant_lookup(properties, "ScreenReaderEnabled", "b", &value)) screen_reader_ = value != FALSE;
  set_enabled(is_enabled_ || screen_reader_);
}

void Bridge::on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self) {
  // The type is checked first because reading child 1 of a different shape would fail.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  static_cast<Bridge*>(self)->status_changed(changed);
  g_variant_unref(changed);
}

void Bridge::on_name_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  static_cast<Bridge*>(self)->query_status();
}

void Bridge::on_name_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* b = static_cast<Bridge*>(self);
  // With the service gone its last answers no longer count. GLib also calls this at the start if
  // nobody owns the name; set_enabled then finds no change.
  b->is_enabled_ = b->screen_reader_ = false;
  b->set_enabled(false);
}

void Bridge::on_status(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return;
  }
  // The reply is a tuple of one element, the dictionary of properties.
  GVariant* properties = g_variant_get_child_value(reply, 0);
  static_cast<Bridge*>(self)->status_changed(properties);
  g_variant_unref(properties);
  g_variant_unref(reply);
}

bool Bridge::start_atk() {
  if (atk_started_) return true;
  // This reference is not released, so the class and the functions installed in it last as long as
  // the process.
  AtkUtilClass* util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = util_root;
  util->get_toolkit_name = util_toolkit_name;
  util->get_toolkit_version = util_toolkit_version;
  // Creates the application object beforehand; the adaptor asks for the root while it registers.
  root();
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    warn_("quorbel-ui · no pude registrar la ventana en AT-SPI");
    // `atk_started_` remains false, so the next change from disabled to enabled tries again.
    return false;
  }
  atk_started_ = true;
  return true;
}

void Bridge::set_enabled(bool enabled) {
  // Status messages can repeat the same answer; only a change goes further.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // ATK is left alone until some technology asks for it.
  const bool ready = enabled && start_atk();
  std::shared_ptr<Session> s;
  {
    // Storing `ready_` and reading `session_` under one lock pairs with attach, which does the
    // reverse. Whichever comes second sees the other's value, so a window attached at this moment
    // is still asked for its tree.
    std::lock_guard lock(mutex_);
    ready_ = ready;
    s = session_;
  }
  // The handlers run with the mutex released, because attach and detach take it and it is not
  // recursive.
  if (!s) return;
  if (ready) {
    s->active = true;
    s->handlers.initial_tree();
  } else if (!enabled && s->active.exchange(false)) {
    // The exchange lets this run only for a session that was active, and once per activation.
    s->handlers.deactivated();
  }
}

void Bridge::attach(const std::shared_ptr<Session>& s) {
  bool ready = false;
  {
    std::lock_guard lock(mutex_);
    session_ = s;
    ready = ready_;
  }
  // If the bridge is not ready yet, set_enabled will find this session and start it later.
  if (!ready) return;
  s->active = true;
  s->handlers.initial_tree();
}

// Sources attached to the default context run on the bridge's thread, the one
// iterating it, whoever attaches them.
void run_on_bridge_thread(GSourceFunc f, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, f, data, nullptr);
  g_source_attach(source, g_main_context_default());
  // The context holds its own reference until the source has run; on_apply and on_clear return
  // G_SOURCE_REMOVE, so each runs once.
  g_source_unref(source);
}

void Bridge::detach(const std::shared_ptr<Session>& s) {
  s->active = false;
  {
    std::lock_guard lock(mutex_);
    // Another window has taken the place, so its session and objects are left alone.
    if (session_ != s) return;
    session_.reset();
  }
  // The caller may be on the main thread, and objects belong to the bridge's thread, so clearing
  // is queued.
  run_on_bridge_thread(on_clear, this);
}

void Bridge::schedule_apply() {
  run_on_bridge_thread(on_apply, this);
}

void Bridge::apply_pending() {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the session alive after the lock is released, even if detach runs meanwhile.
    s = session_;
  }
  if (!s) return;
  std::optional<TreeUpdate> update;
  {
    std::lock_guard lock(s->mutex);
    // The swap leaves `pending` empty and holds the lock only briefly. If several calls were
    // queued before this ran, the first takes the newest update and the rest find nothing.
    update.swap(s->pending);
  }
  if (update) graph_.apply(std::move(*update), std::move(s));
}

gboolean Bridge::on_apply(gpointer self) {
  static_cast<Bridge*>(self)->apply_pending();
  return G_SOURCE_REMOVE;
}

gboolean Bridge::on_clear(gpointer self) {
  auto* b = static_cast<Bridge*>(self);
  bool attached = false;
  {
    // The lock covers only the read, so signals emitted by clear do not hold up the main thread.
    std::lock_guard lock(b->mutex_);
    attached = b->session_ != nullptr;
  }
  // A window attached since keeps its objects: its first update replaces them.
  if (!attached) b->graph_.clear();
  return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace quorbel_ui::eventloop::a11y_atk

// Exported under a plain C name so that the runtime can find it by symbol. The returned link is
// not the caller's to free.
extern "C" __attribute__((visibility("default"))) quorbel_ui::eventloop::a11y_atk::BridgeLink* quorbel_ui_atk_start(
    const char* address, const char* socket_path, void (*warn)(const char* message)) {
  // Looking up a symbol checks no types, so this stops the build if the signature and the header
  // drift apart.
  static_assert(std::is_same_v<decltype(&quorbel_ui_atk_start), quorbel_ui::eventloop::a11y_atk::StartBridge>);
  std::string bus;
  if (address != nullptr) {
    // An explicit address wins; `socket_path` is read only when there is none, and must then be
    // non-null.
    bus = address;
  } else {
    // Escaping keeps special characters in the path from breaking the address syntax: a space
    // becomes %20.
    gchar* escaped = g_dbus_address_escape_value(socket_path);
    bus = std::string("unix:path=") + escaped;
    g_free(escaped);
  }
  return quorbel_ui::eventloop::a11y_atk::Bridge::start(std::move(bus), warn);
}
