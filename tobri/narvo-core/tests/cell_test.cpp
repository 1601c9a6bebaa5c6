/*
 * Pins down how cell references and ranges are read, shown, compared and sorted. The helpers
 * read_back and range_back turn a result or an error into one string, so tables of input and
 * expected text cover success and refusal alike. Column labels are also compared with an
 * independent calculation run in python3, which must be installed for that test to pass.
 */
#include "narvo_core/cell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside_tool/outside_tool.hpp"

namespace {

using narvo_core::cell::CellRange;
using narvo_core::cell::CellRef;
using narvo_core::cell::CellRefError;

// What a read gave, marks included, or the error's text.
std::string read_back(std::string_view text) {
  auto cell = CellRef::from_str(text);
  if (!cell) return "error: " + to_string(cell.error());
  return std::to_string(cell->col) + "," + std::to_string(cell->row) + (cell->abs_col ? " $col" : "") +
         (cell->abs_row ? " $row" : "");
}

std::string range_back(std::string_view text) {
  auto range = CellRange::from_str(text);
  return range ? to_string(*range) : "error: " + to_string(range.error());
}

// Columns and rows are held from 0. In AB12 the letters give 1*26 + 2 = 28, hence column 27, and
// row 12 becomes 11. Letter case and leading zeros make no difference.
TEST(CellRef, ReadsCoordinatesAndMarks) {
  const struct {
    std::string text;
    std::string read;
  } rows[] = {
      {"A1", "0,0"},
      {"$A$1", "0,0 $col $row"},
      {"A$1", "0,0 $row"},
      {"$a1", "0,0 $col"},
      {"b3", "1,2"},
      {"A01", "0,0"},
      {"AB12", "27,11"},
      {"A" + std::string(30, '0') + "1", "0,0"},
      {"A4294967295", "0,4294967294"},
      {"MWLQKWV1", "4294967295,0"},
      {"mwlqkwv$4294967295", "4294967295,4294967294 $row"},
  };
  for (const auto& r : rows) EXPECT_EQ(read_back(r.text), r.read) << r.text;
}

// A row number too big for 32 bits is reported as missing, while a zero, however long, is out of
// range. MWLQKWW stands for index 4294967296, the first that 32 bits cannot hold.
TEST(CellRef, RefusesWithFixedTexts) {
  const struct {
    std::string text;
    std::string error;
  } rows[] = {
      {"", "empty cell reference"},
      {"$", "missing column letters"},
      {"12", "missing column letters"},
      {"$$A1", "missing column letters"},
      {"A", "missing row number"},
      {"A$", "missing row number"},
      {"A$$1", "missing row number"},
      {"A4294967296", "missing row number"},
      {"A" + std::string(40, '9'), "missing row number"},
      {"A0", "row out of range (must be >= 1)"},
      {"A000", "row out of range (must be >= 1)"},
      {"A1x", "trailing input after cell reference: `x`"},
      {"A1 ", "trailing input after cell reference: ` `"},
      // Letters beyond the last 32-bit column never wrap round to small ones.
      {"MWLQKWW1", "column out of range (must be <= MWLQKWV)"},
      {"ZZZZZZZZ1", "column out of range (must be <= MWLQKWV)"},
      {std::string(40, 'A') + "1", "column out of range (must be <= MWLQKWV)"},
  };
  for (const auto& r : rows) EXPECT_EQ(read_back(r.text), "error: " + r.error) << r.text;
  // Unreachable from a text (the letter run holds only ASCII letters), but part of the error type.
  EXPECT_EQ(to_string(CellRefError{CellRefError::Kind::InvalidChar, "#"}),
            "invalid character `#` in cell reference");
}

// Where from_str refuses leftover text, parse_prefix hands it back, so a caller can read on from
// the operator or colon.
TEST(CellRef, PrefixLeavesTheRestUnread) {
  auto read = CellRef::parse_prefix("A1+B2");
  ASSERT_TRUE(read);
  EXPECT_EQ(to_string(read->cell), "A1");
  EXPECT_EQ(read->rest, "+B2");
  auto marked = CellRef::parse_prefix("$c$7:D9");
  ASSERT_TRUE(marked);
  EXPECT_EQ(to_string(marked->cell), "$C$7");
  EXPECT_EQ(marked->rest, ":D9");
}

TEST(CellRef, DisplaysMarksLettersAndRowPlusOne) {
  EXPECT_EQ(to_string(*CellRef::from_str("$ab$12")), "$AB$12");
  EXPECT_EQ(to_string(CellRef{2, 2, false, true}), "C$3");
  EXPECT_EQ(to_string(CellRef{1, 6, true, true}), "$B$7");
  // Only shifting reaches the last row index; its row number does not wrap to 0.
  EXPECT_EQ(to_string(CellRef{0, 4294967295u, false, false}), "A4294967296");
}

// The labels have no zero digit, so each length starts afresh: Z is 25 and AA is 26, then ZZ is
// 701 and AAA is 702, because 26 + 26*26 = 702 labels are shorter than three letters.
TEST(CellRef, LabelsOfKnownColumns) {
  const struct {
    std::uint32_t col;
    const char* label;
  } rows[] = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}, {4294967295u, "MWLQKWV"}};
  for (const auto& r : rows) EXPECT_EQ(CellRef::col_label(r.col), r.label) << r.col;
}

// Python's independent bijective base 26 (1-based, digits 1..26) names every
// index of the spread, and one past the last, which must then be refused.
TEST(CellRef, LabelsMatchPythonAndReadBack) {
  std::vector<std::uint64_t> indexes;
  for (std::uint64_t i = 0; i < 1000; ++i) indexes.push_back(i);
  // The last index of one label length and the first of the next, for three to seven letters, then
  // both sides of 2^31 and the end of the 32-bit range.
  for (std::uint64_t i : {18277ull, 18278ull, 475253ull, 475254ull, 12356629ull, 12356630ull, 321272405ull,
                          321272406ull, 2147483647ull, 2147483648ull, 4294967294ull, 4294967295ull})
    indexes.push_back(i);
  // A fixed multiplicative sequence fills the list up to 2000 with the same indexes on every run.
  // Unsigned overflow is defined to wrap, and the shift keeps the upper 32 bits.
  for (std::uint64_t x = 12345; indexes.size() < 2000;
       x = x * 6364136223846793005ull + 1442695040888963407ull)
    indexes.push_back(x >> 32);
  const std::uint64_t beyond = 4294967296ull;
  // Has to stay the last entry: the loop below leaves out the final label, which is then expected
  // to be refused.
  indexes.push_back(beyond);

  std::string input;
  for (auto i : indexes) input += std::to_string(i) + "\n";
  // The program adds 1 to each index because f counts from 1. Index 26 becomes 27, which splits
  // into f(1) = A and chr(65 + 0) = A, giving AA.
  auto run = outside_tool::run_tool({"python3", "-c",
                                     "import sys\nf=lambda n: f((n-1)//26)+chr(65+(n-1)%26) if n else ''\n"
                                     "print('\\n'.join(f(int(w)+1) for w in sys.stdin.read().split()))"},
                                    {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  ASSERT_EQ(run.exit_code, 0) << "python3 is needed (Debian package python3): " << run.error;
  const auto labels = outside_tool::words(run.out);
  // The labels are matched to the indexes by position, so the counts must agree before any label
  // is looked up.
  ASSERT_EQ(labels.size(), indexes.size());

  for (std::size_t k = 0; k + 1 < indexes.size(); ++k) {
    const auto col = static_cast<std::uint32_t>(indexes[k]);
    ASSERT_EQ(CellRef::col_label(col), labels[k]) << col;
    auto back = CellRef::from_str(labels[k] + "1");
    ASSERT_TRUE(back) << labels[k];
    ASSERT_EQ(back->col, col) << labels[k];
  }
  EXPECT_EQ(labels.back(), "MWLQKWW");
  auto refused = CellRef::from_str(labels.back() + "1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CellRefError::Kind::ColumnOutOfRange);
}

// Equality, hash and ordering must all ignore the marks together; if one of them differed, $A$1
// and A1 could become two entries in one kind of map.
TEST(CellRef, MarksTakeNoPartInKeys) {
  const CellRef fixed = *CellRef::from_str("$A$1");
  const CellRef plain = *CellRef::from_str("A1");
  EXPECT_EQ(fixed, plain);
  EXPECT_EQ(std::hash<CellRef>{}(fixed), std::hash<CellRef>{}(plain));

  std::unordered_map<CellRef, int> hashed{{plain, 1}};
  EXPECT_EQ(hashed.count(fixed), 1u);
  hashed[fixed] = 2;
  EXPECT_EQ(hashed.size(), 1u);

  std::map<CellRef, int> ordered{{fixed, 1}};
  EXPECT_EQ(ordered.count(plain), 1u);
  EXPECT_EQ(ordered.count(*CellRef::from_str("A2")), 0u);
}

// The order is numeric, not that of the text: A2 comes before A10, and Z99 (column 25) before AA1
// (column 26).
TEST(CellRef, OrdersByColumnThenRow) {
  std::vector<CellRef> cells;
  for (const char* t : {"B1", "A10", "$A$9", "A2", "AA1", "Z99"}) cells.push_back(*CellRef::from_str(t));
  std::sort(cells.begin(), cells.end());
  std::string order;
  for (const auto& c : cells) order += to_string(c) + " ";
  EXPECT_EQ(order, "A2 $A$9 A10 B1 Z99 AA1 ");
}

// Columns and rows are sorted separately, so A2:B1 becomes A1:B2. The marks stay with the start or
// end they were written on: $B2:A$1 has a marked column at its start and a marked row at its end,
// hence $A1:B$2.
TEST(CellRange, SortsCornersAndKeepsMarksByPosition) {
  EXPECT_EQ(range_back("B2:A1"), "A1:B2");
  EXPECT_EQ(range_back("$B2:A$1"), "$A1:B$2");
  EXPECT_EQ(range_back("A2:B1"), "A1:B2");
  EXPECT_EQ(range_back("C3:C3"), "C3:C3");

  const CellRange range(*CellRef::from_str("$B2"), *CellRef::from_str("A$1"));
  EXPECT_EQ(range.start.col, 0u);
  EXPECT_EQ(range.start.row, 0u);
  EXPECT_TRUE(range.start.abs_col);
  EXPECT_FALSE(range.start.abs_row);
  EXPECT_EQ(range.end.col, 1u);
  EXPECT_EQ(range.end.row, 1u);
  EXPECT_FALSE(range.end.abs_col);
  EXPECT_TRUE(range.end.abs_row);
}

// The message says which corner failed. In A1:B2:C3 the first colon divides the range, so the end
// cell is left with `:C3`. An empty text is reported as lacking the colon, not as an empty cell.
TEST(CellRange, RefusesWithWrappedTexts) {
  const struct {
    const char* text;
    const char* error;
  } rows[] = {
      {"A1:B2:C3", "end cell: trailing input after cell reference: `:C3`"},
      {"A1", "missing `:` in range"},
      {"", "missing `:` in range"},
      {"A1:", "end cell: empty cell reference"},
      {":A1", "start cell: empty cell reference"},
      {"X:A1", "start cell: missing row number"},
      {"A0:B1", "start cell: row out of range (must be >= 1)"},
      {"A1:MWLQKWW1", "end cell: column out of range (must be <= MWLQKWV)"},
  };
  for (const auto& r : rows) EXPECT_EQ(range_back(r.text), std::string("error: ") + r.error) << r.text;
}

}  // namespace
