/*
 * Reads and writes cell references such as $B$3 and ranges such as A1:C4, with zero-based indexes
 * inside and one-based labels outside. parse_prefix does the reading and leaves whatever follows
 * the reference to its caller; from_str builds on it and insists that nothing follows, and a range
 * is two such references around a colon. Failures come back as error values that keep the
 * offending text where there is any, and the to_string overloads turn them into messages.
 */
#include "narvo_core/cell.hpp"

#include <algorithm>
#include <limits>

namespace narvo_core::cell {

namespace {

// Held in 64 bits so that MAX_INDEX + 1, the highest column number, does not wrap to 0.
constexpr std::uint64_t MAX_INDEX = std::numeric_limits<std::uint32_t>::max();

std::unexpected<CellRefError> fail(CellRefError::Kind kind, std::string detail = {}) {
  return std::unexpected(CellRefError{kind, std::move(detail)});
}

// Plain ASCII comparisons, so the answer does not depend on the locale and bytes of UTF-8 text are
// never letters.
bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t run_length(std::string_view text, bool (*accepts)(char)) {
  std::size_t n = 0;
  while (n < text.size() && accepts(text[n])) ++n;
  return n;
}

// The 1-based column number is built in 64 bits and checked after every
// letter, so a long label stops with an error instead of wrapping round onto
// a small column (MWLQKWW1 must not read as A1).
std::expected<std::uint32_t, CellRefError> column_index(std::string_view letters) {
  // There is no digit for zero, A is 1 and Z is 26: AB gives 1 * 26 + 2 = 28, hence index 27. The
  // letters must not be empty, or the final number - 1 would wrap to the last column; parse_prefix
  // checks that first.
  std::uint64_t number = 0;
  for (char c : letters) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') return fail(CellRefError::Kind::InvalidChar, std::string(1, upper));
    number = number * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
    if (number > MAX_INDEX + 1) return fail(CellRefError::Kind::ColumnOutOfRange);
  }
  return static_cast<std::uint32_t>(number - 1);
}

// Leading zeros are allowed, so the count of digits bounds nothing: the value
// is checked after every digit, before it could overflow.
std::expected<std::uint32_t, CellRefError> row_index(std::string_view digits) {
  std::uint64_t number = 0;
  for (char c : digits) {
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > MAX_INDEX) return fail(CellRefError::Kind::MissingRow);
  }
  // Row numbers start at 1, so A0 and A000 are refused here, while A007 is index 6.
  if (number == 0) return fail(CellRefError::Kind::RowOutOfRange);
  return static_cast<std::uint32_t>(number - 1);
}

}  // namespace

std::string to_string(const CellRefError& error) {
  switch (error.kind) {
    case CellRefError::Kind::Empty:
      return "empty cell reference";
    case CellRefError::Kind::MissingColumn:
      return "missing column letters";
    case CellRefError::Kind::MissingRow:
      return "missing row number";
    case CellRefError::Kind::InvalidChar:
      return "invalid character `" + error.detail + "` in cell reference";
    case CellRefError::Kind::RowOutOfRange:
      return "row out of range (must be >= 1)";
    case CellRefError::Kind::TrailingInput:
      return "trailing input after cell reference: `" + error.detail + "`";
    case CellRefError::Kind::ColumnOutOfRange:
      return "column out of range (must be <= MWLQKWV)";
  }
  // Reached only by a kind outside the enumeration, since each named one returns above.
  return "invalid cell reference";
}

// Reads mark, letters, mark and digits in that order and stops at the first character past the
// digits: $B$3:C4 gives column 1, row 2, both marks set, and the rest ":C4". The rest is a view
// into `text`, so it is valid only as long as that text.
std::expected<CellRef::Prefix, CellRefError> CellRef::parse_prefix(std::string_view text) {
  if (text.empty()) return fail(CellRefError::Kind::Empty);
  CellRef cell;
  std::string_view rest = text;
  if (rest.front() == '$') {
    cell.abs_col = true;
    rest.remove_prefix(1);
  }

  const std::size_t letter_count = run_length(rest, is_ascii_letter);
  if (letter_count == 0) return fail(CellRefError::Kind::MissingColumn);
  auto col = column_index(rest.substr(0, letter_count));
  if (!col) return std::unexpected(col.error());
  cell.col = *col;
  rest.remove_prefix(letter_count);

  // The letters may have used up the text, as in "A", so emptiness is tested before front().
  if (!rest.empty() && rest.front() == '$') {
    cell.abs_row = true;
    rest.remove_prefix(1);
  }

  const std::size_t digit_count = run_length(rest, is_ascii_digit);
  if (digit_count == 0) return fail(CellRefError::Kind::MissingRow);
  auto row = row_index(rest.substr(0, digit_count));
  if (!row) return std::unexpected(row.error());
  cell.row = *row;
  rest.remove_prefix(digit_count);

  return Prefix{cell, rest};
}

std::expected<CellRef, CellRefError> CellRef::from_str(std::string_view text) {
  auto read = parse_prefix(text);
  if (!read) return std::unexpected(read.error());
  // The whole text has to be the reference: A1B fails with "B" as the detail.
  if (!read->rest.empty()) return fail(CellRefError::Kind::TrailingInput, std::string(read->rest));
  return read->cell;
}

// The inverse of column_index, last letter first. For 27, 27 % 26 = 1 gives B, then 27 / 26 - 1 =
// 0 gives A, and reversing yields AB.
std::string CellRef::col_label(std::uint32_t col) {
  std::string label;
  while (true) {
    label.push_back(static_cast<char>('A' + col % 26));
    if (col < 26) break;
    // The - 1 makes up for the missing zero digit; without it column 26 would come out as BA
    // instead of AA.
    col = col / 26 - 1;
  }
  std::reverse(label.begin(), label.end());
  return label;
}

std::string to_string(const CellRef& cell) {
  std::string out;
  if (cell.abs_col) out.push_back('$');
  out += CellRef::col_label(cell.col);
  if (cell.abs_row) out.push_back('$');
  // 64 bits, so the last row index shows as 4294967296 rather than 0.
  out += std::to_string(std::uint64_t{cell.row} + 1);
  return out;
}

std::string to_string(const CellRangeError& error) {
  switch (error.kind) {
    case CellRangeError::Kind::MissingColon:
      return "missing `:` in range";
    case CellRangeError::Kind::StartCell:
      return "start cell: " + to_string(error.cell);
    case CellRangeError::Kind::EndCell:
      return "end cell: " + to_string(error.cell);
  }
  return "invalid range";
}

// Columns and rows are ordered separately, so B1:A3 becomes A1:B3. Loops over a range count on
// start being no greater than end on both axes.
CellRange::CellRange(CellRef first, CellRef second)
    : start{std::min(first.col, second.col), std::min(first.row, second.row), first.abs_col, first.abs_row},
      end{std::max(first.col, second.col), std::max(first.row, second.row), second.abs_col, second.abs_row} {}

// Splits at the first colon, so in A1:B2:C3 the second half fails with trailing input ":C3". When
// both halves are bad, the start cell's error is the one reported.
std::expected<CellRange, CellRangeError> CellRange::from_str(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(CellRangeError{CellRangeError::Kind::MissingColon, {}});
  auto first = CellRef::from_str(text.substr(0, colon));
  if (!first)
    return std::unexpected(CellRangeError{CellRangeError::Kind::StartCell, std::move(first).error()});
  auto second = CellRef::from_str(text.substr(colon + 1));
  if (!second)
    return std::unexpected(CellRangeError{CellRangeError::Kind::EndCell, std::move(second).error()});
  return CellRange(*first, *second);
}

std::string to_string(const CellRange& range) {
  return to_string(range.start) + ":" + to_string(range.end);
}

}  // namespace narvo_core::cell
