#pragma once
// Turning an exact value into a decimal: the one rounding rule every
// operation shares.

#include <cstdint>
#include <optional>

#include "decimal/decimal.hpp"
#include "wide.hpp"

namespace decimal::detail {

inline constexpr Uint128 MAX_MANTISSA = Decimal::MAX_MANTISSA;
inline constexpr int SCALE_LIMIT = static_cast<int>(Decimal::MAX_SCALE);

// 10^k for k in 0..38.
Uint128 pow10_u128(int exponent);

struct Access {
  static constexpr Decimal make(Uint128 mantissa, std::uint32_t scale, bool negative) {
    return Decimal(mantissa, scale, negative);
  }
};

struct Fitted {
  Decimal value;
  bool exact = true;  // no nonzero digit was rounded away
};

// num / den (den > 0) rounded half to even at the largest scale up to 28
// whose mantissa fits 96 bits; an exact result has its trailing zeros removed
// down to `preferred`. None when even the integer part does not fit.
std::optional<Fitted> fit(const Wide& num, const Wide& den, int preferred, bool negative);
// The same for a numerator of 128 bits and a denominator of 64, without wide arithmetic.
std::optional<Fitted> fit_small(Uint128 num, std::uint64_t den, int preferred, bool negative);

// Removes trailing zeros while the scale is above `preferred`.
void strip_zeros(Uint128& mantissa, int& scale, int preferred);

}  // namespace decimal::detail
