/*
 * Turns an exact quotient into a 96-bit mantissa and a scale, rounding half to even. fit hands
 * small operands to fit_small and otherwise uses wide division; both guess a scale from the
 * integer part, divide, round and retry one scale lower while the mantissa is too large. Each
 * retry starts again from the exact operands, so no value is rounded twice. finish then strips
 * zeros from exact results only.
 */
#include "rounding.hpp"

#include <algorithm>
#include <array>

namespace decimal::detail {

namespace {

constexpr std::array<Uint128, 39> make_pow10() {
  std::array<Uint128, 39> t{};
  t[0] = 1;
  // 10^38 is the last power of ten below 2^128, hence 39 entries.
  for (int i = 1; i < 39; ++i) t[i] = t[i - 1] * 10;
  return t;
}
constexpr std::array<Uint128, 39> POW10 = make_pow10();

constexpr int MAX_SCALE = static_cast<int>(Decimal::MAX_SCALE);

// The largest scale up to 28 at which the integer part alone still fits.
int largest_scale_for(Uint128 integer_part) {
  // This is only an upper bound, as fraction digits are not counted: 7 gives 28, but 8 gives 27
  // because 8·10^28 exceeds 96 bits.
  int s = 0;
  while (s < MAX_SCALE && integer_part <= MAX_MANTISSA / 10) {
    integer_part *= 10;
    ++s;
  }
  return s;
}

Fitted finish(Uint128 mantissa, int scale, bool exact, int preferred, bool negative) {
  if (exact) strip_zeros(mantissa, scale, preferred);
  return Fitted{Access::make(mantissa, static_cast<std::uint32_t>(scale), negative), exact};
}

}  // namespace

Uint128 pow10_u128(int exponent) {
  return POW10[exponent];
}

void strip_zeros(Uint128& mantissa, int& scale, int preferred) {
  if (mantissa == 0) {
    scale = std::min(scale, std::max(preferred, 0));
    return;
  }
  while (scale > preferred && (mantissa >> 64) != 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --scale;
  }
  auto small = static_cast<std::uint64_t>(mantissa);
  // With the upper half still set, small is a truncated copy and must not be written back.
  if ((mantissa >> 64) == 0) {
    while (scale > preferred && small % 10 == 0) {
      small /= 10;
      --scale;
    }
    mantissa = small;
  }
}

std::optional<Fitted> fit(const Wide& num, const Wide& den, int preferred, bool negative) {
  if (num.fits_u128() && den.bit_length() <= 64) {
    return fit_small(num.low_u128(), static_cast<std::uint64_t>(den.low_u128()), preferred, negative);
  }
  Wide q0, r0;
  Wide::divmod(num, den, q0, r0);
  if (!q0.fits_u128() || q0.low_u128() > MAX_MANTISSA) return std::nullopt;
  for (int s = largest_scale_for(q0.low_u128());; --s) {
    Wide scaled = num;
    scaled.mul_pow10(s);
    Wide q, r;
    Wide::divmod(scaled, den, q, r);
    bool exact = r.is_zero();
    if (!exact) {
      int c = compare(r + r, den);
      if (c > 0 || (c == 0 && q.is_odd())) q.add_small(1);
    }
    if (q.fits_u128() && q.low_u128() <= MAX_MANTISSA)
      return finish(q.low_u128(), s, exact, preferred, negative);
    // Rounding up can overflow even at scale 0: the largest mantissa is odd, so that value plus
    // one half goes to 2^96.
    if (s == 0) return std::nullopt;
  }
}

std::optional<Fitted> fit_small(Uint128 num, std::uint64_t den, int preferred, bool negative) {
  const Uint128 q0 = num / den;
  const std::uint64_t r0 = static_cast<std::uint64_t>(num % den);
  if (q0 > MAX_MANTISSA) return std::nullopt;
  for (int s = largest_scale_for(q0);; --s) {
    // Long division, up to 19 digits per step: the remainder stays below den.
    Uint128 q = q0;
    Uint128 r = r0;
    for (int left = s; left > 0;) {
      // 10^19 is below 2^64 and so is r, so their product fits 128 bits. For 1/3 at scale 28 the
      // steps are 19 and 9 digits.
      int step = std::min(left, 19);
      Uint128 t = r * POW10[step];
      q = q * POW10[step] + t / den;
      r = t % den;
      left -= step;
    }
    bool exact = r == 0;
    if (!exact) {
      Uint128 twice = r * 2;
      if (twice > den || (twice == den && (q & 1) != 0)) ++q;
    }
    if (q <= MAX_MANTISSA) return finish(q, s, exact, preferred, negative);
    if (s == 0) return std::nullopt;
  }
}

}  // namespace decimal::detail
