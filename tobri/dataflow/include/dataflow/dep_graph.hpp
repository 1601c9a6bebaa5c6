#pragma once
// Which keys read which, and the order in which the keys that depend on some
// changed keys must be recomputed. Generic over any key with a strict weak
// order (operator<). Each key is interned once into a dense id; edges and the
// schedule's work live in vectors indexed by id.
//
// Edge lists keep the order their keys were first given and answer
// membership through a set once they grow, so that a key read by many (one
// cell behind a whole column) costs a lookup per edge, not a scan.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dataflow {

// Keys in order of addition, without repeats. The first few live in the
// list itself, so that walking a graph whose keys are read by few (a grid, a
// chain) reads the lists where the graph keeps them, with no memory of their own.
template <class K>
class EdgeList {
 public:
  EdgeList() = default;
  EdgeList(const EdgeList& other)
      : inline_(other.inline_),
        live_(other.live_),
        spilled_(other.spilled_ ? std::make_unique<Spilled>(*other.spilled_) : nullptr) {}
  EdgeList& operator=(const EdgeList& other) {
    if (this != &other) *this = EdgeList(other);
    return *this;
  }
  // A moved-from list is empty.
  EdgeList(EdgeList&& other) noexcept
      : inline_(other.inline_), live_(std::exchange(other.live_, 0)), spilled_(std::move(other.spilled_)) {}
  EdgeList& operator=(EdgeList&& other) noexcept {
    inline_ = other.inline_;
    live_ = std::exchange(other.live_, 0);
    spilled_ = std::move(other.spilled_);
    return *this;
  }

  bool contains(const K& key) const {
    if (!spilled_)
      return std::any_of(inline_.begin(), inline_.begin() + live_, [&](const K& k) { return same(k, key); });
    if (spilled_->index) return spilled_->index->contains(key);
    const auto& slots = spilled_->slots;
    return std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s && same(*s, key); });
  }

  // Appends `key` unless it is already there.
  void add(const K& key) {
    if (contains(key)) return;
    if (!spilled_ && live_ < INLINE) {
      inline_[live_++] = key;
      return;
    }
    if (!spilled_) spill();
    auto& slots = spilled_->slots;
    slots.push_back(key);
    ++live_;
    if (spilled_->index) {
      spilled_->index->emplace(key, slots.size() - 1);
    } else if (live_ > INDEX_FROM) {
      build_index();
    }
  }

  void remove(const K& key) {
    if (!spilled_) {
      auto end = inline_.begin() + live_;
      auto it = std::find_if(inline_.begin(), end, [&](const K& k) { return same(k, key); });
      if (it == end) return;
      std::move(it + 1, end, it);
      --live_;
      return;
    }
    auto& slots = spilled_->slots;
    if (auto& index = spilled_->index) {
      auto it = index->find(key);
      if (it == index->end()) return;
      slots[it->second].reset();
      index->erase(it);
    } else {
      auto it = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s && same(*s, key); });
      if (it == slots.end()) return;
      slots.erase(it);
    }
    --live_;
    if (spilled_->index && slots.size() > 2 * live_ + INDEX_FROM) compact();
  }

  template <class F>
  void for_each(F&& f) const {
    if (!spilled_) {
      for (std::size_t i = 0; i < live_; ++i) f(inline_[i]);
      return;
    }
    for (const auto& s : spilled_->slots) {
      if (s) f(*s);
    }
  }

  std::vector<K> to_vector() const {
    std::vector<K> out;
    out.reserve(live_);
    for_each([&](const K& k) { out.push_back(k); });
    return out;
  }

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

 private:
  static constexpr std::size_t INLINE = 3;
  static constexpr std::size_t INDEX_FROM = 8;

  // A list that outgrew the inline keys, held apart so that the list itself
  // stays small in the graph's tables.
  struct Spilled {
    std::vector<std::optional<K>> slots;  // empty: removed (only while indexed)
    std::optional<std::map<K, std::size_t>> index;
  };

  // Equivalent under the order: keys need nothing but operator<.
  static bool same(const K& a, const K& b) { return !(a < b) && !(b < a); }

  // Moves the inline keys out, for good: a list that grew once is likely to grow again.
  void spill() {
    spilled_ = std::make_unique<Spilled>();
    spilled_->slots.reserve(2 * INLINE);
    for (std::size_t i = 0; i < live_; ++i) spilled_->slots.push_back(std::move(inline_[i]));
    inline_ = {};
  }

  void build_index() {
    auto& index = spilled_->index.emplace();
    const auto& slots = spilled_->slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]) index.emplace(*slots[i], i);
    }
  }

  // Drops the holes left by removals.
  void compact() {
    std::erase_if(spilled_->slots, [](const auto& s) { return !s.has_value(); });
    build_index();
  }

  std::array<K, INLINE> inline_{};  // the first `live_` while not spilled
  std::uint32_t live_ = 0;
  std::unique_ptr<Spilled> spilled_;
};

// The keys to recompute, each after every affected key it reads, and the
// affected keys that could not be placed: those on a cycle and those behind one.
template <class K>
struct Schedule {
  std::vector<K> order;
  std::vector<K> left_out;  // ascending
};

template <class K>
class DepGraph {
 public:
  // A key's dense number: given once, when the key is first named, and never reused.
  using Id = std::uint32_t;

  // `schedule` by ids, for a caller that keeps its own tables by id.
  struct IdSchedule {
    std::vector<Id> order;
    std::vector<Id> left_out;  // ascending by key
  };

  // Replaces the keys `key` reads; repeats count once, first position kept.
  void set_deps(const K& key, const std::vector<K>& reads) {
    const Id id = intern(key);
    keys_[id] = key;
    drop_reads(id);
    // Every key is interned before the lists are touched: interning grows them.
    std::vector<Id> read_ids;
    read_ids.reserve(reads.size());
    for (const K& d : reads) read_ids.push_back(intern(d));
    EdgeList<Id>& list = dependencies_[id];
    list = EdgeList<Id>();
    for (const Id read : read_ids) {
      if (list.contains(read)) continue;
      list.add(read);
      dependents_[read].add(id);
    }
    nodes_.insert(key);
  }

  // Takes `key` out with every edge touching it: the keys that read it lose
  // it from their lists until their dependencies are set again.
  void remove_node(const K& key) {
    if (const auto id = id_of(key)) {
      drop_reads(*id);
      dependencies_[*id] = EdgeList<Id>();
      dependents_[*id].for_each([&](Id x) { dependencies_[x].remove(*id); });
      dependents_[*id] = EdgeList<Id>();
    }
    nodes_.erase(key);
  }

  // Takes out only what `key` reads: the keys that read it keep their edges,
  // so they are still scheduled when it changes.
  void clear_deps(const K& key) {
    if (const auto id = id_of(key)) {
      drop_reads(*id);
      dependencies_[*id] = EdgeList<Id>();
    }
    nodes_.erase(key);
  }

  Schedule<K> schedule(const K& changed) const { return schedule(std::vector<K>{changed}); }
  IdSchedule schedule_ids(const K& changed) const { return schedule_ids(std::vector<K>{changed}); }

  // The changed keys themselves are never in the result; a cycle through a
  // changed key is not seen, since that key counts as up to date.
  //
  // Works on the keys' dense ids with scratch kept from one call to the next:
  // the only ordered lookups are those of the changed keys. The scratch makes
  // concurrent calls on one graph unsafe; a graph has one owner.
  Schedule<K> schedule(const std::vector<K>& changed) const {
    const IdSchedule ids = schedule_ids(changed);
    Schedule<K> out;
    out.order.reserve(ids.order.size());
    for (Id r : ids.order) out.order.push_back(keys_[r]);
    out.left_out.reserve(ids.left_out.size());
    for (Id n : ids.left_out) out.left_out.push_back(keys_[n]);
    return out;
  }

  IdSchedule schedule_ids(const std::vector<K>& changed) const {
    Scratch& s = scratch_;
    s.begin(keys_.size());
    // Breadth first from the changed keys over the keys that read them.
    std::vector<Id>& queue = s.queue;
    for (const K& k : changed) {
      const auto id = id_of(k);
      if (id && !s.seen(*id)) {
        s.mark(*id, Scratch::CHANGED);
        queue.push_back(*id);
      }
    }
    // The same walk counts each affected key's reads of other affected keys
    // (only those hold it back) and keeps those edges in one flat array, so
    // that placing the keys reads no edge list again.
    std::vector<Id>& affected = s.affected;
    std::vector<Id>& edges = s.edges;
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const Id from = queue[i];
      const bool from_affected = s.is_affected(from);
      s.at[from].first_edge = static_cast<std::uint32_t>(edges.size());
      dependents_[from].for_each([&](Id x) {
        if (!s.seen(x)) {
          s.mark(x, Scratch::AFFECTED);
          s.at[x].indegree = 0;
          affected.push_back(x);
          queue.push_back(x);
        }
        if (from_affected && s.is_affected(x)) {
          ++s.at[x].indegree;
          edges.push_back(x);
        }
      });
      s.at[from].end_edge = static_cast<std::uint32_t>(edges.size());
    }

    std::vector<Id>& ready = s.ready;
    for (Id n : affected) {
      if (s.at[n].indegree == 0) ready.push_back(n);
    }
    sort_by_key(ready.begin(), ready.end());
    std::vector<Id>& freed = s.freed;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      const Id r = ready[i];
      freed.clear();
      for (std::uint32_t e = s.at[r].first_edge; e < s.at[r].end_edge; ++e) {
        if (--s.at[edges[e]].indegree == 0) freed.push_back(edges[e]);
      }
      if (freed.size() == 2) {
        // Mostly two on a grid: one comparison, not a sort.
        if (keys_[freed[1]] < keys_[freed[0]]) std::swap(freed[0], freed[1]);
      } else if (freed.size() > 2) {
        sort_by_key(freed.begin(), freed.end());
      }
      ready.insert(ready.end(), freed.begin(), freed.end());
    }

    IdSchedule out;
    out.order = ready;
    for (Id n : affected) {
      if (s.at[n].indegree > 0) out.left_out.push_back(n);
    }
    sort_by_key(out.left_out.begin(), out.left_out.end());
    return out;
  }

  std::optional<Id> id_of(const K& key) const {
    auto it = ids_.find(key);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  const K& key_of(Id id) const { return keys_[id]; }
  // Ids run from 0 to one less than this.
  std::size_t id_count() const { return keys_.size(); }
  // `f(read)` for each id the key of `id` reads, in the order first given.
  template <class F>
  void for_each_read(Id id, F&& f) const {
    if (id < dependencies_.size()) dependencies_[id].for_each(f);
  }

  bool contains(const K& key) const { return nodes_.contains(key); }
  const std::set<K>& nodes() const { return nodes_; }
  // The keys `key` reads, in the order first given.
  std::vector<K> dependencies_of(const K& key) const {
    const auto id = id_of(key);
    return id ? keys_of(dependencies_[*id]) : std::vector<K>{};
  }
  // The keys that read `key`, in the order they were added.
  std::vector<K> readers_of(const K& key) const {
    const auto id = id_of(key);
    return id ? keys_of(dependents_[*id]) : std::vector<K>{};
  }

 private:
  // What `schedule` reuses between calls: marks stamped with the call's
  // number, so that nothing is cleared per call, and beside each mark what
  // the walk keeps for that key, so that one key's state is one read.
  struct Scratch {
    static constexpr std::uint32_t CHANGED = 0;
    static constexpr std::uint32_t AFFECTED = 1;

    struct Entry {
      std::uint32_t mark = 0;  // 2 * call + CHANGED or AFFECTED
      std::uint32_t indegree = 0;
      std::uint32_t first_edge = 0;  // an affected key's span of `edges`
      std::uint32_t end_edge = 0;
    };
    std::vector<Entry> at;  // by id
    std::vector<Id> edges;  // the affected keys that read an affected key, by reader span
    std::vector<Id> queue;
    std::vector<Id> affected;
    std::vector<Id> ready;
    std::vector<Id> freed;
    std::uint32_t call = 0;

    void begin(std::size_t keys) {
      // Marks of old calls read as unseen until the count wraps; then they are cleared.
      if (call == MAX_CALL) {
        for (Entry& e : at) e.mark = 0;
        call = 0;
      }
      ++call;
      if (at.size() < keys) at.resize(keys);
      edges.clear();
      queue.clear();
      affected.clear();
      ready.clear();
      freed.clear();
    }
    bool seen(Id id) const { return at[id].mark >= 2 * call; }
    bool is_affected(Id id) const { return at[id].mark == 2 * call + AFFECTED; }
    void mark(Id id, std::uint32_t role) { at[id].mark = 2 * call + role; }

    static constexpr std::uint32_t MAX_CALL = (UINT32_MAX - 1) / 2;
  };

  Id intern(const K& key) {
    auto [it, added] = ids_.emplace(key, static_cast<Id>(keys_.size()));
    if (added) {
      keys_.push_back(key);
      dependencies_.emplace_back();
      dependents_.emplace_back();
    }
    return it->second;
  }

  template <class It>
  void sort_by_key(It first, It last) const {
    std::sort(first, last, [&](Id a, Id b) { return keys_[a] < keys_[b]; });
  }

  std::vector<K> keys_of(const EdgeList<Id>& list) const {
    std::vector<K> out;
    out.reserve(list.size());
    list.for_each([&](Id id) { out.push_back(keys_[id]); });
    return out;
  }

  // `id` leaves the reader lists of everything it reads.
  void drop_reads(Id id) {
    dependencies_[id].for_each([&](Id d) { dependents_[d].remove(id); });
  }

  std::set<K> nodes_;
  std::map<K, Id> ids_;  // every key ever named; ids are never reused
  std::vector<K> keys_;  // by id
  std::vector<EdgeList<Id>> dependencies_;  // by id
  std::vector<EdgeList<Id>> dependents_;    // by id
  mutable Scratch scratch_;
};

}  // namespace dataflow
