// The plain and scientific readers, plain display and fixed-place text.

#include <algorithm>

#include "decimal/decimal.hpp"
#include "rounding.hpp"
#include "wide.hpp"

namespace decimal {

using detail::Access;
using detail::SCALE_LIMIT;
using detail::Wide;

namespace {

// Exponents beyond this make any nonzero value overflow or round to zero.
constexpr std::int64_t EXPONENT_CAP = 1'000'000'000'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The digits of a number as written: an integer run, a fraction run and a
// power of ten they are multiplied by.
struct Written {
  std::string_view int_digits;
  std::string_view frac_digits;
  std::int64_t exponent = 0;
  bool negative = false;

  std::size_t size() const { return int_digits.size() + frac_digits.size(); }
  char at(std::size_t i) const {
    return i < int_digits.size() ? int_digits[i] : frac_digits[i - int_digits.size()];
  }
};

// Reads [sign] digits [. digits] with at least one digit; returns the
// position after it, or none.
std::optional<std::size_t> read_plain_part(std::string_view t, Written& w) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    w.negative = t[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  w.int_digits = t.substr(start, i - start);
  if (i < t.size() && t[i] == '.') {
    start = ++i;
    while (i < t.size() && is_digit(t[i])) ++i;
    w.frac_digits = t.substr(start, i - start);
  }
  if (w.size() == 0) return std::nullopt;
  return i;
}

std::optional<std::int64_t> read_exponent(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  if (i == t.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return std::nullopt;
    value = std::min(value * 10 + (t[i] - '0'), EXPONENT_CAP);
  }
  return negative ? -value : value;
}

// value = digits · 10^e, where e counts the fraction digits against the exponent.
std::optional<Decimal> from_written(const Written& w) {
  const std::int64_t e = w.exponent - static_cast<std::int64_t>(w.frac_digits.size());
  const int preferred = static_cast<int>(std::clamp<std::int64_t>(-e, 0, SCALE_LIMIT + 1));
  const std::size_t total = w.size();
  std::size_t first = 0;
  while (first < total && w.at(first) == '0') ++first;
  const std::int64_t significant = static_cast<std::int64_t>(total - first);
  if (significant == 0)
    return Access::make(0, static_cast<std::uint32_t>(std::min(preferred, SCALE_LIMIT)), w.negative);
  // Digits before the point; 30 of them are at least 10^29, beyond 96 bits.
  if (significant + e > 29) return std::nullopt;

  auto accumulate = [&](std::size_t count) {
    Uint128 v = 0;
    for (std::size_t i = first; i < first + count; ++i) v = v * 10 + static_cast<unsigned>(w.at(i) - '0');
    return v;
  };
  if (e >= 0) {
    Uint128 v = accumulate(static_cast<std::size_t>(significant)) * detail::pow10_u128(static_cast<int>(e));
    if (v > detail::MAX_MANTISSA) return std::nullopt;
    return Access::make(v, 0, w.negative);
  }
  if (-e <= SCALE_LIMIT && significant <= 29) {
    Uint128 v = accumulate(static_cast<std::size_t>(significant));
    if (v <= detail::MAX_MANTISSA) return Access::make(v, static_cast<std::uint32_t>(-e), w.negative);
  }

  // Rounding needed: the digits down to the 29th fractional place, and one
  // sticky digit standing for whatever nonzero digits follow them.
  const std::int64_t keep = significant + e + 29;
  if (keep <= 0) return Access::make(0, SCALE_LIMIT, w.negative);
  const std::size_t kept = static_cast<std::size_t>(std::min(keep, significant));
  Wide num;
  for (std::size_t i = first; i < first + kept; ++i) {
    num.mul_small(10);
    num.add_small(static_cast<std::uint32_t>(w.at(i) - '0'));
  }
  std::int64_t num_exponent = e + (significant - static_cast<std::int64_t>(kept));
  if (kept < static_cast<std::size_t>(significant)) {
    bool sticky = false;
    for (std::size_t i = first + kept; i < total && !sticky; ++i) sticky = w.at(i) != '0';
    num.mul_small(10);
    num.add_small(sticky ? 1 : 0);
    --num_exponent;
  }
  auto f = detail::fit(num, Wide::pow10(static_cast<int>(-num_exponent)), preferred, w.negative);
  if (!f) return std::nullopt;
  return f->value;
}

std::string digits_of(Uint128 v) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  // 128-bit division is slow: peel off 19 digits at a time, then work in 64 bits.
  while ((v >> 64) != 0) {
    constexpr std::uint64_t CHUNK = 10'000'000'000'000'000'000u;
    std::uint64_t low = static_cast<std::uint64_t>(v % CHUNK);
    v /= CHUNK;
    for (int i = 0; i < 19; ++i, low /= 10) *--p = static_cast<char>('0' + low % 10);
  }
  auto rest = static_cast<std::uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return std::string(p, end);
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
  Written w;
  auto end = read_plain_part(text, w);
  if (!end || *end != text.size()) return std::nullopt;
  return from_written(w);
}

std::optional<Decimal> Decimal::parse_scientific(std::string_view text) {
  Written w;
  auto end = read_plain_part(text, w);
  if (!end || *end == text.size() || (text[*end] != 'e' && text[*end] != 'E')) return std::nullopt;
  auto exponent = read_exponent(text.substr(*end + 1));
  if (!exponent) return std::nullopt;
  w.exponent = *exponent;
  return from_written(w);
}

std::string to_string(const Decimal& value) {
  std::string digits = digits_of(value.mantissa());
  const std::size_t scale = value.scale();
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  if (value.is_sign_negative()) digits.insert(0, 1, '-');
  return digits;
}

std::string Decimal::to_fixed(std::uint32_t places) const {
  const Decimal rounded = round_dp(places);
  std::string out = to_string(rounded);
  if (rounded.scale() < places) {
    if (rounded.scale() == 0) out.push_back('.');
    out.append(places - rounded.scale(), '0');
  }
  return out;
}

}  // namespace decimal
