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
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace dataflow {

// Keys in order of addition, without repeats.
template <class K>
class EdgeList {
 public:
  EdgeList() = default;
  EdgeList(const EdgeList& other)
      : slots_(other.slots_),
        index_(other.index_ ? std::make_unique<std::map<K, std::size_t>>(*other.index_) : nullptr),
        live_(other.live_) {}
  EdgeList& operator=(const EdgeList& other) {
    if (this != &other) *this = EdgeList(other);
    return *this;
  }
  EdgeList(EdgeList&&) noexcept = default;
  EdgeList& operator=(EdgeList&&) noexcept = default;

  bool contains(const K& key) const {
    if (index_) return index_->contains(key);
    return std::any_of(slots_.begin(), slots_.end(), [&](const auto& s) { return s && same(*s, key); });
  }

  // Appends `key` unless it is already there.
  void add(const K& key) {
    if (contains(key)) return;
    slots_.push_back(key);
    ++live_;
    if (index_) {
      index_->emplace(key, slots_.size() - 1);
    } else if (live_ > INDEX_FROM) {
      build_index();
    }
  }

  void remove(const K& key) {
    if (index_) {
      auto it = index_->find(key);
      if (it == index_->end()) return;
      slots_[it->second].reset();
      index_->erase(it);
    } else {
      auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s && same(*s, key); });
      if (it == slots_.end()) return;
      slots_.erase(it);
    }
    --live_;
    if (index_ && slots_.size() > 2 * live_ + INDEX_FROM) compact();
  }

  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : slots_) {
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
  static constexpr std::size_t INDEX_FROM = 8;

  // Equivalent under the order: keys need nothing but operator<.
  static bool same(const K& a, const K& b) { return !(a < b) && !(b < a); }

  void build_index() {
    index_ = std::make_unique<std::map<K, std::size_t>>();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i]) index_->emplace(*slots_[i], i);
    }
  }

  // Drops the holes left by removals.
  void compact() {
    std::erase_if(slots_, [](const auto& s) { return !s.has_value(); });
    build_index();
  }

  std::vector<std::optional<K>> slots_;  // empty: removed (only while indexed)
  // Held apart, so that the list itself stays small in the graph's tables.
  std::unique_ptr<std::map<K, std::size_t>> index_;
  std::size_t live_ = 0;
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
      s.first_edge[from] = static_cast<std::uint32_t>(edges.size());
      dependents_[from].for_each([&](Id x) {
        if (!s.seen(x)) {
          s.mark(x, Scratch::AFFECTED);
          s.indegree[x] = 0;
          affected.push_back(x);
          queue.push_back(x);
        }
        if (from_affected && s.is_affected(x)) {
          ++s.indegree[x];
          edges.push_back(x);
        }
      });
      s.end_edge[from] = static_cast<std::uint32_t>(edges.size());
    }

    std::vector<Id>& ready = s.ready;
    for (Id n : affected) {
      if (s.indegree[n] == 0) ready.push_back(n);
    }
    sort_by_key(ready.begin(), ready.end());
    std::vector<Id>& freed = s.freed;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      const Id r = ready[i];
      freed.clear();
      for (std::uint32_t e = s.first_edge[r]; e < s.end_edge[r]; ++e) {
        if (--s.indegree[edges[e]] == 0) freed.push_back(edges[e]);
      }
      if (freed.size() > 1) sort_by_key(freed.begin(), freed.end());
      ready.insert(ready.end(), freed.begin(), freed.end());
    }

    IdSchedule out;
    out.order = ready;
    for (Id n : affected) {
      if (s.indegree[n] > 0) out.left_out.push_back(n);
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
  // number, so that nothing is cleared per call.
  struct Scratch {
    static constexpr std::uint64_t CHANGED = 0;
    static constexpr std::uint64_t AFFECTED = 1;

    std::vector<std::uint64_t> marks;  // 2 * call + CHANGED or AFFECTED
    std::vector<std::uint32_t> indegree;
    std::vector<std::uint32_t> first_edge;  // an affected key's span of `edges`
    std::vector<std::uint32_t> end_edge;
    std::vector<Id> edges;  // the affected keys that read an affected key, by reader span
    std::vector<Id> queue;
    std::vector<Id> affected;
    std::vector<Id> ready;
    std::vector<Id> freed;
    std::uint64_t call = 0;

    void begin(std::size_t keys) {
      ++call;
      if (marks.size() < keys) {
        marks.resize(keys, 0);
        indegree.resize(keys, 0);
        first_edge.resize(keys, 0);
        end_edge.resize(keys, 0);
      }
      edges.clear();
      queue.clear();
      affected.clear();
      ready.clear();
      freed.clear();
    }
    bool seen(Id id) const { return marks[id] >= 2 * call; }
    bool is_affected(Id id) const { return marks[id] == 2 * call + AFFECTED; }
    void mark(Id id, std::uint64_t role) { marks[id] = 2 * call + role; }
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
