/*
 * Does unsigned arithmetic on little-endian arrays of 32-bit limbs, with 64-bit temporaries
 * carrying between them. Growing results pass through set_size, which stops the program past the
 * capacity, and results that may shrink end in trim, which drops zero limbs from the top. compare,
 * bit_length and divmod rely on that trimmed form. divmod compares first, gives one-limb divisors
 * to div_small and runs long division for longer ones; isqrt repeats divmod, addition and halving.
 */
#include "wide.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace decimal::detail {

// set_size and divmod carry on as if their check had held, so this must end the program rather
// than return.
void broken(const char* what) {
  std::fprintf(stderr, "decimal: %s\n", what);
  std::abort();
}

Wide::Wide(Uint128 value) {
  for (int i = 0; i < 4; ++i) {
    limbs_[i] = static_cast<std::uint32_t>(value >> (32 * i));
  }
  size_ = 4;
  trim();
}

Wide Wide::pow10(int exponent) {
  Wide w(1);
  w.mul_pow10(exponent);
  return w;
}

Wide Wide::pow2(int exponent) {
  Wide w(1);
  w.shift_left(exponent);
  return w;
}

// Zero ends up with no limbs at all. A zero limb left on top would make compare rank the value by
// a false length.
void Wide::trim() {
  while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
}

// Newly included limbs are not cleared: the caller must write them, or start from a fresh Wide as
// operator* does.
void Wide::set_size(int size) {
  if (size > CAPACITY) broken("intermediate value beyond 384 bits");
  size_ = size;
}

// Relies on a nonzero top limb: 2^32 has the limbs {0, 1}, which gives 32 * 1 + 1 = 33.
int Wide::bit_length() const {
  if (size_ == 0) return 0;
  return 32 * (size_ - 1) + std::bit_width(limbs_[size_ - 1]);
}

// A wider value is cut to its low four limbs without notice; fits_u128 tells whether that loses
// anything.
Uint128 Wide::low_u128() const {
  Uint128 v = 0;
  for (int i = std::min(size_, 4) - 1; i >= 0; --i) v = (v << 32) | limbs_[i];
  return v;
}

void Wide::mul_small(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < size_; ++i) {
    // At most (2^32 - 1)^2 + (2^32 - 1), which still fits 64 bits.
    std::uint64_t t = std::uint64_t{limbs_[i]} * factor + carry;
    limbs_[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    set_size(size_ + 1);
    limbs_[size_ - 1] = static_cast<std::uint32_t>(carry);
  }
  // Matters for a factor of 0, which leaves nothing but zero limbs.
  trim();
}

// On zero there is no limb to visit, so the addend itself becomes the first limb; adding 0 to zero
// leaves it empty.
void Wide::add_small(std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (int i = 0; i < size_ && carry != 0; ++i) {
    std::uint64_t t = std::uint64_t{limbs_[i]} + carry;
    limbs_[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) {
    set_size(size_ + 1);
    limbs_[size_ - 1] = static_cast<std::uint32_t>(carry);
  }
}

// Goes in steps of 10^9, the largest power of ten a 32-bit factor can hold: an exponent of 28
// takes three such steps and one by 10.
void Wide::mul_pow10(int exponent) {
  static constexpr std::uint32_t POW10[10] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
  while (exponent >= 9) {
    mul_small(POW10[9]);
    exponent -= 9;
  }
  if (exponent > 0) mul_small(POW10[exponent]);
}

void Wide::shift_left(int bits) {
  if (size_ == 0 || bits == 0) return;
  int limbs = bits / 32;
  int rest = bits % 32;
  int old = size_;
  set_size(size_ + limbs + (rest != 0 ? 1 : 0));
  // Works from the top down, because a limb is built from limbs at or below its own place, which
  // must not be overwritten yet.
  for (int i = size_ - 1; i >= 0; --i) {
    int src = i - limbs;
    std::uint64_t hi = src >= 0 && src < old ? limbs_[src] : 0;
    std::uint64_t lo = src - 1 >= 0 && src - 1 < old ? limbs_[src - 1] : 0;
    // Shifting 0x80000001 by 4 gives limb 1 = 0x8 (the bits pushed out of lo) and limb 0 = 0x10.
    limbs_[i] = static_cast<std::uint32_t>(((hi << 32 | lo) << rest) >> 32);
  }
  trim();
}

// The running remainder stays below the divisor, so each partial quotient fits one limb. The
// divisor must not be zero; divmod rules that out before calling.
std::uint32_t Wide::div_small(std::uint32_t divisor) {
  std::uint64_t rest = 0;
  for (int i = size_ - 1; i >= 0; --i) {
    std::uint64_t cur = (rest << 32) | limbs_[i];
    limbs_[i] = static_cast<std::uint32_t>(cur / divisor);
    rest = cur % divisor;
  }
  trim();
  return static_cast<std::uint32_t>(rest);
}

Wide operator+(const Wide& a, const Wide& b) {
  Wide r;
  int n = std::max(a.size_, b.size_);
  std::uint64_t carry = 0;
  r.set_size(n);
  for (int i = 0; i < n; ++i) {
    std::uint64_t t =
        std::uint64_t{i < a.size_ ? a.limbs_[i] : 0u} + (i < b.size_ ? b.limbs_[i] : 0u) + carry;
    r.limbs_[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  // No trim is needed: a top limb that wraps to 0 leaves a carry, which becomes the new top limb.
  if (carry != 0) {
    r.set_size(n + 1);
    r.limbs_[n] = static_cast<std::uint32_t>(carry);
  }
  return r;
}

Wide operator-(const Wide& a, const Wide& b) {
  Wide r;
  r.size_ = a.size_;
  std::int64_t borrow = 0;
  for (int i = 0; i < a.size_; ++i) {
    std::int64_t t = std::int64_t{a.limbs_[i]} - (i < b.size_ ? b.limbs_[i] : 0u) - borrow;
    borrow = t < 0 ? 1 : 0;
    // A negative digit borrows 2^32 from the next limb: 3 - 5 = -2 is stored as 4294967294 with a
    // borrow of 1.
    r.limbs_[i] = static_cast<std::uint32_t>(t + (borrow << 32));
  }
  if (borrow != 0) broken("wide subtraction below zero");
  r.trim();
  return r;
}

Wide operator*(const Wide& a, const Wide& b) {
  Wide r;
  if (a.size_ == 0 || b.size_ == 0) return r;
  // The limb counts are added before trimming, so together they must not pass CAPACITY.
  r.set_size(a.size_ + b.size_);
  for (int i = 0; i < a.size_; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < b.size_; ++j) {
      std::uint64_t t = std::uint64_t{a.limbs_[i]} * b.limbs_[j] + r.limbs_[i + j] + carry;
      r.limbs_[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    // Earlier rows stopped one limb lower, so this limb is still 0 and can be assigned instead of
    // added to.
    r.limbs_[i + b.size_] = static_cast<std::uint32_t>(carry);
  }
  r.trim();
  return r;
}

int compare(const Wide& a, const Wide& b) {
  if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
  for (int i = a.size_ - 1; i >= 0; --i) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

// Long division by 32-bit digits (Knuth, TAOCP vol. 2, 4.3.1, algorithm D).
void Wide::divmod(const Wide& dividend, const Wide& divisor, Wide& quotient, Wide& remainder) {
  if (divisor.size_ == 0) broken("wide division by zero");
  // The outputs are cleared before the operands are read, so neither may be the same object as
  // dividend or divisor.
  quotient = Wide();
  remainder = Wide();
  if (compare(dividend, divisor) < 0) {
    remainder = dividend;
    return;
  }
  const int n = divisor.size_;
  const int m = dividend.size_;
  if (n == 1) {
    quotient = dividend;
    remainder = Wide(quotient.div_small(divisor.limbs_[0]));
    return;
  }
  constexpr std::uint64_t BASE = std::uint64_t{1} << 32;
  // Normalise so the divisor's top digit has its high bit set.
  const int s = std::countl_zero(divisor.limbs_[n - 1]);
  std::array<std::uint32_t, CAPACITY> vn{};
  std::array<std::uint32_t, CAPACITY + 1> un{};
  for (int i = n - 1; i > 0; --i) {
    vn[i] = (divisor.limbs_[i] << s) |
            static_cast<std::uint32_t>(std::uint64_t{divisor.limbs_[i - 1]} >> (32 - s));
  }
  vn[0] = divisor.limbs_[0] << s;
  // The extra digit takes the bits shifted out at the top. Widening to 64 bits keeps the shift by
  // 32 defined when s is 0.
  un[m] = static_cast<std::uint32_t>(std::uint64_t{dividend.limbs_[m - 1]} >> (32 - s));
  for (int i = m - 1; i > 0; --i) {
    un[i] = (dividend.limbs_[i] << s) |
            static_cast<std::uint32_t>(std::uint64_t{dividend.limbs_[i - 1]} >> (32 - s));
  }
  un[0] = dividend.limbs_[0] << s;

  quotient.set_size(m - n + 1);
  for (int j = m - n; j >= 0; --j) {
    std::uint64_t top = (std::uint64_t{un[j + n]} << 32) | un[j + n - 1];
    std::uint64_t qhat = top / vn[n - 1];
    std::uint64_t rhat = top % vn[n - 1];
    // The estimate from the top digits may be too large; the next divisor digit brings it down to
    // at most one too many. Once rhat reaches BASE the test can no longer hold, and rhat << 32
    // would overflow.
    while (qhat >= BASE || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= BASE) break;
    }
    // Multiply and subtract.
    std::int64_t borrow = 0;
    for (int i = 0; i < n; ++i) {
      std::uint64_t p = qhat * vn[i];
      std::int64_t t = std::int64_t{un[i + j]} - borrow - static_cast<std::int64_t>(p & 0xFFFFFFFFu);
      un[i + j] = static_cast<std::uint32_t>(t);
      // t >> 32 is negative when the digit went below zero, so subtracting it raises the borrow.
      borrow = static_cast<std::int64_t>(p >> 32) - (t >> 32);
    }
    std::int64_t t = std::int64_t{un[j + n]} - borrow;
    un[j + n] = static_cast<std::uint32_t>(t);
    if (t < 0) {
      // qhat was one too large: add the divisor back.
      --qhat;
      std::uint64_t carry = 0;
      for (int i = 0; i < n; ++i) {
        std::uint64_t sum = std::uint64_t{un[i + j]} + vn[i] + carry;
        un[i + j] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
      }
      // The carry out of this digit is dropped: it cancels the borrow that made t negative.
      un[j + n] = static_cast<std::uint32_t>(un[j + n] + carry);
    }
    quotient.limbs_[j] = static_cast<std::uint32_t>(qhat);
  }
  quotient.trim();

  remainder.set_size(n);
  for (int i = 0; i < n - 1; ++i) {
    // Undoes the normalising shift; the quotient needs no such step, since both operands were
    // scaled alike.
    remainder.limbs_[i] = (un[i] >> s) | static_cast<std::uint32_t>(std::uint64_t{un[i + 1]} << (32 - s));
  }
  remainder.limbs_[n - 1] = un[n - 1] >> s;
  remainder.trim();
}

// For 10 (4 bits) x starts at 2^2 = 4; (4 + 2) / 2 = 3 is smaller, then (3 + 3) / 2 = 3 no longer
// falls, so 3 is returned.
Wide isqrt(const Wide& value) {
  if (value.is_zero()) return value;
  // Newton's iteration from a power of two at or above the root falls
  // monotonically to the floor of the root.
  Wide x = Wide::pow2((value.bit_length() + 1) / 2);
  for (;;) {
    Wide q, r;
    Wide::divmod(value, x, q, r);
    Wide next = x + q;
    next.div_small(2);
    if (compare(next, x) >= 0) return x;
    x = next;
  }
}

}  // namespace decimal::detail
