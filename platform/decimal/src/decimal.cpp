// Arithmetic, rounding to places and comparison. Readers and display are in
// text.cpp, the double conversions in binary.cpp.

#include "decimal/decimal.hpp"

#include <algorithm>

#include "rounding.hpp"
#include "wide.hpp"

namespace decimal {

using detail::Access;
using detail::Fitted;
using detail::pow10_u128;
using detail::SCALE_LIMIT;
using detail::Wide;

namespace {


// Nothing here or in Access::make checks ranges, so callers must already have the mantissa within
// 96 bits and the scale within 0 to 28.
Decimal make(Uint128 mantissa, int scale, bool negative) {
  return Access::make(mantissa, static_cast<std::uint32_t>(scale), negative);
}

// m · 10^k, or none when it leaves 128 bits.
std::optional<Uint128> scaled_u128(Uint128 m, int k) {
  Uint128 out;
  // k comes from a difference of two scales, so it is at most 28 and stays inside the power table.
  if (__builtin_mul_overflow(m, pow10_u128(k), &out)) return std::nullopt;
  return out;
}

// Drops the exact flag: for the checked operations a rounded result is still a success.
std::optional<Decimal> value_of(const std::optional<Fitted>& f) {
  if (!f) return std::nullopt;
  return f->value;
}

// The sign of b is passed separately so that subtraction can hand it over flipped. Both mantissas
// are raised to the larger scale first: 1.5 + 0.25 becomes 150 + 25 at scale 2, giving 1.75.
std::optional<Decimal> add_signed(const Decimal& a, const Decimal& b, bool b_negative) {
  const int sa = static_cast<int>(a.scale());
  const int sb = static_cast<int>(b.scale());
  const int s = std::max(sa, sb);
  const bool same_sign = a.is_sign_negative() == b_negative;

  auto am = scaled_u128(a.mantissa(), s - sa);
  auto bm = scaled_u128(b.mantissa(), s - sb);
  // The aligned values may use all 128 bits; only the result has to fit 96. When an alignment or
  // the result does not fit, the wide path below repeats the work.
  if (am && bm) {
    if (same_sign) {
      Uint128 sum;
      if (!__builtin_add_overflow(*am, *bm, &sum) && sum <= detail::MAX_MANTISSA) {
        return make(sum, s, a.is_sign_negative());
      }
    } else {
      // Cancelling down to zero gives +0.
      const bool a_larger = *am >= *bm;
      const Uint128 difference = a_larger ? *am - *bm : *bm - *am;
      if (difference <= detail::MAX_MANTISSA) {
        return make(difference, s, difference != 0 && (a_larger ? a.is_sign_negative() : b_negative));
      }
    }
  }

  Wide wa(a.mantissa());
  wa.mul_pow10(s - sa);
  Wide wb(b.mantissa());
  wb.mul_pow10(s - sb);
  Wide magnitude;
  bool negative;
  if (same_sign) {
    magnitude = wa + wb;
    negative = a.is_sign_negative();
  } else {
    int c = compare(wa, wb);
    magnitude = c >= 0 ? wa - wb : wb - wa;
    negative = c == 0 ? false : (c > 0 ? a.is_sign_negative() : b_negative);
  }
  // Dividing by 10^s undoes the alignment, and fit lowers the scale as far as the 96 bits demand,
  // rounding the exact sum once.
  return value_of(detail::fit(magnitude, Wide::pow10(s), s, negative));
}

std::optional<Fitted> multiply(const Decimal& a, const Decimal& b) {
  const int p = static_cast<int>(a.scale() + b.scale());
  const bool negative = a.is_sign_negative() != b.is_sign_negative();
  const Uint128 am = a.mantissa();
  const Uint128 bm = b.mantissa();
  // Two factors below 2^64 cannot overflow a 128-bit product. The scales add and no zeros are
  // stripped: 1.5 · 2.0 is 15 · 20 = 300 at scale 2, so 3.00.
  if (p <= SCALE_LIMIT && (am >> 64) == 0 && (bm >> 64) == 0) {
    Uint128 product = am * bm;
    if (product <= detail::MAX_MANTISSA) return Fitted{make(product, p, negative), true};
  }
  // p can reach 56 here, which no decimal can hold; fit brings the scale back to 28 or less.
  return detail::fit(Wide(am) * Wide(bm), Wide::pow10(p), p, negative);
}

// Ignores the sign, so -1.00 (100 at scale 2) passes too; power settles the sign separately.
bool is_one(const Decimal& d) {
  return d.mantissa() == pow10_u128(static_cast<int>(d.scale()));
}

// Square and multiply; each product rounded. `exact` is cleared when a digit
// is lost on the way.
std::optional<Decimal> power(const Decimal& base, std::uint64_t n, bool& exact) {
  exact = true;
  if (n == 0) return Decimal(1);
  const bool negative = base.is_sign_negative() && (n % 2 == 1);
  // Zero and one stay what they are; the scale grows as repeated products would.
  const std::uint64_t grown =
      base.scale() == 0 ? 0
                        : std::min<std::uint64_t>(
                              std::uint64_t{base.scale()} * std::min<std::uint64_t>(n, 28), SCALE_LIMIT);
  // Capping n at 28 keeps the scale product from overflowing and changes nothing, because any
  // nonzero scale times 28 already reaches the limit.
  if (base.is_zero()) return make(0, static_cast<int>(grown), negative);
  // For 1.0 cubed, grown is 3 and the result is 1000 at scale 3.
  if (is_one(base)) return make(pow10_u128(static_cast<int>(grown)), static_cast<int>(grown), negative);

  Decimal result(1);
  Decimal square = base;
  for (;;) {
    if (n & 1) {
      auto f = multiply(result, square);
      if (!f) return std::nullopt;
      exact = exact && f->exact;
      result = f->value;
      // A nonzero base can only get here by rounding, so exact is already false and pow_exact will
      // answer none.
      if (result.is_zero()) break;
    }
    n >>= 1;
    // Leaving before the next squaring matters: 2^95 fits, and its last needed square is 2^64, but
    // squaring once more would give 2^128 and fail the whole call.
    if (n == 0) break;
    auto f = multiply(square, square);
    if (!f) return std::nullopt;
    exact = exact && f->exact;
    square = f->value;
    if (square.is_zero()) {
      // Every remaining factor is zero.
      result = square;
      break;
    }
  }
  if (result.is_zero()) return make(0, SCALE_LIMIT, negative);
  return result;
}

}  // namespace

std::optional<Decimal> Decimal::from_parts(Uint128 mantissa, std::uint32_t scale, bool negative) {
  // The private constructor narrows the upper half to 32 bits and the scale to 8, so out-of-range
  // parts would be cut silently without this test.
  if (mantissa > MAX_MANTISSA || scale > MAX_SCALE) return std::nullopt;
  return Decimal(mantissa, scale, negative);
}

std::optional<Decimal> Decimal::checked_add(const Decimal& other) const {
  return add_signed(*this, other, other.negative_);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const {
  // Flipping the sign also settles zeros: 0 - 0 adds values of opposite sign and gives +0, while
  // -0 - 0 adds two negatives and stays -0.
  return add_signed(*this, other, !other.negative_);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const {
  return value_of(multiply(*this, other));
}

std::optional<Decimal> Decimal::mul_exact(const Decimal& other) const {
  auto f = multiply(*this, other);
  if (!f || !f->exact) return std::nullopt;
  return f->value;
}

std::optional<Decimal> Decimal::checked_div(const Decimal& divisor) const {
  if (divisor.is_zero()) return std::nullopt;
  const int sa = scale_;
  const int sb = divisor.scale_;
  const bool negative = negative_ != divisor.negative_;
  // For 1.00 / 0.5 the preferred scale is 1: the division is 100 / 50, and the exact 2 is written
  // as 2.0.
  const int preferred = std::max(0, sa - sb);
  // a/10^sa ÷ b/10^sb = a·10^sb ÷ b·10^sa; only the difference of the scales matters.
  const int k = sb - sa;
  auto num = scaled_u128(mantissa(), std::max(k, 0));
  auto den = scaled_u128(divisor.mantissa(), std::max(-k, 0));
  // fit_small needs a 64-bit divisor, because its running remainder is multiplied by up to 10^19
  // within 128 bits.
  if (num && den && (*den >> 64) == 0) {
    return value_of(detail::fit_small(*num, static_cast<std::uint64_t>(*den), preferred, negative));
  }
  Wide wn(mantissa());
  wn.mul_pow10(std::max(k, 0));
  Wide wd(divisor.mantissa());
  wd.mul_pow10(std::max(-k, 0));
  return value_of(detail::fit(wn, wd, preferred, negative));
}

std::optional<Decimal> Decimal::checked_rem(const Decimal& divisor) const {
  if (divisor.is_zero()) return std::nullopt;
  const int sa = scale_;
  const int sb = divisor.scale_;
  const int s = std::max(sa, sb);
  // The remainder is below both the aligned dividend (when it kept its scale)
  // and the aligned divisor (when that kept its), so it always fits.
  auto a = scaled_u128(mantissa(), s - sa);
  auto b = scaled_u128(divisor.mantissa(), s - sb);
  // -7.5 rem 2 aligns to 75 % 20 = 15 at scale 1, giving -1.5. A zero remainder keeps the sign as
  // well.
  if (a && b) return make(*a % *b, s, negative_);
  Wide wa(mantissa());
  wa.mul_pow10(s - sa);
  Wide wb(divisor.mantissa());
  wb.mul_pow10(s - sb);
  Wide q, r;
  Wide::divmod(wa, wb, q, r);
  return make(r.low_u128(), s, negative_);
}

std::optional<Decimal> Decimal::checked_pow(std::uint64_t exponent) const {
  bool exact;
  return power(*this, exponent, exact);
}

std::optional<Decimal> Decimal::pow_exact(std::uint64_t exponent) const {
  bool exact;
  auto p = power(*this, exponent, exact);
  if (!p || !exact) return std::nullopt;
  return p;
}

std::optional<Decimal> Decimal::sqrt() const {
  const int s = scale_;
  // Half the scale, rounded up: the smallest t for which 2t - s, the power of ten applied to the
  // radicand, is not negative.
  const int preferred = (s + 1) / 2;
  // Zero must be tested before the sign, or a negative zero would be refused.
  if (is_zero()) return make(0, preferred, negative_);
  if (negative_) return std::nullopt;
  // The root's integer part sets how many fractional digits fit.
  Wide integer_part(mantissa() / pow10_u128(s));
  Uint128 root_integer = detail::isqrt(integer_part).low_u128();
  int t = 0;
  while (t < SCALE_LIMIT && root_integer <= MAX_MANTISSA / 10) {
    root_integer *= 10;
    ++t;
  }
  // A root below 2^48 leaves at least 14 places, enough for any scale here.
  t = std::max(t, preferred);
  // The starting t looks only at the root's integer part, so the fraction can still push it past
  // 96 bits. The root of 63.9 is about 7.99: 7 allows 28 places, 7.99 only 27.
  for (;; --t) {
    Wide radicand(mantissa());
    radicand.mul_pow10(2 * t - s);
    Wide root = detail::isqrt(radicand);
    // The true root lies above root + 1/2 when rest exceeds root + 1/4; as both are whole numbers,
    // that is the same as rest > root.
    Wide rest = radicand - root * root;
    bool exact = rest.is_zero();
    // A non-square radicand has an irrational root: never a tie.
    if (compare(rest, root) > 0) root.add_small(1);
    if (root.fits_u128() && root.low_u128() <= MAX_MANTISSA) {
      Uint128 m = root.low_u128();
      int scale = t;
      if (exact) detail::strip_zeros(m, scale, preferred);
      return make(m, scale, false);
    }
    // One step lower would make 2t - s negative: with s = 3, preferred is 2 and t = 1 gives -1.
    if (t == preferred) detail::broken("square root beyond the mantissa");
  }
}

Decimal Decimal::negated() const {
  Decimal d = *this;
  d.negative_ = !negative_;
  return d;
}

Decimal Decimal::abs() const {
  Decimal d = *this;
  d.negative_ = false;
  return d;
}

Decimal Decimal::normalized() const {
  if (is_zero()) return Decimal();
  Uint128 m = mantissa();
  int s = scale_;
  detail::strip_zeros(m, s, 0);
  return make(m, s, negative_);
}

Decimal Decimal::trunc() const {
  return make(mantissa() / pow10_u128(scale_), 0, negative_);
}

Decimal Decimal::fract() const {
  return make(mantissa() % pow10_u128(scale_), scale_, negative_);
}

Decimal Decimal::floor() const {
  Decimal t = trunc();
  // trunc moves a negative value up, so the magnitude grows by one: -1.5 gives -2. The increment
  // cannot overflow, since a nonzero fraction means a scale of at least 1 and an integer part of
  // at most a tenth of the largest mantissa.
  if (negative_ && !fract().is_zero()) return make(t.mantissa() + 1, 0, true);
  return t;
}

Decimal Decimal::ceil() const {
  Decimal t = trunc();
  if (!negative_ && !fract().is_zero()) return make(t.mantissa() + 1, 0, false);
  return t;
}

Decimal Decimal::round_dp(std::uint32_t places) const {
  if (places >= scale_) return *this;
  const Uint128 unit = pow10_u128(static_cast<int>(scale_ - places));
  Uint128 q = mantissa() / unit;
  const Uint128 r = mantissa() % unit;
  // 0.125 to two places gives q = 12 and r = 5, a tie left at 0.12 because 12 is even; 0.135 goes
  // to 0.14.
  if (r * 2 > unit || (r * 2 == unit && (q & 1) != 0)) ++q;
  return make(q, static_cast<int>(places), negative_);
}

std::optional<std::int64_t> Decimal::to_i64() const {
  const Uint128 whole = mantissa() / pow10_u128(scale_);
  constexpr Uint128 LIMIT = Uint128{1} << 63;
  if (negative_) {
    if (whole > LIMIT) return std::nullopt;
    // Negating in unsigned arithmetic lets a magnitude of exactly 2^63 become the smallest int64,
    // which has no positive counterpart.
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(whole));
  }
  if (whole >= LIMIT) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int sign_a = a.is_zero() ? 0 : (a.negative_ ? -1 : 1);
  const int sign_b = b.is_zero() ? 0 : (b.negative_ ? -1 : 1);
  if (sign_a != sign_b) return sign_a <=> sign_b;
  if (sign_a == 0) return std::weak_ordering::equivalent;
  // Same sign: compare magnitudes at a common scale; whichever leaves 128
  // bits when scaled up is the larger.
  const int s = std::max(a.scale_, b.scale_);
  // One operand already has scale s and is multiplied by 1, so at most one of the two can be none.
  auto am = scaled_u128(a.mantissa(), s - a.scale_);
  auto bm = scaled_u128(b.mantissa(), s - b.scale_);
  std::weak_ordering magnitude = !am   ? std::weak_ordering::greater
                                 : !bm ? std::weak_ordering::less
                                       : (*am <=> *bm);
  // Comparing 0 with the ordering reverses it: -2 has the larger magnitude than -1 and so is less.
  return sign_a > 0 ? magnitude : 0 <=> magnitude;
}

}  // namespace decimal
