#pragma once
// The dependency graph as it was built on ordered maps, kept as the yardstick
// that the dense schedule is compared with: same edges, same orders.

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "dataflow/dep_graph.hpp"

namespace dataflow_test {

template <class K>
class ReferenceGraph {
 public:
  // Replaces the keys `key` reads; repeats count once, first position kept.
  void set_deps(const K& key, const std::vector<K>& reads) {
    drop_reads(key);
    dataflow::EdgeList<K>& list = dependencies_[key];
    list = dataflow::EdgeList<K>();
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

  dataflow::Schedule<K> schedule(const K& changed) const { return schedule(std::vector<K>{changed}); }

  // The changed keys themselves are never in the result; a cycle through a
  // changed key is not seen, since that key counts as up to date.
  dataflow::Schedule<K> schedule(const std::vector<K>& changed) const {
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
      if (const dataflow::EdgeList<K>* readers = dependents_of(k)) {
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

    dataflow::Schedule<K> out;
    std::vector<K>& ready = out.order;
    for (const auto& [n, count] : indegree) {
      if (count == 0) ready.push_back(n);
    }
    std::vector<K> freed;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      freed.clear();
      if (const dataflow::EdgeList<K>* readers = dependents_of(ready[i])) {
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
    const dataflow::EdgeList<K>* list = dependents_of(key);
    return list ? list->to_vector() : std::vector<K>{};
  }

 private:
  const dataflow::EdgeList<K>* dependents_of(const K& key) const {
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
  std::map<K, dataflow::EdgeList<K>> dependencies_;
  std::map<K, dataflow::EdgeList<K>> dependents_;
};

}  // namespace dataflow_test
