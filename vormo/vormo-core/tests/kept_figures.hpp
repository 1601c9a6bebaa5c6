/*
 * A first walk over the notes splits them into loose ones and those on each cord, and gathers the
 * times and cords worth asking about. From these plain lists the expected answers are worked out
 * by filtering, counting and sorting, then compared with what the store's queries return. The
 * store is only read, so the check can follow any step of a test, and `step` names that step in a
 * failure.
 */
#pragma once
// The figures a store keeps up to date as it changes (its loose notes' order
// and counts, each cord's notes, every note by later time, what a search
// finds in its lowered texts) against the same worked out afresh from every
// note, at each time where one of them can change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "unicode/unicode.hpp"
#include "vormo_core/note_store.hpp"

namespace vormo_core::store {
// Kept in the namespace of the store so that argument-dependent lookup finds it when gtest prints
// a mismatch.
inline std::ostream& operator<<(std::ostream& out, const NoteStore::Stamped& n) {
  return out << "{" << n.later << ", " << n.id << (n.loose ? ", loose}" : ", tied}");
}
}  // namespace vormo_core::store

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
  // New cords never get the ids 0 and MAX, so these normally ask about a cord that does not exist.
  std::set<std::uint64_t> cords{0, MAX};
  for (const auto& [key, n] : store.notes()) {
    for (const std::uint64_t t : {n.created, later(&n)}) {
      // Answers change right at a note's time, so its neighbours are asked too: 5 gives 4, 5 and
      // 6. At 0 and MAX the missing neighbour is replaced by the time itself, to avoid wrapping.
      times.insert({t, t == 0 ? t : t - 1, t == MAX ? t : t + 1});
    }
    if (n.cuerda) {
      tied[*n.cuerda].push_back(&n);
      cords.insert(*n.cuerda);
    } else {
      loose.push_back(&n);
    }
  }
  // Cords without notes must be asked about as well.
  for (const auto& [id, c] : store.cuerdas()) cords.insert(id);
  // A large store is looked at some fifty times apart, its first and last included.
  if (times.size() > 64) {
    const std::vector<std::uint64_t> all(times.begin(), times.end());
    times.clear();
    // More than 64 times make the step at least 1, so the loop ends: 120 times give a step of 2.
    // The step can miss the last time, hence the insert after it.
    for (std::size_t i = 0; i < all.size(); i += all.size() / 50) times.insert(all[i]);
    times.insert(all.back());
  }
  // `since` below is filtered from this list and so inherits its order, newest created first.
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
  std::vector<NoteStore::Stamped> newest;
  for (const auto& [key, n] : store.notes()) newest.push_back({later(&n), key, !n.cuerda});
  std::sort(newest.begin(), newest.end(), [](const auto& a, const auto& b) {
    // Later times descend but ids ascend among equals: (9, 2), (9, 5), (4, 1).
    return a.later != b.later ? a.later > b.later : a.id < b.id;
  });
  std::vector<NoteStore::Stamped> kept_newest;
  store.each_newest_first([&](const NoteStore::Stamped& n) { kept_newest.push_back(n); });
  EXPECT_EQ(kept_newest, newest) << step;
  // Searched for every note's lowered title and tags, some of their pieces,
  // and a few texts of their own.
  std::set<std::string> queries{"a", "ó", "é", "\xce\xa3", "zzz", std::string("x\0y", 3)};
  for (const auto& [key, n] : store.notes()) {
    for (const std::string& text : {n.title, n.tags.empty() ? n.body : n.tags.front()}) {
      const std::string lowered = unicode::to_lower(text);
      if (lowered.empty()) continue;
      // Cuts fall on bytes, possibly inside a character; both sides search bytes, so they must
      // still agree. "notes" gives "notes", "n" and "tes".
      queries.insert({lowered, lowered.substr(0, 1), lowered.substr(lowered.size() / 2)});
    }
    if (queries.size() > 200) break;
  }
  for (const std::string& query : queries) {
    std::vector<std::uint64_t> holding;
    for (const auto& [key, n] : store.notes()) {
      // matches_lowered leaves tags out, so each is searched here on its own.
      if (n.matches_lowered(query) || std::any_of(n.tags.begin(), n.tags.end(), [&](const std::string& tag) {
            return unicode::to_lower(tag).find(query) != std::string::npos;
          }))
        holding.push_back(key);
    }
    EXPECT_EQ(store.holding_lowered(query), holding) << step << ", holding «" << query << "»";
  }
  for (const std::uint64_t cord : cords) {
    // A cord without notes gets an empty list here, so the expected newest time below stays unset.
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
