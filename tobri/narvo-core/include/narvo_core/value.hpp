#pragma once
// What a cell holds, the eight cell errors, coercion to numbers and text, and
// number formats. Numbers are exact decimals throughout.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "decimal/decimal.hpp"

namespace narvo_core::value {

enum class SheetError : std::uint8_t { DivZero, Value, Ref, Name, NotApplicable, Num, Cycle, Parse };

// "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#N/A", "#NUM!", "#CYCLE!", "#PARSE!".
std::string_view to_string(SheetError error);
// The variant's own name, for debug forms: "DivZero", "NotApplicable", ...
std::string_view variant_name(SheetError error);

struct CellFormat {
  // The normalised plain number.
  struct General {
    bool operator==(const General&) const = default;
  };
  // Thousands separators and a fixed count of decimals.
  struct Number {
    std::uint8_t decimals = 0;
    bool operator==(const Number&) const = default;
  };
  // As Number, behind the symbol; a negative sign goes in front of the symbol.
  struct Currency {
    std::string symbol;
    std::uint8_t decimals = 0;
    bool operator==(const Currency&) const = default;
  };
  // The hundredfold as Number, then "%".
  struct Percent {
    std::uint8_t decimals = 0;
    bool operator==(const Percent&) const = default;
  };

  std::variant<General, Number, Currency, Percent> kind;

  CellFormat() = default;
  CellFormat(General f) : kind(f) {}
  CellFormat(Number f) : kind(f) {}
  CellFormat(Currency f) : kind(std::move(f)) {}
  CellFormat(Percent f) : kind(f) {}
  bool operator==(const CellFormat&) const = default;

  // A Percent whose hundredfold leaves the decimal's range shows "#NUM!".
  std::string format_number(const decimal::Decimal& value) const;
};

struct SheetValue {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Number {
    decimal::Decimal value;
    bool operator==(const Number&) const = default;  // by value: 1.0 equals 1.00
  };
  struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
  };
  struct Bool {
    bool value = false;
    bool operator==(const Bool&) const = default;
  };
  struct Error {
    SheetError error = SheetError::Value;
    bool operator==(const Error&) const = default;
  };

  std::variant<Empty, Number, Text, Bool, Error> kind;

  SheetValue() = default;
  SheetValue(Empty v) : kind(v) {}
  SheetValue(Number v) : kind(v) {}
  SheetValue(Text v) : kind(std::move(v)) {}
  SheetValue(Bool v) : kind(v) {}
  SheetValue(Error v) : kind(v) {}
  SheetValue(decimal::Decimal number) : kind(Number{number}) {}
  SheetValue(SheetError error) : kind(Error{error}) {}
  // A copy of the text.
  SheetValue(std::string_view text) : kind(Text{std::string(text)}) {}
  bool operator==(const SheetValue&) const = default;

  // Empty is 0, a Bool 1 or 0, an Error itself. A Text must be a whole number
  // as written, untrimmed (plain, else scientific when it has an e); any other
  // text is Value.
  std::expected<decimal::Decimal, SheetError> to_number() const;
  // Numbers normalised in plain notation (2.500 shows 2.5, -0 shows 0),
  // "TRUE"/"FALSE", the error's text, the empty text for Empty.
  std::string to_display_string() const;
  // A Number under `format`; any other value as to_display_string.
  std::string to_formatted_string(const CellFormat& format) const;
};

// Rounded half to even to `decimals` places, written with exactly that many,
// with "," between groups of three integer digits: 1234567.891 at 2 gives
// 1,234,567.89. A negative value keeps its "-" even when it rounds to zero.
std::string format_with_separators(const decimal::Decimal& value, std::uint8_t decimals);

}  // namespace narvo_core::value
