/*
 * Holds the out-of-line half of the compact encoding: error texts, the abort for values that
 * cannot be encoded, character output and the longer reads. Reads report trouble through fail()
 * and return zero or nothing, so ok() has to be checked before a result is used. Text, byte
 * strings and characters share one path: count() gives a length in bytes, take() gives those
 * bytes, and the contents are checked last. Writer::character and Reader::character are inverses
 * over the Unicode scalar values.
 */
#include "compact/compact.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "env/env.hpp"

namespace compact {
namespace {

// Deep enough for any record of the system; bounds recursion on hostile input.
constexpr int MAX_DEPTH = 512;

// Surrogates are excluded along with values past 10FFFF, because UTF-8 has no valid form for
// either.
bool is_scalar_value(char32_t c) {
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Needs a scalar value, which the caller checks first; writes no terminator. U+00F1 gives C0 | 3 =
// C3, then 80 | 31 = B1.
int utf8_encode(char32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The 0 for a continuation byte or for F8 and above can never equal the length of 1 to 4 that
// Reader::character compares it with.
int utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string_view to_string(CompactError error) {
  switch (error) {
    case CompactError::EndOfInput:
      return "Hit the end of buffer, expected more data";
    case CompactError::VarintTooLong:
      return "Found a varint that didn't terminate. Is the usize too big for this platform?";
    case CompactError::InvalidBool:
      return "Found a bool that wasn't 0 or 1";
    case CompactError::InvalidChar:
      return "Found an invalid unicode char";
    case CompactError::InvalidUtf8:
      return "Tried to parse invalid utf-8";
    case CompactError::InvalidOptionTag:
      return "Found an Option discriminant that wasn't 0 or 1";
    case CompactError::RecordMismatch:
      return "The bytes are well formed but do not fit the expected record";
    case CompactError::UnknownLength:
      return "The length of a sequence must be known";
    case CompactError::Unsupported:
      return "This operation is not supported by the compact encoding";
  }
  // Reached when the value is none of the enumerators, as after a cast from a raw number.
  return "Unknown compact encoding error";
}

namespace detail {
void refused_to_encode(CompactError error) {
  // The copy into a string supplies the terminator that %s needs and a string_view does not
  // promise.
  std::fprintf(stderr, "compact: a value cannot be encoded: %s\n", std::string(to_string(error)).c_str());
  std::abort();
}
}  // namespace detail

void Writer::character(char32_t c) {
  if (!is_scalar_value(c)) {
    fail(CompactError::InvalidChar);
    return;
  }
  char buf[4];
  int n = utf8_encode(c, buf);
  count(static_cast<std::size_t>(n));
  raw(buf, static_cast<std::size_t>(n));
}

// Checks the bounds at each byte. `last_max` limits the final byte: ten bytes are needed for 64
// bits, nine of them carry 63, so the tenth may be at most 1.
std::uint64_t Reader::varint_slow(int max_len, std::uint8_t last_max) {
  std::uint64_t value = 0;
  for (int k = 0; k < max_len; ++k) {
    if (pos_ >= size_) {
      fail(CompactError::EndOfInput);
      return 0;
    }
    std::uint8_t b = data_[pos_++];
    // Tested before the shift, so bits beyond the target width are refused instead of being lost.
    if (k == max_len - 1 && (b & 0x80 || b > last_max)) {
      fail(CompactError::VarintTooLong);
      return 0;
    }
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
    if ((b & 0x80) == 0) {
      // A zero last byte adds no bits, so a shorter form exists: 80 00 reads as 0, just as 00
      // does. It is noted, not refused.
      if (k > 0 && b == 0) overlong_ = true;
      return value;
    }
  }
  fail(CompactError::VarintTooLong);  // unreachable: the last byte check returns first
  return 0;
}

std::string Reader::text() {
  std::string out;
  text_into(out);
  return out;
}

// `out` holds the text that was read only while ok() is true.
void Reader::text_into(std::string& out) {
  std::uint64_t n = count();
  if (!ok()) return;
  auto bytes = take(static_cast<std::size_t>(n));
  if (!ok()) return;
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!env::is_valid_utf8(view)) {
    fail(CompactError::InvalidUtf8);
    out.clear();
    return;
  }
  out.assign(view);
}

Bytes Reader::byte_string() {
  std::uint64_t n = count();
  if (!ok()) return {};
  auto bytes = take(static_cast<std::size_t>(n));
  if (!ok()) return {};
  return Bytes(bytes.begin(), bytes.end());
}

char32_t Reader::character() {
  std::uint64_t n = count();
  if (!ok()) return 0;
  // Refused before take(), so a length of 5 is an invalid character even when the input is too
  // short for it.
  if (n == 0 || n > 4) {
    fail(CompactError::InvalidChar);
    return 0;
  }
  auto bytes = take(static_cast<std::size_t>(n));
  if (!ok()) return 0;
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Exactly one well-formed character.
  if (!env::is_valid_utf8(view) || utf8_length(bytes[0]) != static_cast<int>(n)) {
    fail(CompactError::InvalidChar);
    return 0;
  }
  // The mask keeps the payload of the lead byte: 1F, 0F or 07 for two, three or four bytes. C3 B1
  // gives 3, then 3 << 6 | 31 = F1. A single byte skips the mask, which would cut 'a' (61) to 21.
  char32_t c = n == 1 ? bytes[0] : bytes[0] & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (bytes[i] & 0x3F);
  return c;
}

// A refused level is taken off again, so depth_ counts just the levels that were entered. With
// depth_ at 512 the next call fails.
bool Reader::enter() {
  if (++depth_ > MAX_DEPTH) {
    --depth_;
    fail(CompactError::RecordMismatch);
    return false;
  }
  return true;
}

}  // namespace compact
