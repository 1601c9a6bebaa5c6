#pragma once
// The figures a store keeps up to date as it changes (its loose notes' order
// and counts, each cord's notes) against the same worked out afresh from every
// note, at each time where one of them can change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vormo_core/note_store.hpp"

namespace vormo_core_test {

inline std::vector<std::uint64_t> ids_of(const std::vector<const vormo_core::note::Note*>& notes) {
  std::vector<std::uint64_t> out;
  for (const auto* n : notes) out.push_back(n->id);
  return out;
}

inline void expect_kept_figures_as_from_scratch(const vormo_core::store::NoteStore& store, const std::string& step) {
  using vormo_core::note::Note;
  using vormo_core::store::NoteStore;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  auto later = [](const Note* n) { return std::max(n->created, n->updated); };
  std::vector<const Note*> loose;
  std::map<std::uint64_t, std::vector<const Note*>> tied;
  std::set<std::uint64_t> times{0, MAX};
  std::set<std::uint64_t> cords{0, MAX};
  for (const auto& [key, n] : store.notes()) {
    for (const std::uint64_t t : {n.created, later(&n)}) {
      times.insert({t, t == 0 ? t : t - 1, t == MAX ? t : t + 1});
    }
    if (n.cuerda) {
      tied[*n.cuerda].push_back(&n);
      cords.insert(*n.cuerda);
    } else {
      loose.push_back(&n);
    }
  }
  for (const auto& [id, c] : store.cuerdas()) cords.insert(id);
  // A large store is looked at some fifty times apart, its first and last included.
  if (times.size() > 64) {
    const std::vector<std::uint64_t> all(times.begin(), times.end());
    times.clear();
    for (std::size_t i = 0; i < all.size(); i += all.size() / 50) times.insert(all[i]);
    times.insert(all.back());
  }
  std::sort(loose.begin(), loose.end(), [](const Note* a, const Note* b) { return NoteStore::loose_before(*a, *b); });

  EXPECT_EQ(ids_of(store.sueltos()), ids_of(loose)) << step;
  EXPECT_EQ(store.loose_count(), loose.size()) << step;
  for (const std::uint64_t t : times) {
    const auto before = std::count_if(loose.begin(), loose.end(), [&](const Note* n) { return later(n) < t; });
    EXPECT_EQ(store.loose_stamped_before(t), static_cast<std::size_t>(before)) << step << ", before " << t;
    std::vector<const Note*> since;
    std::optional<std::uint64_t> first;
    for (const Note* n : loose) {
      if (later(n) < t) continue;
      since.push_back(n);
      first = std::min(first.value_or(MAX), later(n));
    }
    EXPECT_EQ(store.first_loose_stamp_from(t), first) << step << ", from " << t;
    for (const std::size_t count : {0, 1, 3, 1000}) {
      const std::vector<const Note*> newest(since.begin(), since.begin() + std::min(count, since.size()));
      EXPECT_EQ(ids_of(store.newest_loose_since(t, count)), ids_of(newest)) << step << ", " << count << " since " << t;
    }
  }
  for (const std::uint64_t cord : cords) {
    auto notes = tied[cord];
    std::sort(notes.begin(), notes.end(),
              [](const Note* a, const Note* b) { return std::pair(a->created, a->id) < std::pair(b->created, b->id); });
    EXPECT_EQ(ids_of(store.nudos_de(cord)), ids_of(notes)) << step << ", cord " << cord;
    EXPECT_EQ(store.nudos_count(cord), notes.size()) << step << ", cord " << cord;
    std::optional<std::uint64_t> newest;
    for (const Note* n : notes) newest = std::max(newest.value_or(0), n->created);
    EXPECT_EQ(store.newest_nudo_created(cord), newest) << step << ", cord " << cord;
  }
}

}  // namespace vormo_core_test
