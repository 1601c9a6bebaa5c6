// Conversions to and from doubles, both exact before their one rounding.

#include <bit>
#include <cmath>

#include "decimal/decimal.hpp"
#include "rounding.hpp"
#include "wide.hpp"

namespace decimal {

using detail::Access;
using detail::Wide;

namespace {

constexpr double POW10_EXACT[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

double Decimal::to_f64() const {
  const double sign = negative_ ? -1.0 : 1.0;
  if (is_zero()) return sign * 0.0;
  const Uint128 m = mantissa();
  // Both operands exact as doubles: the quotient is rounded once.
  if (m < (Uint128{1} << 53) && scale_ <= 22)
    return sign * (static_cast<double>(static_cast<std::uint64_t>(m)) / POW10_EXACT[scale_]);

  // Otherwise find the 53-bit quotient m·2^k / 10^s and round it half to even.
  const Wide num0(m);
  const Wide den0 = Wide::pow10(scale_);
  int k = 53 - (num0.bit_length() - den0.bit_length());
  for (;;) {
    Wide num = num0;
    Wide den = den0;
    if (k >= 0) {
      num.shift_left(k);
    } else {
      den.shift_left(-k);
    }
    Wide q, r;
    Wide::divmod(num, den, q, r);
    if (q.bit_length() > 53) {
      --k;
      continue;
    }
    if (q.bit_length() < 53) {
      ++k;
      continue;
    }
    int c = compare(r + r, den);
    if (c > 0 || (c == 0 && q.is_odd())) q.add_small(1);
    return sign * std::ldexp(static_cast<double>(static_cast<std::uint64_t>(q.low_u128())), -k);
  }
}

std::optional<Decimal> Decimal::from_f64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const bool negative = std::signbit(value);
  if (value == 0) return Access::make(0, 0, negative);
  // |value| = mantissa · 2^exponent exactly, with a 53-bit mantissa.
  int binary_exponent;
  const double fraction = std::frexp(std::fabs(value), &binary_exponent);
  const auto bits = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int exponent = binary_exponent - 53;
  if (exponent >= 0) {
    if (std::bit_width(bits) + exponent > 96) return std::nullopt;
    return Access::make(Uint128{bits} << exponent, 0, negative);
  }
  // Below 2^-198 the value rounds to zero at the 28th place.
  if (-exponent > 250) return Access::make(0, MAX_SCALE, negative);
  auto f = detail::fit(Wide(bits), Wide::pow2(-exponent), 0, negative);
  if (!f) return std::nullopt;
  return f->value;
}

}  // namespace decimal
