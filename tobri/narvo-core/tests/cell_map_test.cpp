/*
 * Checks that the cell hash depends on its key and on which number is the column, but not on the $
 * marks, and that a map using it finds a cell stored as $A$1 under A1 and A$1.
 */
#include "narvo_core/cell_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using narvo_core::cell::CellHasher;
using narvo_core::cell::CellRef;

TEST(CellHasher, KeyedAndBlindToMarks) {
  const CellHasher a(1, 2), same(1, 2), other(1, 3);
  const CellRef plain{3, 7}, marked{3, 7, true, true}, swapped{7, 3};
  EXPECT_EQ(a(plain), a(marked));
  EXPECT_EQ(a(plain), same(plain));
  EXPECT_NE(a(plain), other(plain));
  EXPECT_NE(a(plain), a(swapped));
}

TEST(CellMap, FindsACellWhateverItsMarks) {
  crypto::SeededRandom random(5);
  auto map = narvo_core::cell::new_cell_map<std::string>(random);
  map[*CellRef::from_str("$A$1")] = "x";
  EXPECT_EQ(map.at(*CellRef::from_str("A1")), "x");
  EXPECT_EQ(map.count(*CellRef::from_str("A$1")), 1u);
}

}  // namespace
