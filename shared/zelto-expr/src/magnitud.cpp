/*
 * Arithmetic, comparison and text for numbers held either as an exact decimal or as an approximate
 * double. Two exact operands are worked in decimal; in sums, differences, products, quotients and
 * remainders one approximate operand moves the work to doubles. Quotients and roots come back from
 * the decimal possibly rounded, so they are multiplied back in 384-bit integers and kept as exact
 * only if they match, else recomputed as doubles. Negative powers of an exact base rely on the
 * same check through `div`.
 */
#include "zelto_expr/magnitud.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace zelto_expr::magnitud {

using decimal::Decimal;
using error::Desbordamiento;
using error::DivisionPorCero;
using error::FueraDeDominio;

namespace {

// Null means the number is approximate. The pointer looks into `m`, so it must not outlive it.
const Decimal* exact_of(const Magnitud& m) {
  const auto* e = std::get_if<Exacta>(&m.forma());
  return e ? &e->valor : nullptr;
}

std::unexpected<error::ErrorZelto> overflow() {
  return std::unexpected(error::ErrorZelto(Desbordamiento{}));
}
std::unexpected<error::ErrorZelto> division_by_zero() {
  return std::unexpected(error::ErrorZelto(DivisionPorCero{}));
}
std::unexpected<error::ErrorZelto> out_of_domain(const char* operation) {
  return std::unexpected(error::ErrorZelto(FueraDeDominio{operation}));
}

Resultado exact_or_overflow(const std::optional<Decimal>& d) {
  if (!d) return overflow();
  return Magnitud::exacta(*d);
}

// The mantissa's size, its sign and the scale of a normalised decimal.
struct Normal {
  unsigned __int128 mantissa;
  bool negative;
  int scale;
};

// The value is mantissa / 10^scale: 2.50 becomes 25 with scale 1, the same as 2.5, which keeps the
// integers of the checks small.
Normal normal(const Decimal& d) {
  Decimal n = d.normalized();
  return {static_cast<unsigned __int128>(n.mantissa()), n.is_sign_negative(), static_cast<int>(n.scale())};
}

// An unsigned integer of 384 bits, least significant limb first: two 96-bit
// mantissas times 10^56 fit, so the exactness checks below never overflow.
struct Wide {
  // Two 96-bit mantissas take up to 192 bits and 10^56 takes 187, 379 in all, which six limbs of
  // 64 bits hold.
  static constexpr std::size_t LIMBS = 6;
  std::array<std::uint64_t, LIMBS> limbs{};

  static Wide of(unsigned __int128 x) {
    Wide w;
    w.limbs[0] = static_cast<std::uint64_t>(x);
    w.limbs[1] = static_cast<std::uint64_t>(x >> 64);
    return w;
  }
  bool operator==(const Wide&) const = default;
};

// a · b, none when it passes 384 bits.
std::optional<Wide> wide_product(const Wide& a, const Wide& b) {
  // Long multiplication into twice the limbs, so that an overflow shows in the upper half instead
  // of being cut off.
  std::array<std::uint64_t, 2 * Wide::LIMBS> r{};
  for (std::size_t i = 0; i < Wide::LIMBS; ++i) {
    unsigned __int128 carry = 0;
    for (std::size_t j = 0; j < Wide::LIMBS; ++j) {
      // Cannot overflow: (2^64 - 1)^2 plus two terms of at most 2^64 - 1 is at most 2^128 - 1.
      const unsigned __int128 p = static_cast<unsigned __int128>(a.limbs[i]) * b.limbs[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint64_t>(p);
      carry = p >> 64;
    }
    // Earlier rows reached only the limb below this one, so the carry is stored, not added.
    r[i + Wide::LIMBS] = static_cast<std::uint64_t>(carry);
  }
  Wide out;
  for (std::size_t i = 0; i < 2 * Wide::LIMBS; ++i) {
    if (i < Wide::LIMBS) {
      out.limbs[i] = r[i];
    } else if (r[i] != 0) {
      return std::nullopt;
    }
  }
  return out;
}

// x · 10^k, none on overflow.
std::optional<Wide> times_pow10(std::optional<Wide> x, int k) {
  // Once a product overflows, `x` is empty and the loop ends with none.
  for (; x && k > 0; --k) x = wide_product(*x, Wide::of(10));
  return x;
}

// |m(a)|·|m(b)|·10^k and the sign of a·b (false for a zero product).
struct Side {
  std::optional<Wide> size;
  bool negative;
};

Side product_side(const Normal& a, const Normal& b, int k) {
  return {times_pow10(wide_product(Wide::of(a.mantissa), Wide::of(b.mantissa)), k),
          a.mantissa != 0 && b.mantissa != 0 && a.negative != b.negative};
}

// A side that overflowed matches nothing, so a check that cannot be completed answers "not exact".
bool same(const Side& l, const Side& r) {
  return l.size && r.size && *l.size == *r.size && l.negative == r.negative;
}

// m(q)·m(b)·10^s(a) = m(a)·10^(s(q)+s(b)), in integers wide enough that a
// quotient the decimal holds exactly is found exact.
bool quotient_is_exact(const Decimal& q, const Decimal& a, const Decimal& b) {
  // For 1 / 8 = 0.125 both sides are 1000: 125 · 8 on the left, 1 · 10^3 on the right. For 1 / 3
  // the left side is a row of nines and the right a power of ten, so they differ.
  const Normal nq = normal(q), na = normal(a), nb = normal(b);
  const Normal one{1, false, 0};
  return same(product_side(nq, nb, na.scale), product_side(na, one, nq.scale + nb.scale));
}

// m(s)·m(s)·10^s(d) = m(d)·10^(2·s(s)).
bool root_is_exact(const Decimal& root, const Decimal& d) {
  // For the root 1.5 of 2.25 both sides are 22500: 15 · 15 · 10^2 and 225 · 10^2.
  const Normal ns = normal(root), nd = normal(d);
  const Normal one{1, false, 0};
  return same(product_side(ns, ns, nd.scale), product_side(nd, one, 2 * ns.scale));
}

bool is_zero(const Magnitud& m) {
  if (const Decimal* d = exact_of(m)) return d->is_zero();
  return std::get<Aproximada>(m.forma()).valor == 0.0;
}

std::string approximate_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Whole values print without a point, and the bound keeps the cast within 64 bits. A negative
  // zero prints as "0".
  if (std::trunc(x) == x && std::fabs(x) < 1e15) return std::to_string(static_cast<std::int64_t>(x));
  // Fixed notation of the largest double: 309 integer digits, the point and 10 places.
  std::array<char, 400> buf;
  auto end = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, 10).ptr;
  // The first loop below stops at the point, so the zeros of the integer part stay: 1e15 keeps all
  // fifteen.
  std::string text(buf.data(), end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  // At ten places 0.00000000001 is all zeros and trims to "0"; it goes on to be written as
  // 1.0000e-11.
  if (text != "0" && text != "-0") return text;
  // Too small for ten places: mantissa with four places and a bare exponent.
  end = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific, 4).ptr;
  std::string sci(buf.data(), end);
  auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  std::string exponent = sci.substr(e + 1);
  bool negative = exponent.front() == '-';
  exponent.erase(0, exponent.find_first_not_of("+-"));
  // The search finds nothing in an exponent made only of zeros; the minimum then leaves its last
  // digit.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

double Magnitud::a_f64() const {
  if (const Decimal* d = exact_of(*this)) return d->to_f64();
  return std::get<Aproximada>(forma_).valor;
}

// An exact number always has an answer; only a double may have none.
std::optional<Decimal> Magnitud::a_decimal() const {
  if (const Decimal* d = exact_of(*this)) return *d;
  return Decimal::from_f64(std::get<Aproximada>(forma_).valor);
}

// When two exact numbers overflow the decimal the answer is Desbordamiento, not a rounded double.
// `resta` and `mult` keep the same rule.
Resultado Magnitud::suma(const Magnitud& otra) const {
  const Decimal *a = exact_of(*this), *b = exact_of(otra);
  if (a && b) return exact_or_overflow(a->checked_add(*b));
  return aproximada(a_f64() + otra.a_f64());
}

Resultado Magnitud::resta(const Magnitud& sustraendo) const {
  const Decimal *a = exact_of(*this), *b = exact_of(sustraendo);
  if (a && b) return exact_or_overflow(a->checked_sub(*b));
  return aproximada(a_f64() - sustraendo.a_f64());
}

Resultado Magnitud::mult(const Magnitud& otra) const {
  const Decimal *a = exact_of(*this), *b = exact_of(otra);
  if (a && b) return exact_or_overflow(a->checked_mul(*b));
  return aproximada(a_f64() * otra.a_f64());
}

Resultado Magnitud::div(const Magnitud& divisor) const {
  const Decimal *a = exact_of(*this), *b = exact_of(divisor);
  // A not-a-number divisor is not zero.
  if (is_zero(divisor)) return division_by_zero();
  if (!a || !b) return aproximada(a_f64() / divisor.a_f64());
  auto q = a->checked_div(*b);
  if (!q) return overflow();
  // 1 / 8 stays exact as 0.125. 1 / 3 was rounded by the decimal, so it is answered below as
  // approximate, not passed off as exact.
  if (quotient_is_exact(*q, *a, *b)) return exacta(*q);
  return aproximada(a->to_f64() / b->to_f64());
}

// The exponent is widened to 64 bits before its sign is changed, because -2147483648 has no
// opposite in 32 bits.
Resultado Magnitud::pow_entero(std::int32_t exponente) const {
  const Decimal* base = exact_of(*this);
  if (!base) return aproximada(std::pow(a_f64(), static_cast<double>(exponente)));
  if (exponente >= 0) return exact_or_overflow(base->checked_pow(static_cast<std::uint64_t>(exponente)));
  // A negative power is 1 over the positive one, exact only when that kept
  // every digit: 1 over a rounded power would look exact and be wrong.
  const auto positive = static_cast<std::uint64_t>(-static_cast<std::int64_t>(exponente));
  // For 2^-3 the power is 8 and `div` gives the exact 0.125; for 3^-1 `div` finds 1 / 3 inexact
  // and answers a double.
  if (auto p = base->pow_exact(positive)) return exacta(Decimal(1)).div(exacta(*p));
  // Tells a power that was merely rounded, answered as a double below, from one too large for the
  // decimal, which is an error.
  if (!base->checked_pow(positive)) return overflow();
  return aproximada(std::pow(base->to_f64(), static_cast<double>(exponente)));
}

// Goes by value, not by form: an exact 2.0 and an approximate 2.0 both answer 2.
std::optional<std::int32_t> Magnitud::entero_exacto() const {
  if (const Decimal* d = exact_of(*this)) {
    if (!d->fract().is_zero()) return std::nullopt;
    auto v = d->to_i64();
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
  }
  const double x = std::get<Aproximada>(forma_).valor;
  // The first test refuses a not-a-number, which differs from itself. The second refuses
  // infinities and values out of range, whose cast to an integer would be undefined.
  if (std::trunc(x) != x || !(std::fabs(x) < 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(x);
}

// A whole exponent takes the integer route even when it is approximate, so an exact base can keep
// an exact answer. With other exponents a negative base such as (-8)^0.5 gives a not-a-number,
// reported as FueraDeDominio.
Resultado Magnitud::pow(const Magnitud& exponente) const {
  if (auto n = exponente.entero_exacto()) return pow_entero(*n);
  const double r = std::pow(a_f64(), exponente.a_f64());
  if (std::isnan(r)) return out_of_domain("^");
  return aproximada(r);
}

Resultado Magnitud::raiz() const {
  const Decimal* d = exact_of(*this);
  if (!d) {
    const double x = std::get<Aproximada>(forma_).valor;
    if (x < 0) return out_of_domain("sqrt");
    return aproximada(std::sqrt(x));
  }
  if (d->is_sign_negative()) return out_of_domain("sqrt");
  // The root of 2.25 is kept as 1.5. The root of 2 fails the check, and a root the decimal cannot
  // give is no error either: both are computed as doubles.
  if (auto root = d->sqrt(); root && root_is_exact(*root, *d)) return exacta(*root);
  return aproximada(std::sqrt(d->to_f64()));
}

Resultado Magnitud::resto(const Magnitud& divisor) const {
  if (is_zero(divisor)) return division_by_zero();
  const Decimal *a = exact_of(*this), *b = exact_of(divisor);
  if (a && b) return exact_or_overflow(a->checked_rem(*b));
  // The remainder takes the sign of the dividend: -7.5 by 2 gives -1.5.
  return aproximada(std::fmod(a_f64(), divisor.a_f64()));
}

// A mixed pair is compared as doubles, so an exact 0.5 and an approximate 0.5 are equivalent.
// There is no ordering only when a not-a-number takes part.
std::optional<std::weak_ordering> Magnitud::comparar(const Magnitud& otra) const {
  const Decimal *a = exact_of(*this), *b = exact_of(otra);
  if (a && b) return *a <=> *b;
  const std::partial_ordering o = a_f64() <=> otra.a_f64();
  if (o == std::partial_ordering::unordered) return std::nullopt;
  return o < 0   ? std::weak_ordering::less
         : o > 0 ? std::weak_ordering::greater
                 : std::weak_ordering::equivalent;
}

// Stricter than `comparar`: an exact 1 and an approximate 1 are different here, and a not-a-number
// is unequal even to itself.
bool operator==(const Magnitud& a, const Magnitud& b) {
  const Decimal *x = exact_of(a), *y = exact_of(b);
  if (x && y) return *x == *y;
  if (x || y) return false;
  return std::get<Aproximada>(a.forma_).valor == std::get<Aproximada>(b.forma_).valor;
}

std::string to_string(const Magnitud& magnitud) {
  if (const Decimal* d = exact_of(magnitud)) return decimal::to_string(d->normalized());
  return approximate_text(std::get<Aproximada>(magnitud.forma()).valor);
}

// Writes the decimal as stored, without the normalising that `to_string` does, since
// `compact_read` compares the text character by character.
void compact_write(compact::Writer& w, const Exacta& exacta) {
  w.text(decimal::to_string(exacta.valor));
}

void compact_read(compact::Reader& r, Exacta& exacta) {
  const std::string text = r.text();
  if (!r.ok()) return;
  // Only the text the writer makes: a value that would read back rounded is refused.
  auto d = Decimal::parse(text);
  // The parsed value must print as the very same text: "007" is refused, because 7 prints as "7".
  // On failure `exacta` keeps its old value.
  if (!d || decimal::to_string(*d) != text) {
    r.fail(compact::CompactError::RecordMismatch);
    return;
  }
  exacta.valor = *d;
}

}  // namespace zelto_expr::magnitud
