#pragma once
// Cell addresses in A1 notation with optional "$" marks, and rectangular
// ranges of them.
//
// A reference is a key by its coordinates alone: $A$1 and A1 are equal, hash
// alike and sort together, so maps keyed by cells ignore the marks. Ordering
// is by column, then row: A2 < A9 < A10 < B1.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace narvo_core::cell {

struct CellRefError {
  enum class Kind : std::uint8_t {
    Empty,
    MissingColumn,     // no letters after the optional "$"
    MissingRow,        // no digits after the letters (and optional "$"), or a row above 4294967295
    InvalidChar,       // a column character outside A to Z after upper-casing
    RowOutOfRange,     // row number 0
    TrailingInput,     // text left after the one reference `from_str` reads
    ColumnOutOfRange,  // letters beyond MWLQKWV, the last column a 32-bit index holds
  };

  Kind kind = Kind::Empty;
  // InvalidChar: the character; TrailingInput: a copy of the unread rest; else empty.
  std::string detail;

  bool operator==(const CellRefError&) const = default;
};

// "empty cell reference", "missing row number", ...
std::string to_string(const CellRefError& error);

struct CellRef {
  std::uint32_t col = 0;  // 0-based: A is 0, Z 25, AA 26
  std::uint32_t row = 0;  // 0-based: row 1 is 0
  bool abs_col = false;   // written "$A": fixed when a formula is shifted
  bool abs_row = false;   // written "A$1"

  struct Prefix;

  // Reads one reference at the start of `text`; the rest is a view into `text`.
  static std::expected<Prefix, CellRefError> parse_prefix(std::string_view text);
  // Reads `text` as exactly one reference.
  static std::expected<CellRef, CellRefError> from_str(std::string_view text);
  // Bijective base 26: 0 is A, 701 ZZ, 4294967295 MWLQKWV.
  static std::string col_label(std::uint32_t col);

  // Coordinates only; the marks take no part.
  friend bool operator==(const CellRef& a, const CellRef& b) { return a.col == b.col && a.row == b.row; }
  friend std::weak_ordering operator<=>(const CellRef& a, const CellRef& b) {
    if (a.col != b.col) return a.col <=> b.col;
    return a.row <=> b.row;
  }
};

struct CellRef::Prefix {
  CellRef cell;
  std::string_view rest;
};

// "$" when abs_col, the letters, "$" when abs_row, row + 1: $B$7. The last
// row index shows as 4294967296.
std::string to_string(const CellRef& cell);

struct CellRangeError {
  enum class Kind : std::uint8_t { MissingColon, StartCell, EndCell };

  Kind kind = Kind::MissingColon;
  // StartCell, EndCell: why that side is not exactly one reference.
  CellRefError cell;

  bool operator==(const CellRangeError&) const = default;
};

// "missing `:` in range", "start cell: missing row number", ...
std::string to_string(const CellRangeError& error);

// A rectangle with start.col <= end.col and start.row <= end.row.
struct CellRange {
  CellRef start;
  CellRef end;

  // The corners' coordinates sorted per axis; the "$" marks stay with the
  // argument position: `start` has `first`'s marks, `end` has `second`'s.
  CellRange(CellRef first, CellRef second);

  // "A1:B2": split at the first ":", each side exactly one reference.
  static std::expected<CellRange, CellRangeError> from_str(std::string_view text);

  bool operator==(const CellRange&) const = default;
};

// start ":" end, for example A1:$B$2.
std::string to_string(const CellRange& range);

}  // namespace narvo_core::cell

// Feeds col, then row, like equality: the marks take no part.
template <>
struct std::hash<narvo_core::cell::CellRef> {
  std::size_t operator()(const narvo_core::cell::CellRef& cell) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{cell.col} << 32) | cell.row);
  }
};
