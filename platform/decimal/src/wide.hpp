#pragma once
// A fixed-width unsigned integer for the intermediate values of decimal
// arithmetic: aligned sums, full products, numerators scaled by powers of ten.
// 384 bits hold the largest of them (a 192-bit product times 10^28, a 59-digit
// text times 10^28); going beyond is a broken invariant.

#include <array>
#include <cstdint>

namespace decimal::detail {

using Uint128 = unsigned __int128;

[[noreturn]] void broken(const char* what);

class Wide {
 public:
  static constexpr int CAPACITY = 12;  // 32-bit limbs

  Wide() = default;
  explicit Wide(Uint128 value);
  static Wide pow10(int exponent);
  static Wide pow2(int exponent);

  bool is_zero() const { return size_ == 0; }
  bool is_odd() const { return size_ > 0 && (limbs_[0] & 1) != 0; }
  int bit_length() const;
  bool fits_u128() const { return size_ <= 4; }
  // The low 128 bits.
  Uint128 low_u128() const;

  void mul_small(std::uint32_t factor);
  void add_small(std::uint32_t addend);
  void mul_pow10(int exponent);
  void shift_left(int bits);
  // Divides in place; returns the remainder.
  std::uint32_t div_small(std::uint32_t divisor);

  friend Wide operator+(const Wide& a, const Wide& b);
  // a - b for a >= b.
  friend Wide operator-(const Wide& a, const Wide& b);
  friend Wide operator*(const Wide& a, const Wide& b);
  friend int compare(const Wide& a, const Wide& b);
  // Quotient and remainder; `divisor` must not be zero.
  static void divmod(const Wide& dividend, const Wide& divisor, Wide& quotient, Wide& remainder);

 private:
  void trim();
  void set_size(int size);

  std::array<std::uint32_t, CAPACITY> limbs_{};
  int size_ = 0;  // limbs in use; the top one is nonzero
};

// The integer square root (floor).
Wide isqrt(const Wide& value);

}  // namespace decimal::detail
