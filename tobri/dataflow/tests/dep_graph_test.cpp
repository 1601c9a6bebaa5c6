/*
 * Checks DepGraph and the EdgeList under it, first on small hand-made graphs whose schedules are
 * compared as text, then with random edits run beside a simpler model. Helpers turn cell names
 * into keys and results back into text, so an expected value can be read at a glance. The random
 * tests compare after every step, so a failure stops at the first edit where the two differ.
 */
#include "dataflow/dep_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "narvo_core/cell.hpp"
#include "reference_graph.hpp"

namespace {

using dataflow::DepGraph;
using dataflow::EdgeList;
using narvo_core::cell::CellRef;

CellRef c(std::string_view text) {
  return *CellRef::from_str(text);
}

std::vector<CellRef> cells(std::initializer_list<std::string_view> texts) {
  std::vector<CellRef> out;
  for (auto t : texts) out.push_back(c(t));
  return out;
}

std::string joined(const std::vector<CellRef>& list) {
  std::string out;
  for (const auto& x : list) out += (out.empty() ? "" : " ") + to_string(x);
  return out;
}

// "order | left out"
std::string scheduled(const DepGraph<CellRef>& g, std::initializer_list<std::string_view> changed) {
  auto s = g.schedule(cells(changed));
  return joined(s.order) + " | " + joined(s.left_out);
}

// Formulas given as "cell: read read ...", set in order.
DepGraph<CellRef> graph(
    std::initializer_list<std::pair<std::string_view, std::initializer_list<std::string_view>>> rows) {
  DepGraph<CellRef> g;
  for (const auto& [key, reads] : rows) g.set_deps(c(key), cells(reads));
  return g;
}

TEST(DepGraph, SchedulesInBatchesOfAscendingKeys) {
  const auto g = graph({{"B1", {"A1"}}, {"C1", {"B1", "A1"}}, {"D1", {"A1"}}});
  // C1 reads A1 and B1, but only B1 is affected and holds it back. B1 and D1 start with nothing to
  // wait for, and placing B1 frees C1, which goes behind D1.
  EXPECT_EQ(scheduled(g, {"A1"}), "B1 D1 C1 | ");
  EXPECT_EQ(scheduled(g, {"B1"}), "C1 | ");
  // The repeated A1 is skipped. B1 is now a changed key, so it is absent from the result and no
  // longer holds C1 back.
  EXPECT_EQ(scheduled(g, {"A1", "A1", "B1"}), "C1 D1 | ");
  EXPECT_EQ(scheduled(g, {"C1"}), " | ");
  EXPECT_EQ(scheduled(g, {"Z9"}), " | ");
  EXPECT_EQ(scheduled(g, {}), " | ");

  // Column first: A2 is ready before B1.
  EXPECT_EQ(scheduled(graph({{"B1", {"A1"}}, {"A2", {"A1"}}, {"A10", {"A2"}}, {"A9", {"A2"}}}), {"A1"}),
            "A2 B1 A9 A10 | ");
}

TEST(DepGraph, CyclesAndWhatLiesBehindThemAreLeftOut) {
  // B1 and C1 wait for each other and D1 waits for C1, so their counts stay at 1; E1 reads only A1
  // and is placed.
  const auto g = graph({{"B1", {"A1", "C1"}}, {"C1", {"B1"}}, {"D1", {"C1"}}, {"E1", {"A1"}}});
  EXPECT_EQ(scheduled(g, {"A1"}), "E1 | B1 C1 D1");

  // A cycle through a changed key is not seen.
  const auto pair = graph({{"A1", {"B1"}}, {"B1", {"A1"}}});
  EXPECT_EQ(scheduled(pair, {"A1"}), "B1 | ");
  EXPECT_EQ(scheduled(pair, {"B1"}), "A1 | ");

  // B1 counts its read of itself as one that holds it back, so its count stays at 1.
  const auto self = graph({{"B1", {"A1", "B1"}}});
  EXPECT_EQ(scheduled(self, {"A1"}), " | B1");
}

TEST(DepGraph, SetDepsReplacesEdgesWithoutRepeats) {
  DepGraph<CellRef> g;
  g.set_deps(c("B1"), cells({"A1", "A1", "C1"}));
  EXPECT_EQ(joined(g.dependencies_of(c("B1"))), "A1 C1");
  EXPECT_EQ(joined(g.readers_of(c("A1"))), "B1");
  EXPECT_EQ(joined(g.readers_of(c("C1"))), "B1");

  g.set_deps(c("$B$1"), cells({"C1"}));
  EXPECT_EQ(joined(g.readers_of(c("A1"))), "");
  // Compared as cells, not text: $B$1 and B1 are one key to the graph, but set_deps keeps the form
  // given last.
  EXPECT_EQ(g.readers_of(c("C1")), cells({"B1"}));
  EXPECT_EQ(scheduled(g, {"A1"}), " | ");
  EXPECT_EQ(g.nodes().size(), 1u);
}

TEST(DepGraph, RemoveNodeCutsBothWaysClearDepsOnlyItsReads) {
  auto g = graph({{"B1", {"A1"}}, {"C1", {"B1"}}});
  auto cleared = g;

  // A1 was never set and is no node, yet it has an id, so its edge to B1 is still cut.
  g.remove_node(c("A1"));
  EXPECT_EQ(joined(g.dependencies_of(c("B1"))), "");
  EXPECT_EQ(scheduled(g, {"A1"}), " | ");

  g.remove_node(c("B1"));
  EXPECT_FALSE(g.contains(c("B1")));
  EXPECT_EQ(joined(g.dependencies_of(c("C1"))), "");
  EXPECT_EQ(scheduled(g, {"B1"}), " | ");

  cleared.clear_deps(c("B1"));
  EXPECT_FALSE(cleared.contains(c("B1")));
  EXPECT_EQ(scheduled(cleared, {"A1"}), " | ");
  EXPECT_EQ(scheduled(cleared, {"B1"}), "C1 | ");
}

TEST(EdgeList, KeepsOrderOfAdditionThroughRemovals) {
  EdgeList<int> list;
  // The first three keys stay inline, the fourth moves the list to the heap and the ninth builds
  // the index.
  for (int i = 0; i < 100; ++i) list.add(i);
  for (int i = 0; i < 100; ++i) list.add(i % 7);
  // Leaves 50 keys in 100 slots. Holes are dropped only once the slots exceed twice the live keys
  // plus 8, here 108, so they are all still there.
  for (int i = 0; i < 100; i += 2) list.remove(i);
  list.remove(1000);
  list.add(0);
  std::vector<int> expected;
  for (int i = 1; i < 100; i += 2) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(list.to_vector(), expected);
  EXPECT_EQ(list.size(), expected.size());
  EXPECT_TRUE(list.contains(0));
  EXPECT_FALSE(list.contains(2));

  // Now 101 slots hold 51 keys; the fifth removal leaves 46, and 101 exceeds 2 * 46 + 8 = 100, so
  // the list is compacted while removals go on.
  for (int i = 1; i < 100; i += 2) list.remove(i);
  EXPECT_EQ(list.to_vector(), std::vector<int>{0});
}

// Random adds and removals over few keys, so that lists grow past the keys
// held inline and past the index and shrink again, beside a plain vector;
// copies answer alike and a moved-from list is empty.
TEST(EdgeList, AgreesWithAPlainVectorAcrossItsForms) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 200; ++round) {
    // From 2 to 15 keys: rounds with up to 3 never leave the inline form, while larger ones can
    // pass the 8 live keys beyond which an index is built.
    const int keys = 2 + static_cast<int>(random() % 14);
    EdgeList<int> list;
    std::vector<int> model;
    for (int step = 0; step < 60; ++step) {
      const int key = static_cast<int>(random() % keys);
      if (random() % 3 == 0) {
        list.remove(key);
        std::erase(model, key);
      } else {
        list.add(key);
        if (std::find(model.begin(), model.end(), key) == model.end()) model.push_back(key);
      }
      ASSERT_EQ(list.to_vector(), model) << "round " << round << ", step " << step;
      ASSERT_EQ(list.contains(key), std::find(model.begin(), model.end(), key) != model.end());
    }
    const EdgeList<int> copy = list;
    EXPECT_EQ(copy.to_vector(), model);
    EdgeList<int> moved = std::move(list);
    EXPECT_EQ(moved.to_vector(), model);
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): moved-from lists are specified empty
    EXPECT_EQ(list.to_vector(), std::vector<int>{});
  }
}

// Any ordered key will do.
TEST(DepGraph, WorksOverTextKeys) {
  DepGraph<std::string> g;
  g.set_deps("total", {"price", "tax"});
  g.set_deps("tax", {"price"});
  const auto s = g.schedule(std::string("price"));
  EXPECT_EQ(s.order, (std::vector<std::string>{"tax", "total"}));
}

// Random edits and schedules, beside the graph built on ordered maps: the
// same orders, the same keys left out, the same edges, after every step.
TEST(DepGraph, SchedulesAsTheOrderedMapGraphDid) {
  std::mt19937_64 random(74);
  for (int round = 0; round < 40; ++round) {
    DepGraph<CellRef> dense;
    dataflow_test::ReferenceGraph<CellRef> reference;
    // A small sheet, so that keys meet often and cycles appear.
    const std::uint32_t side = 3 + static_cast<std::uint32_t>(random() % 5);
    auto any_cell = [&] { return CellRef{static_cast<std::uint32_t>(random() % side), static_cast<std::uint32_t>(random() % side)}; };
    for (int step = 0; step < 200; ++step) {
      const CellRef key = any_cell();
      switch (random() % 8) {
        case 0:
          dense.remove_node(key);
          reference.remove_node(key);
          break;
        case 1:
          dense.clear_deps(key);
          reference.clear_deps(key);
          break;
        default: {
          // Up to three reads, which may repeat or name the key itself, so repeats and self-cycles
          // can occur.
          std::vector<CellRef> reads(random() % 4);
          for (auto& r : reads) r = any_cell();
          dense.set_deps(key, reads);
          reference.set_deps(key, reads);
        }
      }
      std::vector<CellRef> changed(1 + random() % 3);
      for (auto& c : changed) c = any_cell();
      // Runs on the same graph at every step, so the scratch kept between calls is reused while
      // new ids appear.
      const auto got = dense.schedule(changed);
      const auto want = reference.schedule(changed);
      ASSERT_EQ(joined(got.order), joined(want.order)) << "round " << round << ", step " << step;
      ASSERT_EQ(joined(got.left_out), joined(want.left_out)) << "round " << round << ", step " << step;
      ASSERT_EQ(joined(dense.readers_of(key)), joined(reference.readers_of(key)));
      ASSERT_EQ(joined(dense.dependencies_of(key)), joined(reference.dependencies_of(key)));
      ASSERT_EQ(dense.nodes(), reference.nodes());
    }
  }
}

}  // namespace
