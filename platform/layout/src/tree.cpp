// Node storage, ids, dirty marking, the cached dispatch to the algorithms, and
// the rounding pass.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine.hpp"

namespace layout {

// The switch has no default, so a value outside the enumerators reaches the general text at the
// end.
std::string_view to_string(Error e) {
  switch (e) {
    case Error::UnknownNode: return "nodo desconocido";
    case Error::ChildIndexOutOfBounds: return "índice de hijo fuera de rango";
    case Error::ChildHasParent: return "el hijo ya tiene padre";
    case Error::WouldCreateCycle: return "el hijo es antepasado del padre";
    case Error::TooManyNodes: return "demasiados nodos";
    case Error::TooDeep: return "árbol demasiado profundo para maquetarlo";
  }
  return "error de maquetación";
}

namespace detail {

// Ends the process. It serves callers such as `slot`, whose result has no room for an error.
[[noreturn]] static void fail(const char* what) {
  std::fprintf(stderr, "layout: %s\n", what);
  std::abort();
}

namespace {

// Bit for bit, so that two absent lengths match.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
// A space that is not definite counts as 0, so whatever its value field holds cannot spoil a
// match; the kind is compared separately.
float space_value(AvailableSpace a) { return a.is_definite() ? a.value : 0.0f; }

}  // namespace

// The run mode is not compared here: `Cache::find` decides which entries a mode may use. The
// parent's size counts only for a node whose style refers to it, so other nodes keep their hits
// when the parent is resized.
bool CacheEntry::matches(const Input& in, bool parent_matters) const {
  return valid && sizing_mode == in.sizing_mode && height_indefinite == in.height_indefinite &&
         same(known_w, pack(in.known.width)) &&
         same(known_h, pack(in.known.height)) && avail_w_kind == in.available.width.kind &&
         avail_h_kind == in.available.height.kind && same(avail_w, space_value(in.available.width)) &&
         same(avail_h, space_value(in.available.height)) &&
         (!parent_matters ||
          (same(parent_w, pack(in.parent_size.width)) && same(parent_h, pack(in.parent_size.height))));
}

// Writes every field that `matches` compares, along with the result. An input that can alter a
// result has to be in both, or a stale result would be returned for it.
void CacheEntry::set(const Input& in, const Output& out) {
  known_w = pack(in.known.width);
  known_h = pack(in.known.height);
  parent_w = pack(in.parent_size.width);
  parent_h = pack(in.parent_size.height);
  avail_w = space_value(in.available.width);
  avail_h = space_value(in.available.height);
  avail_w_kind = in.available.width.kind;
  avail_h_kind = in.available.height.kind;
  sizing_mode = in.sizing_mode;
  height_indefinite = in.height_indefinite;
  valid = true;
  size = out.size;
  content_size = out.content_size;
  baseline = pack(out.baseline);
}

Output CacheEntry::output() const { return {size, content_size, unpack(baseline)}; }

std::optional<Output> Cache::find(const Input& in, bool parent_matters) const {
  if (final_layout.matches(in, parent_matters)) return final_layout.output();
  // A full layout also answers a size query, but not the reverse: a size entry does not show that
  // the boxes below were laid out with that input.
  if (in.run_mode == RunMode::PerformLayout) return std::nullopt;
  for (const auto& e : sizes) {
    if (e.matches(in, parent_matters)) return e.output();
  }
  return std::nullopt;
}

void Cache::store(const Input& in, const Output& out) {
  // The entry is bound before `next` moves on. Size results go round the SLOTS entries in a ring,
  // so the oldest is overwritten first; a full layout has one entry of its own and leaves the ring
  // alone.
  CacheEntry& e = in.run_mode == RunMode::PerformLayout ? final_layout : sizes[next];
  if (in.run_mode == RunMode::ComputeSize) next = static_cast<std::uint8_t>((next + 1) % SLOTS);
  e.set(in, out);
}

void Cache::clear() {
  // Dropping the flags is enough, since `matches` tests `valid` first. `next` stays where it is:
  // with the ring empty, any starting point will do.
  final_layout.valid = false;
  for (auto& e : sizes) e.valid = false;
}

// The low 32 bits of an id are the slot and the high 32 bits its generation: 0x0000000200000005 is
// slot 5, generation 2. Once that node is removed the slot is at generation 3, so the old id gives
// NONE even when the slot is in use again.
std::uint32_t Engine::find(NodeId id) const {
  const auto index = static_cast<std::uint32_t>(id.value & 0xffffffffu);
  const auto generation = static_cast<std::uint32_t>(id.value >> 32);
  if (index >= nodes.size() || !nodes[index].alive || nodes[index].generation != generation) return NONE;
  return index;
}

// For callers that require a valid id: an unknown or outdated one aborts. Methods that report
// errors use `find` instead.
std::uint32_t Engine::slot(NodeId id) const {
  const std::uint32_t s = find(id);
  if (s == NONE) fail("id de nodo desconocido");
  return s;
}

void Engine::mark_dirty(std::uint32_t node) {
  // Always walk to the root: a subtree that was never laid out (display none)
  // stays dirty while its ancestors are clean.
  for (std::uint32_t n = node; n != NONE; n = nodes[n].parent) {
    nodes[n].dirty = true;
    forget(n);
    // A parent that keeps a flex memo is told which of its items changed. As the loop climbs, this
    // happens at each level, not only for the node first marked.
    const std::uint32_t p = nodes[n].parent;
    if (p != NONE && nodes[p].flex_memo) note_dirty_item(*nodes[p].flex_memo, n);
  }
}

// A height counts levels, a leaf being 1. The walk stops at the first node whose height stays the
// same, because its ancestors depend on nothing else from below: if a child grows from 1 to 2
// beside a sibling of height 2, the parent stays at 3. The heights of the children must be right
// before the call.
void Engine::update_height(std::uint32_t node) {
  for (std::uint32_t n = node; n != NONE; n = nodes[n].parent) {
    std::uint32_t h = 1;
    for (std::uint32_t c : nodes[n].children) h = std::max(h, nodes[c].height + 1);
    if (h == nodes[n].height) return;
    nodes[n].height = h;
  }
}

// Empties the boxes of the node and of everything below it, with a stack of its own instead of
// recursion. A box that is already empty is not noted again, so hiding the same subtree twice
// records no second change.
void Engine::hide(std::uint32_t node) {
  std::vector<std::uint32_t> stack{node};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    Node& nd = nodes[n];
    if (boxes[n].unrounded != Layout{}) {
      boxes[n].unrounded = Layout{};
      note_change(n);
    }
    nd.dirty = false;
    forget(n);
    for (std::uint32_t c : nd.children) stack.push_back(c);
  }
}

// Answers from the cache or runs the algorithm that fits the node, then stores the result under
// its input. Only a full layout writes boxes, and the location is not among the fields written:
// `compute_root` sets that of the root through `set_location`.
Output Engine::compute(std::uint32_t n, const Input& in) {
  Node& nd = nodes[n];
  // A hit returns before any box is touched, so the boxes keep what the earlier computation wrote.
  if (const std::optional<Output> hit = caches[n].find(in, nd.refers_to_parent)) {
    ++stats.cache_hits;
    return *hit;
  }
  // One node may be computed several times in a run with different inputs; the stamp makes it
  // count once.
  if (nd.stamp != epoch) {
    nd.stamp = epoch;
    ++stats.nodes_computed;
  }
  Output out;
  const Display display = styles[n].display;
  // A node that is not displayed yields the default output. A mere size query does not hide it, as
  // that would alter boxes.
  if (display == Display::None) {
    if (in.run_mode == RunMode::PerformLayout) hide(n);
  } else if (nd.children.empty()) {
    out = compute_leaf(*this, n, in);
  } else if (display == Display::Grid) {
    out = compute_grid(*this, n, in);
  } else {
    out = compute_flexbox(*this, n, in);
  }
  Node& after = nodes[n];
  caches[n].store(in, out);
  after.dirty = false;
  if (in.run_mode == RunMode::PerformLayout) {
    Layout& u = boxes[n].unrounded;
    const Box box = resolve_box(styles[n], in.parent_size.width);
    // Compared before writing, so that a computation that ends in the same box notes no change and
    // the rounding pass can skip the node.
    if (u.size != out.size || u.content_size != out.content_size || u.padding != box.padding ||
        u.border != box.border || u.margin != box.margin) {
      u.size = out.size;
      u.content_size = out.content_size;
      u.padding = box.padding;
      u.border = box.border;
      u.margin = box.margin;
      note_change(n);
    }
  }
  return out;
}

// Whole pixels: every edge is rounded in window coordinates, so that boxes
// that touch before rounding still touch after it.
//
// Only what changed is rounded again. A subtree whose boxes are as they were, and
// whose absolute position moved by whole pixels (or not at all), rounds as before
// inside: rounding the sum of its position and its boxes' offsets takes the same
// whole pixels along. Its rounded boxes are kept; only its own place in its
// rounded parent is worked out again.
static void round_tree(Engine& e, std::uint32_t root) {
  // An infinite or NaN difference is not whole, so such a position leads to a full rounding
  // instead of a skip.
  auto whole = [](double d) { return std::isfinite(d) && d == std::floor(d); };
  // A rounded location or size changed: `visit_changes` goes down to it.
  auto note_rounded = [&e](std::uint32_t n) {
    // Stops at the first ancestor already marked in this run, since the marking that reached it
    // went on up to the top.
    for (; n != NONE && e.nodes[n].rounded_epoch != e.epoch; n = e.nodes[n].parent)
      e.nodes[n].rounded_epoch = e.epoch;
  };
  std::vector<Engine::Walk>& stack = e.walk;
  stack.assign(1, {root, 0, 0, 0, 0});
  while (!stack.empty()) {
    const Engine::Walk f = stack.back();
    stack.pop_back();
    e.prefetch(stack, PREFETCH_AHEAD);
    Node& nd = e.nodes[f.node];
    const Layout& u = e.boxes[f.node].unrounded;
    Layout& r = e.boxes[f.node].rounded;
    // Absolute positions are summed in double from the unrounded offsets, so the rounding of one
    // level does not add up over the levels below.
    const double ax = f.parent_x + u.location.x;
    const double ay = f.parent_y + u.location.y;
    const double rx = std::round(ax);
    const double ry = std::round(ay);
    // The difference of two rounded positions, not the rounded offset. With the parent at 10.4 and
    // an offset of 5.3 the child is at 15.7: 16 less 10 gives 6, where rounding 5.3 alone would
    // give 5.
    const Point<float> location{static_cast<float>(rx - f.parent_rx), static_cast<float>(ry - f.parent_ry)};
    const bool moved = location != r.location;
    r.location = location;
    // A move from 10.25 to 12.25 differs by 2 and is skipped; one to 12.5 is not. `round_x` and
    // `round_y` are left alone on a skip, so later moves are still measured from the position of
    // the last full rounding.
    if (!nd.changed && whole(ax - nd.round_x) && whole(ay - nd.round_y)) {
      if (moved) {
        nd.rect_epoch = e.epoch;
        note_rounded(nd.parent);
      }
      continue;
    }
    // The far edge is rounded and the near one taken off: a box at 10.4 with width 5.3 ends at
    // 15.7, so it runs from 10 to 16 and is 6 wide. A sibling that starts at 15.7 also starts at
    // 16, without a gap.
    const Size<float> size{static_cast<float>(std::round(ax + u.size.width) - rx),
                           static_cast<float>(std::round(ay + u.size.height) - ry)};
    if (moved || size != r.size) {
      nd.rect_epoch = e.epoch;
      note_rounded(nd.parent);
    }
    r.size = size;
    r.content_size = {static_cast<float>(std::round(ax + u.content_size.width) - rx),
                      static_cast<float>(std::round(ay + u.content_size.height) - ry)};
    auto round_edges = [](const Edges<float>& x) {
      return Edges<float>{std::round(x.left), std::round(x.right), std::round(x.top), std::round(x.bottom)};
    };
    r.padding = round_edges(u.padding);
    r.border = round_edges(u.border);
    r.margin = round_edges(u.margin);
    // Cleared only after the node is rounded in full; the skip above is taken only when the flag
    // is already clear.
    nd.changed = false;
    // Where the node sits as it did, only the children placed anew or changed
    // below can round differently.
    const bool in_place = nd.placed_valid && ax == nd.round_x && ay == nd.round_y;
    nd.round_x = ax;
    nd.round_y = ay;
    for (std::uint32_t c : nd.placed) e.nodes[c].listed = false;
    if (in_place) {
      for (std::uint32_t c : nd.placed) stack.push_back({c, ax, ay, rx, ry});
    } else {
      for (std::uint32_t c : nd.children) stack.push_back({c, ax, ay, rx, ry});
      nd.round_all_epoch = e.epoch;
    }
    // `placed` keeps its contents after this pass, because `visit_changes` reads it. This stamp
    // says that the list belongs to this run, while `round_all_epoch` says that all children were
    // gone over and the list is not enough.
    nd.placed_epoch = e.epoch;
    nd.placed_valid = true;
  }
}


// Sorts a copy, because the caller's order is the order of the children. Equal slots end up side
// by side: 3, 1, 3 becomes 1, 3, 3.
static bool has_duplicates(const std::vector<std::uint32_t>& slots) {
  std::vector<std::uint32_t> sorted = slots;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

}  // namespace detail

using detail::Engine;
using detail::has_duplicates;
using detail::NONE;

// The engine plus a number that tells trees apart within the process. The counter is atomic, so
// trees made on different threads get different numbers; relaxed order suffices because only
// uniqueness matters.
struct Tree::Impl : Engine {
  Impl() {
    static std::atomic<std::uint64_t> next{1};
    id = next.fetch_add(1, std::memory_order_relaxed);
  }
  std::uint64_t id = 0;
};

Tree::Tree() : impl_(std::make_unique<Impl>()) {}
Tree::~Tree() = default;
// The implementation moves with its id and nodes. The tree moved from holds none, so it must be
// assigned a new one before its other methods are used.
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

// These four arrays run in parallel, one entry per slot, and have to grow together. This sets
// capacity only and creates no nodes.
void Tree::reserve(std::size_t n) {
  impl_->nodes.reserve(n);
  impl_->styles.reserve(n);
  impl_->caches.reserve(n);
  impl_->boxes.reserve(n);
}
std::size_t Tree::size() const { return impl_->live; }

std::expected<NodeId, Error> Tree::new_leaf(Style style) { return new_with_children(std::move(style), {}); }

// Every check comes before the first change, so an error leaves the tree as it was. A child listed
// twice is reported as ChildHasParent, since its second place would find it already taken. No
// cycle check is needed: the new node has no ancestors.
std::expected<NodeId, Error> Tree::new_with_children(Style style, std::span<const NodeId> children) {
  Engine& e = *impl_;
  std::vector<std::uint32_t> kids;
  kids.reserve(children.size());
  for (NodeId c : children) {
    const std::uint32_t s = e.find(c);
    if (s == NONE) return std::unexpected(Error::UnknownNode);
    if (e.nodes[s].parent != NONE) return std::unexpected(Error::ChildHasParent);
    kids.push_back(s);
  }
  if (has_duplicates(kids)) return std::unexpected(Error::ChildHasParent);
  std::uint32_t index;
  if (!e.free_slots.empty()) {
    index = e.free_slots.back();
    e.free_slots.pop_back();
  } else {
    // NONE stands for the absence of a node, so it must not become a slot number.
    if (e.nodes.size() >= NONE) return std::unexpected(Error::TooManyNodes);
    index = static_cast<std::uint32_t>(e.nodes.size());
    e.nodes.emplace_back();
    e.styles.emplace_back();
    e.caches.emplace_back();
    e.boxes.emplace_back();
  }
  detail::Node& nd = e.nodes[index];
  // The generation outlives the reset. Starting it over would make ids of earlier nodes in this
  // slot valid again.
  const std::uint32_t generation = nd.generation;
  nd = detail::Node{};
  nd.generation = generation;
  nd.alive = true;
  nd.results = e.new_stamp();
  nd.style = e.new_stamp();
  e.caches[index] = {};
  e.boxes[index] = {};
  // Both readings of the style come before it is moved into the array, after which the parameter
  // no longer holds it.
  nd.refers_to_parent = detail::refers_to_parent(style);
  nd.mirror(style);
  e.styles[index] = std::move(style);
  nd.children = std::move(kids);
  nd.kids = e.new_stamp();
  e.renumber(index);
  for (std::uint32_t c : nd.children) {
    e.nodes[c].parent = index;
    // The children's heights are already right and the new node has no parent, so there is no need
    // to climb with `update_height`.
    nd.height = std::max(nd.height, e.nodes[c].height + 1);
  }
  if (!nd.children.empty()) ++e.shape;
  ++e.live;
  return e.id_of(index);
}

void Tree::clear() {
  Engine& e = *impl_;
  // The list is built again from all slots; entries kept from before would put a slot in it twice,
  // and two nodes would share it.
  e.free_slots.clear();
  // Goes from the last slot down, since the free list is taken from its end: three slots are
  // pushed as 2, 1, 0 and the next node gets 0. Slots already free keep their generation, which
  // `remove` raised when it freed them.
  for (std::size_t i = e.nodes.size(); i-- > 0;) {
    detail::Node& nd = e.nodes[i];
    if (nd.alive) {
      nd.alive = false;
      nd.generation += 1;
      nd.children.clear();
      e.styles[i] = Style{};
    }
    e.free_slots.push_back(static_cast<std::uint32_t>(i));
  }
  e.live = 0;
  ++e.shape;
}

// Removes this node only. Its children stay alive without a parent and keep their ids and their
// own subtrees.
std::expected<void, Error> Tree::remove(NodeId node) {
  Engine& e = *impl_;
  const std::uint32_t s = e.find(node);
  if (s == NONE) return std::unexpected(Error::UnknownNode);
  detail::Node& nd = e.nodes[s];
  if (nd.parent != NONE) {
    // Edits of an existing child list keep this order: `drop_placed` while the list is still as it
    // was, then the change, then dirty marks, heights and shape. `update_height` reads the new
    // list, so it cannot come earlier.
    e.drop_placed(nd.parent);
    auto& siblings = e.nodes[nd.parent].children;
    std::erase(siblings, s);
    // Siblings before the gap keep their index, so numbering starts at the gap: with the second of
    // three gone, the third becomes index 1.
    e.renumber(nd.parent, nd.index);
    e.mark_dirty(nd.parent);
    e.update_height(nd.parent);
    e.note_shape(nd.parent);
  }
  e.drop_placed(s);
  for (std::uint32_t c : nd.children) e.nodes[c].parent = NONE;
  const std::uint32_t generation = nd.generation + 1;
  nd = detail::Node{};
  nd.generation = generation;
  e.styles[s] = Style{};
  e.free_slots.push_back(s);
  --e.live;
  return {};
}

bool Tree::contains(NodeId node) const { return impl_->find(node) != NONE; }
// The reference points into the style array, so it may not be held across the creation of nodes,
// which can move the array.
const Style& Tree::style(NodeId node) const { return impl_->styles[impl_->slot(node)]; }

void Tree::set_style(NodeId node, Style style) {
  const std::uint32_t s = impl_->slot(node);
  // Showing or hiding a subtree changes which nodes have boxes.
  if ((style.display == Display::None) != (impl_->styles[s].display == Display::None)) impl_->note_shape(s);
  // What is derived from the style is taken before the move below. The test above likewise needs
  // the old style still in its slot.
  impl_->nodes[s].refers_to_parent = detail::refers_to_parent(style);
  impl_->nodes[s].style = impl_->new_stamp();
  impl_->nodes[s].mirror(style);
  impl_->styles[s] = std::move(style);
  impl_->mark_dirty(s);
}

void Tree::mark_dirty(NodeId node) { impl_->mark_dirty(impl_->slot(node)); }
bool Tree::dirty(NodeId node) const { return impl_->nodes[impl_->slot(node)].dirty; }

std::vector<NodeId> Tree::children(NodeId node) const {
  const auto& kids = impl_->nodes[impl_->slot(node)].children;
  std::vector<NodeId> ids;
  ids.reserve(kids.size());
  for (std::uint32_t k : kids) ids.push_back(impl_->id_of(k));
  return ids;
}

// An index out of range ends the process, where `remove_child_at` returns an error; compare with
// `child_count` first.
NodeId Tree::child_at(NodeId node, std::size_t index) const {
  const auto& kids = impl_->nodes[impl_->slot(node)].children;
  if (index >= kids.size()) {
    std::fprintf(stderr, "layout: índice de hijo fuera de rango\n");
    std::abort();
  }
  return impl_->id_of(kids[index]);
}

std::size_t Tree::child_count(NodeId node) const { return impl_->nodes[impl_->slot(node)].children.size(); }

std::optional<NodeId> Tree::parent(NodeId node) const {
  const std::uint32_t p = impl_->nodes[impl_->slot(node)].parent;
  if (p == NONE) return std::nullopt;
  return impl_->id_of(p);
}

std::expected<void, Error> Tree::add_child(NodeId parent, NodeId child) {
  Engine& e = *impl_;
  const std::uint32_t p = e.find(parent);
  const std::uint32_t c = e.find(child);
  if (p == NONE || c == NONE) return std::unexpected(Error::UnknownNode);
  if (e.nodes[c].parent != NONE) return std::unexpected(Error::ChildHasParent);
  // The climb starts at the parent itself, so adding a node to itself is refused as a cycle too.
  for (std::uint32_t a = p; a != NONE; a = e.nodes[a].parent) {
    if (a == c) return std::unexpected(Error::WouldCreateCycle);
  }
  e.drop_placed(p);
  e.nodes[p].children.push_back(c);
  e.nodes[c].parent = p;
  e.nodes[c].index = static_cast<std::uint32_t>(e.nodes[p].children.size() - 1);
  e.mark_dirty(p);
  e.update_height(p);
  e.note_shape(p);
  return {};
}

// Children that already belong to this parent are accepted, so the call can reorder, drop and add
// at once. All checks come before the first change.
std::expected<void, Error> Tree::set_children(NodeId parent, std::span<const NodeId> children) {
  Engine& e = *impl_;
  const std::uint32_t p = e.find(parent);
  if (p == NONE) return std::unexpected(Error::UnknownNode);
  std::vector<std::uint32_t> kids;
  kids.reserve(children.size());
  for (NodeId id : children) {
    const std::uint32_t c = e.find(id);
    if (c == NONE) return std::unexpected(Error::UnknownNode);
    if (e.nodes[c].parent != NONE && e.nodes[c].parent != p) return std::unexpected(Error::ChildHasParent);
    // The top ancestor has no parent and passes the test above; this climb is what refuses it.
    for (std::uint32_t a = p; a != NONE; a = e.nodes[a].parent) {
      if (a == c) return std::unexpected(Error::WouldCreateCycle);
    }
    kids.push_back(c);
  }
  if (has_duplicates(kids)) return std::unexpected(Error::ChildHasParent);
  e.drop_placed(p);
  // The old children are detached before the new ones are attached. Going from a, b to b, c frees
  // a and then gives b its parent back; in the other order b would end without one.
  for (std::uint32_t old : e.nodes[p].children) e.nodes[old].parent = NONE;
  for (std::uint32_t c : kids) e.nodes[c].parent = p;
  e.nodes[p].children = std::move(kids);
  e.renumber(p);
  e.mark_dirty(p);
  e.update_height(p);
  e.note_shape(p);
  return {};
}

std::expected<NodeId, Error> Tree::remove_child_at(NodeId parent, std::size_t index) {
  Engine& e = *impl_;
  const std::uint32_t p = e.find(parent);
  if (p == NONE) return std::unexpected(Error::UnknownNode);
  auto& kids = e.nodes[p].children;
  if (index >= kids.size()) return std::unexpected(Error::ChildIndexOutOfBounds);
  // Read before the erase, after which this index holds the next sibling or lies past the end.
  const std::uint32_t c = kids[index];
  e.drop_placed(p);
  kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(index));
  e.renumber(p, index);
  e.nodes[c].parent = NONE;
  e.mark_dirty(p);
  e.update_height(p);
  e.note_shape(p);
  return e.id_of(c);
}

// Readers switch boxes at once, but rounded boxes are worked out only by a `compute_layout` that
// runs with rounding on.
void Tree::set_rounding(Rounding rounding) { impl_->rounding = rounding; }

std::expected<void, Error> Tree::compute_layout(NodeId root, Size<AvailableSpace> available) {
  auto no_measure = [](NodeId, Size<detail::OptF>, Size<AvailableSpace>) { return Size<float>{}; };
  return compute_layout(root, available, no_measure);
}

namespace detail {
namespace {

// Levels laid out on the caller's stack, and what the algorithms' frames take per
// level (a sanitizer build's frames included) when a helper thread's stack is sized.
constexpr std::uint32_t SHALLOW_DEPTH = 256;
constexpr std::size_t STACK_PER_LEVEL = 24 * 1024;

// Runs `f` on a thread of its own with a stack of `bytes`, and waits for it; false
// when no such thread can be had.
bool with_stack(std::size_t bytes, FunctionRef<void()> f) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  // If the stack size is refused, no thread is created and the result is false.
  bool started =
      pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(
                                                          &thread, &attr,
                                                          [](void* arg) -> void* {
                                                            (*static_cast<FunctionRef<void()>*>(arg))();
                                                            return nullptr;
                                                          },
                                                          &f) == 0;
  pthread_attr_destroy(&attr);
  // The thread works through the address of the parameter `f`, so this function may not return
  // before it has ended.
  if (started) pthread_join(thread, nullptr);
  return started;
}

// Lays out the tree under the root slot `r` on the calling thread's stack.
void compute_root(Engine& e, std::uint32_t r, Size<AvailableSpace> available, MeasureFunction measure) {
  // Points at a parameter of this call, so it is reset to null once the computation is over.
  e.measure = &measure;
  e.stats = {};
  // A new epoch makes the marks of earlier runs out of date without visiting the nodes that carry
  // them.
  ++e.epoch;
  // The full id is compared, generation included, so a new node in the slot of the former root
  // counts as another root.
  if (e.id_of(r).value != e.last_root) {
    e.last_root = e.id_of(r).value;
    ++e.root_changes;
  }
  // Laid out as a root, a node leaves the place and boxes its parent gave it:
  // the parent lays it out again next time.
  if (const std::uint32_t p = e.nodes[r].parent; p != NONE) {
    e.mark_dirty(p);
    // `mark_dirty(p)` starts at the parent and so reports it only to the memos above; the parent's
    // own memo is told about this node here.
    if (e.nodes[p].flex_memo) note_dirty_item(*e.nodes[p].flex_memo, r);
  }

  const Style& st = e.styles[r];
  auto definite = [](AvailableSpace a) -> OptF {
    if (a.is_definite()) return a.value;
    return std::nullopt;
  };
  const Size<OptF> viewport{definite(available.width), definite(available.height)};
  const Box box = resolve_box(st, viewport.width);
  const Sizes sizes = resolve_sizes(st, viewport, box);
  // The root behaves as a block-level box: an auto width fills the available
  // width, an auto height fits the content.
  Size<OptF> known = sizes.size;
  // With 800 available and margins of 20 the width becomes 780, or 600 under a maximum of 600. The
  // ratio is then applied again, as it may now have a width to work from. An absolute root keeps
  // its auto width.
  if (!known.width && viewport.width && st.position != Position::Absolute) {
    known.width =
        clamp_opt(std::max(0.0f, *viewport.width - box.margin_w()), sizes.min.width, sizes.max.width);
    known = apply_aspect_ratio({known.width, sizes.size.height}, st.aspect_ratio, st, box);
  }
  if (known.width) known.width = clamp_opt(*known.width, sizes.min.width, sizes.max.width);
  if (known.height) known.height = clamp_opt(*known.height, sizes.min.height, sizes.max.height);

  Input in;
  in.run_mode = RunMode::PerformLayout;
  in.known = known;
  in.parent_size = viewport;
  in.available = available;
  e.compute(r, in);
  // No parent places the root, so its own margins give its location.
  e.set_location(r, {box.margin.left, box.margin.top});
  e.measure = nullptr;

  if (e.rounding == Rounding::On) {
    round_tree(e, r);
  }
}

}  // namespace
}  // namespace detail

std::expected<void, Error> Tree::compute_layout(NodeId root, Size<AvailableSpace> available,
                                                MeasureFunction measure) {
  Engine& e = *impl_;
  const std::uint32_t r = e.find(root);
  if (r == NONE) return std::unexpected(Error::UnknownNode);
  // Levels from this root down, whatever lies above it: 256 levels still run on the caller's
  // stack, 257 do not.
  const std::uint32_t depth = e.nodes[r].height;
  if (depth > MAX_DEPTH) return std::unexpected(Error::TooDeep);
  if (depth > detail::SHALLOW_DEPTH) {
    // The algorithms recurse once per level: a deep tree gets a stack that holds it.
    const bool ran = detail::with_stack(std::size_t{depth} * detail::STACK_PER_LEVEL + (1u << 20),
                                        [&] { detail::compute_root(e, r, available, measure); });
    // The layout did not start in this case, so the boxes are those of the previous run.
    if (!ran) return std::unexpected(Error::TooDeep);
    return {};
  }
  detail::compute_root(e, r, available, measure);
  return {};
}

// The choice follows the rounding mode at the time of reading, not the one in force when the
// layout was computed.
const Layout& Tree::layout(NodeId node) const {
  const auto& b = impl_->boxes[impl_->slot(node)];
  return impl_->rounding == Rounding::On ? b.rounded : b.unrounded;
}

const Layout& Tree::unrounded_layout(NodeId node) const { return impl_->boxes[impl_->slot(node)].unrounded; }
// Parents come before their children and siblings in order. Positions are sums of locations from
// the given root, whose own location is included; a node that is not displayed is left out with
// all below it.
void Tree::visit(NodeId root, FunctionRef<void(NodeId, Point<float>, const Layout&)> f) const {
  const Engine& e = *impl_;
  struct Frame {
    std::uint32_t node;
    Point<float> parent;
  };
  std::vector<Frame> stack{{e.slot(root), {}}};
  while (!stack.empty()) {
    const Frame fr = stack.back();
    stack.pop_back();
    if (e.styles[fr.node].display == Display::None) continue;
    const detail::Boxes& b = e.boxes[fr.node];
    const Layout& l = e.rounding == Rounding::On ? b.rounded : b.unrounded;
    const Point<float> at{fr.parent.x + l.location.x, fr.parent.y + l.location.y};
    f(e.id_of(fr.node), at, l);
    const auto& kids = e.nodes[fr.node].children;
    // Pushed from last to first, because the stack hands back the last one pushed.
    for (std::size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], at});
  }
}

// The callback's answer steers the walk: true sends it to all children, as their absolute
// positions follow this node; false limits it to those marked in the latest run. The given root is
// reported even if unchanged, unless it is hidden.
void Tree::visit_changes(NodeId root, FunctionRef<bool(NodeId, Point<float>, const Layout&)> f) const {
  const Engine& e = *impl_;
  struct Frame {
    std::uint32_t node;
    Point<float> parent;
  };
  // Unrounded boxes carry no record of what changed: everything is visited.
  const bool all = e.rounding != Rounding::On;
  // This buffer belongs to the engine and is reused by each call, so the callback must not start
  // another `visit_changes` on the same tree.
  auto& stack = e.visit_walk;
  stack.assign(1, {e.slot(root), Point<float>{}});
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    e.prefetch(stack, detail::PREFETCH_AHEAD);
    if (e.nodes[node].hidden) continue;
    const detail::Boxes& b = e.boxes[node];
    const Layout& l = all ? b.unrounded : b.rounded;
    const Point<float> at{parent.x + l.location.x, parent.y + l.location.y};
    const bool moved = f(e.id_of(node), at, l);
    const auto& kids = e.nodes[node].children;
    if (all || moved) {
      for (std::size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], at});
    } else if (e.nodes[node].rounded_epoch == e.epoch) {
      // In place: only the children whose own rectangle changed, or something
      // below them; among those the rounding pass went over when it did not go
      // over all of them.
      const detail::Node& nd = e.nodes[node];
      // With 1000 children of which 2 were placed anew, only those 2 are looked at. They are then
      // reported in the order of `placed`, which need not be that of the children.
      const auto& seen = nd.round_all_epoch != e.epoch && nd.placed_epoch == e.epoch ? nd.placed : kids;
      for (std::size_t i = seen.size(); i-- > 0;) {
        const detail::Node& k = e.nodes[seen[i]];
        // The first mark is for the child's own rectangle, the second for a change further down
        // that the walk must pass through it to reach.
        if (k.rect_epoch == e.epoch || k.rounded_epoch == e.epoch) stack.push_back({seen[i], at});
      }
    }
  }
}

std::uint64_t Tree::id() const {
  return impl_->id;
}
// The marks used by `visit_changes` cover the latest run only. A caller that sees this number go
// up by more than one since its last visit has missed some and needs a full `visit`.
std::uint32_t Tree::computations() const {
  return impl_->epoch;
}
std::uint64_t Tree::shape() const {
  return impl_->shape;
}

// Reset at the start of each run, so a call refused for an unknown or too deep root leaves the
// earlier figures in place.
const ComputeStats& Tree::last_stats() const { return impl_->stats; }

}  // namespace layout
