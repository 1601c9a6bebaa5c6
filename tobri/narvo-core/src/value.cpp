/*
 * Turns sheet values into numbers for calculation and into text for display.
 * SheetValue::to_formatted_string passes numbers to CellFormat::format_number and leaves every
 * other kind to to_display_string, so a format changes numbers alone. Conversion to a number
 * reports failure as a SheetError, which to_string turns into the text shown in a cell.
 */
#include "narvo_core/value.hpp"

#include "overloaded/overloaded.hpp"

namespace narvo_core::value {

using decimal::Decimal;

std::string_view to_string(SheetError error) {
  switch (error) {
    case SheetError::DivZero:
      return "#DIV/0!";
    case SheetError::Value:
      return "#VALUE!";
    case SheetError::Ref:
      return "#REF!";
    case SheetError::Name:
      return "#NAME?";
    case SheetError::NotApplicable:
      return "#N/A";
    case SheetError::Num:
      return "#NUM!";
    case SheetError::Cycle:
      return "#CYCLE!";
    case SheetError::Parse:
      return "#PARSE!";
  }
  // Reached only by a value that is none of the enumerators; without a default case, compilers can
  // warn when a new one is not handled.
  return "#VALUE!";
}

std::string_view variant_name(SheetError error) {
  switch (error) {
    case SheetError::DivZero:
      return "DivZero";
    case SheetError::Value:
      return "Value";
    case SheetError::Ref:
      return "Ref";
    case SheetError::Name:
      return "Name";
    case SheetError::NotApplicable:
      return "NotApplicable";
    case SheetError::Num:
      return "Num";
    case SheetError::Cycle:
      return "Cycle";
    case SheetError::Parse:
      return "Parse";
  }
  return "Value";
}

namespace {

// Tries plain notation first and scientific notation only if the text has an e or E, so "1e2"
// reads as 100 and "abc" ends as #VALUE!.
std::expected<Decimal, SheetError> text_to_number(std::string_view text) {
  if (auto plain = Decimal::parse(text)) return *plain;
  if (text.find_first_of("eE") != std::string_view::npos) {
    if (auto scientific = Decimal::parse_scientific(text)) return *scientific;
  }
  return std::unexpected(SheetError::Value);
}

std::string with_group_commas(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // with 6 and with 3 left, giving 1,234,567. The test on i keeps 123 from starting with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::string format_with_separators(const Decimal& value, std::uint8_t decimals) {
  // to_fixed keeps the sign of a negative value that rounds to zero ("-0.00"),
  // so the sign is taken off before the digits are grouped.
  const std::string fixed = value.to_fixed(decimals);
  std::string_view fixed_text = fixed;
  const bool minus = fixed_text.starts_with('-');
  if (minus) fixed_text.remove_prefix(1);
  const std::size_t point = fixed_text.find('.');
  // Without a point, find gives npos and substr takes the whole text as the integer part.
  const std::string_view integer = fixed_text.substr(0, point);
  // The fraction keeps its point, so it can be appended as it is.
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : fixed_text.substr(point);

  std::string out = minus ? "-" : "";
  out += with_group_commas(integer);
  out += fraction;
  return out;
}

std::string CellFormat::format_number(const Decimal& value) const {
  return std::visit(overloaded::Overloaded{
                        [&](const General&) { return decimal::to_string(value.normalized()); },
                        [&](const Number& f) { return format_with_separators(value, f.decimals); },
                        [&](const Currency& f) {
                          const std::string text = format_with_separators(value, f.decimals);
                          // The sign belongs to the value, so a negative zero is -$0.00 too.
                          if (!value.is_sign_negative()) return f.symbol + text;
                          // Moves the minus in front of the symbol: "-1,234.50" with "$" becomes
                          // "-$1,234.50".
                          return "-" + f.symbol + text.substr(text.find_first_not_of('-'));
                        },
                        [&](const Percent& f) {
                          // Multiplied before rounding, so 0.125 at one decimal shows as 12.5%. If
                          // the product cannot be given, the cell shows #NUM! in place of a
                          // number.
                          const auto hundredfold = value.mul_exact(Decimal(100));
                          if (!hundredfold) return std::string(to_string(SheetError::Num));
                          return format_with_separators(*hundredfold, f.decimals) + "%";
                        },
                    },
                    kind);
}

// An empty cell counts as 0 and TRUE as 1; a stored error comes back as that same error, so its
// cause is kept.
std::expected<Decimal, SheetError> SheetValue::to_number() const {
  return std::visit(
      overloaded::Overloaded{
          [](const Empty&) -> std::expected<Decimal, SheetError> { return Decimal(); },
          [](const Number& n) -> std::expected<Decimal, SheetError> { return n.value; },
          [](const Text& t) { return text_to_number(t.value); },
          [](const Bool& b) -> std::expected<Decimal, SheetError> { return Decimal(b.value ? 1 : 0); },
          [](const Error& e) -> std::expected<Decimal, SheetError> { return std::unexpected(e.error); },
      },
      kind);
}

std::string SheetValue::to_display_string() const {
  return std::visit(overloaded::Overloaded{
                        [](const Empty&) { return std::string(); },
                        [](const Number& n) { return decimal::to_string(n.value.normalized()); },
                        [](const Text& t) { return t.value; },
                        [](const Bool& b) { return std::string(b.value ? "TRUE" : "FALSE"); },
                        [](const Error& e) { return std::string(to_string(e.error)); },
                    },
                    kind);
}

std::string SheetValue::to_formatted_string(const CellFormat& format) const {
  if (const auto* number = std::get_if<Number>(&kind)) return format.format_number(number->value);
  return to_display_string();
}

}  // namespace narvo_core::value
