#pragma once
// Which keys read which, and the order in which the keys that depend on some
// changed keys must be recomputed. Generic over any key with a strict weak
// order (operator<); every lookup goes through ordered containers.
//
// Edge lists keep the order their keys were first given and answer
// membership through a set once they grow, so that a key read by many (one
// cell behind a whole column) costs a lookup per edge, not a scan.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace dataflow {

// Keys in order of addition, without repeats.
template <class K>
class EdgeList {
 public:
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
    index_.emplace();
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
  std::optional<std::map<K, std::size_t>> index_;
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
  // Replaces the keys `key` reads; repeats count once, first position kept.
  void set_deps(const K& key, const std::vector<K>& reads) {
    drop_reads(key);
    EdgeList<K>& list = dependencies_[key];
    list = EdgeList<K>();
    for (const K& d : reads) {
      if (list.contains(d)) continue;
      list.add(d);
      dependents_[d].add(key);
    }
    nodes_.insert(key);
  }

  // Takes `key` out with every edge touching it: the keys that read it lose
  // it from their lists until their dependencies are set again.
  void remove_node(const K& key) {
    drop_reads(key);
    dependencies_.erase(key);
    if (auto it = dependents_.find(key); it != dependents_.end()) {
      it->second.for_each([&](const K& x) {
        if (auto d = dependencies_.find(x); d != dependencies_.end()) d->second.remove(key);
      });
      dependents_.erase(it);
    }
    nodes_.erase(key);
  }

  // Takes out only what `key` reads: the keys that read it keep their edges,
  // so they are still scheduled when it changes.
  void clear_deps(const K& key) {
    drop_reads(key);
    dependencies_.erase(key);
    nodes_.erase(key);
  }

  Schedule<K> schedule(const K& changed) const { return schedule(std::vector<K>{changed}); }

  // The changed keys themselves are never in the result; a cycle through a
  // changed key is not seen, since that key counts as up to date.
  Schedule<K> schedule(const std::vector<K>& changed) const {
    // Breadth first from the changed keys over the keys that read them; the
    // affected keys are those of `indegree`.
    std::set<K> changed_keys;
    std::deque<K> queue;
    for (const K& k : changed) {
      if (changed_keys.insert(k).second) queue.push_back(k);
    }
    std::map<K, std::size_t> indegree;
    while (!queue.empty()) {
      const K k = std::move(queue.front());
      queue.pop_front();
      if (const EdgeList<K>* readers = dependents_of(k)) {
        readers->for_each([&](const K& x) {
          if (changed_keys.contains(x) || !indegree.emplace(x, 0).second) return;
          queue.push_back(x);
        });
      }
    }

    // Only reads of other affected keys hold a key back.
    for (auto& [n, count] : indegree) {
      if (auto it = dependencies_.find(n); it != dependencies_.end()) {
        it->second.for_each([&](const K& d) { count += indegree.contains(d) ? 1 : 0; });
      }
    }

    Schedule<K> out;
    std::vector<K>& ready = out.order;
    for (const auto& [n, count] : indegree) {
      if (count == 0) ready.push_back(n);
    }
    std::vector<K> freed;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      freed.clear();
      if (const EdgeList<K>* readers = dependents_of(ready[i])) {
        readers->for_each([&](const K& x) {
          auto it = indegree.find(x);
          if (it != indegree.end() && --it->second == 0) freed.push_back(x);
        });
      }
      std::sort(freed.begin(), freed.end());
      ready.insert(ready.end(), freed.begin(), freed.end());
    }

    for (const auto& [n, count] : indegree) {
      if (count > 0) out.left_out.push_back(n);
    }
    return out;
  }

  bool contains(const K& key) const { return nodes_.contains(key); }
  const std::set<K>& nodes() const { return nodes_; }
  // The keys `key` reads, in the order first given.
  std::vector<K> dependencies_of(const K& key) const {
    auto it = dependencies_.find(key);
    return it == dependencies_.end() ? std::vector<K>{} : it->second.to_vector();
  }
  // The keys that read `key`, in the order they were added.
  std::vector<K> readers_of(const K& key) const {
    const EdgeList<K>* list = dependents_of(key);
    return list ? list->to_vector() : std::vector<K>{};
  }

 private:
  const EdgeList<K>* dependents_of(const K& key) const {
    auto it = dependents_.find(key);
    return it == dependents_.end() ? nullptr : &it->second;
  }

  // `key` leaves the reader lists of everything it reads.
  void drop_reads(const K& key) {
    auto it = dependencies_.find(key);
    if (it == dependencies_.end()) return;
    it->second.for_each([&](const K& d) {
      if (auto r = dependents_.find(d); r != dependents_.end()) r->second.remove(key);
    });
  }

  std::set<K> nodes_;
  std::map<K, EdgeList<K>> dependencies_;
  std::map<K, EdgeList<K>> dependents_;
};

}  // namespace dataflow
