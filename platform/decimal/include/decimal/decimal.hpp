#pragma once
// The exact decimal: a sign, an unsigned 96-bit mantissa and a scale from 0 to
// 28; its value is ±mantissa / 10^scale.
//
// Results that need more digits than that are rounded half to even at the
// largest scale (at most 28) whose mantissa still fits 96 bits, so a product
// below one unit in the 28th place becomes zero. Only a result whose integer
// part cannot be held fails: the checked operations then answer none.
//
// Scales of results: a sum or difference keeps the larger scale of its
// operands and a product the sum of theirs, both lowered when rounding; an
// exact quotient takes the smallest scale that holds it, at least the
// dividend's scale minus the divisor's; a remainder has the larger scale of
// its operands. Signs of zero follow IEEE 754: x + (-x) is +0, a product or
// quotient takes the sign of its operands, a remainder that of the dividend.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace decimal {

namespace detail {
struct Access;
}

using Uint128 = unsigned __int128;

class Decimal {
 public:
  static constexpr std::uint32_t MAX_SCALE = 28;
  static constexpr Uint128 MAX_MANTISSA = (Uint128{1} << 96) - 1;

  // Zero, scale 0.
  constexpr Decimal() = default;
  // The integer, scale 0.
  explicit constexpr Decimal(std::int64_t value)
      : lo_(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value)),
        negative_(value < 0) {}

  // None when the mantissa needs more than 96 bits or the scale exceeds 28.
  static std::optional<Decimal> from_parts(Uint128 mantissa, std::uint32_t scale, bool negative);

  // Plain notation: an optional sign, digits with at most one point, at least
  // one digit ("12", "-0.50", ".5", "1."). Fraction digits beyond what can be
  // held are rounded half to even; none for any other text or an integer part
  // beyond 96 bits.
  static std::optional<Decimal> parse(std::string_view text);
  // Scientific notation: a plain number, "e" or "E", an optional sign and
  // digits ("3.25e-2", "2E+3"). Digits that cannot be held are rounded away,
  // so a tiny value becomes zero; none for any other text or too large a value.
  static std::optional<Decimal> parse_scientific(std::string_view text);
  // The double's binary value, rounded where it needs more digits; none for
  // infinities, not-a-number and magnitudes beyond the decimal's range.
  static std::optional<Decimal> from_f64(double value);

  Uint128 mantissa() const { return (Uint128{hi_} << 64) | lo_; }
  std::uint32_t scale() const { return scale_; }
  // The sign bit, set on a negative zero too.
  bool is_sign_negative() const { return negative_; }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }

  std::optional<Decimal> checked_add(const Decimal& other) const;
  std::optional<Decimal> checked_sub(const Decimal& other) const;
  std::optional<Decimal> checked_mul(const Decimal& other) const;
  // The product only when every digit of it is kept (trailing zeros aside).
  std::optional<Decimal> mul_exact(const Decimal& other) const;
  // Rounded to the type's precision (1/3 = 0.3333333333333333333333333333);
  // none for a zero divisor.
  std::optional<Decimal> checked_div(const Decimal& divisor) const;
  // The remainder of the division truncated towards zero; none for a zero divisor.
  std::optional<Decimal> checked_rem(const Decimal& divisor) const;
  // By squaring and multiplying, each product rounded; 0^0 is 1.
  std::optional<Decimal> checked_pow(std::uint64_t exponent) const;
  // The power only when every product keeps every digit.
  std::optional<Decimal> pow_exact(std::uint64_t exponent) const;
  // Rounded half to even; none for a negative number (a negative zero gives -0).
  std::optional<Decimal> sqrt() const;

  Decimal negated() const;
  Decimal abs() const;
  // Trailing fractional zeros removed; a negative zero becomes 0.
  Decimal normalized() const;
  // The integer part (scale 0, sign kept) and the fractional part (scale kept).
  Decimal trunc() const;
  Decimal fract() const;
  Decimal floor() const;
  Decimal ceil() const;
  // Rounded half to even to `places` fractional digits; unchanged when it has
  // no more than that. The sign is kept, so -0.4 rounds to -0.
  Decimal round_dp(std::uint32_t places) const;

  // The nearest double.
  double to_f64() const;
  // The integer part, when it fits.
  std::optional<std::int64_t> to_i64() const;
  // Rounded with round_dp, then written in plain notation with exactly
  // `places` fractional digits ("-0.00" for a negative value rounded to zero).
  std::string to_fixed(std::uint32_t places) const;

  // By value: 1.0 equals 1.00 and -0 equals 0.
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  friend struct detail::Access;
  constexpr Decimal(Uint128 mantissa, std::uint32_t scale, bool negative)
      : lo_(static_cast<std::uint64_t>(mantissa)),
        hi_(static_cast<std::uint32_t>(mantissa >> 64)),
        scale_(static_cast<std::uint8_t>(scale)),
        negative_(negative) {}

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// Plain positional notation of the value as held: "-" when the sign is set,
// the integer digits and, for a nonzero scale, "." and exactly `scale`
// fractional digits. Normalise first for the shortest form.
std::string to_string(const Decimal& value);

}  // namespace decimal
