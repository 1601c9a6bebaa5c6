#include "env/env.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern char** environ;

namespace env {
namespace {

class ProcessSource final : public Source {
 public:
  std::optional<std::string> raw(std::string_view name) const override {
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady() const override { return std::chrono::steady_clock::now(); }
};

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const Source>& source_slot() {
  // Non-owning alias of the static process source.
  static std::shared_ptr<const Source> slot(std::shared_ptr<const Source>{}, &process());
  return slot;
}

}  // namespace

std::vector<std::string> child_environment() {
  return child_environment(environ);
}

std::vector<std::string> child_environment(const char* const* entries) {
  constexpr std::string_view WITHHELD = "VORMO_PASSPHRASE=";
  std::vector<std::string> out;
  for (; entries != nullptr && *entries != nullptr; ++entries) {
    const std::string_view entry(*entries);
    if (!entry.starts_with(WITHHELD)) out.emplace_back(entry);
  }
  return out;
}

// Never destroyed: detached threads (animations, workers) may still ask them at exit.
const Source& process() {
  static const ProcessSource* const source = new ProcessSource;
  return *source;
}

const Clock& system_clock() {
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

FakeEnv& FakeEnv::set(std::string name, std::string value) {
  values_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

FakeEnv& FakeEnv::unset(const std::string& name) {
  values_.erase(name);
  return *this;
}

std::optional<std::string> FakeEnv::raw(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const Source> current() {
  std::lock_guard lock(source_mutex());
  return source_slot();
}

std::optional<std::string> get(const Source& source, std::string_view name) {
  auto value = source.raw(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> get(std::string_view name) {
  return get(*current(), name);
}

ScopedEnv::ScopedEnv(FakeEnv fake) {
  auto next = std::make_shared<const FakeEnv>(std::move(fake));
  std::lock_guard lock(source_mutex());
  previous_ = source_slot();
  source_slot() = std::move(next);
}

ScopedEnv::~ScopedEnv() {
  std::lock_guard lock(source_mutex());
  source_slot() = std::move(previous_);
}

namespace {

// The high bits of the 8 bytes at p: zero when they are all ASCII.
std::uint64_t high_bits(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w & 0x8080808080808080ull;
}

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the sequence at p, whose first byte is not ASCII, when it is well
// formed (no overlong form, no surrogate, nothing past U+10FFFF); else 0.
std::ptrdiff_t sequence_length(const unsigned char* p, std::ptrdiff_t left) {
  const unsigned char c = *p;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !continuation(p[2])) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !continuation(p[2]) || !continuation(p[3])) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi ? 4 : 0;
  }
  return 0;
}

// Sequence by sequence from p, ASCII a word at a time, until `stop` is reached or
// passed; the place reached, or nullptr at an ill-formed sequence.
const unsigned char* validate_until(const unsigned char* p, const unsigned char* stop,
                                    const unsigned char* end) {
  while (p < stop) {
    if (end - p >= 8) {
      const std::uint64_t high = high_bits(p);
      if (high == 0) {
        p += 8;
        continue;
      }
      // Straight to the first byte that is not ASCII (little-endian: the lowest set bit).
      static_assert(std::endian::native == std::endian::little);
      p += std::countr_zero(high) / 8;
    } else if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::ptrdiff_t n = sequence_length(p, end - p);
    if (n == 0) return nullptr;
    p += n;
  }
  return p;
}

}  // namespace

// Blocks of 16 bytes that hold only ASCII and two-byte sequences (Latin, Greek,
// Cyrillic, ...) are checked at once: every lead byte C2..DF is followed by a
// continuation byte and every continuation byte follows one. Any other block,
// and the tail, are checked sequence by sequence.
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
#if defined(__SSE2__)
  unsigned carry = 0;  // the block before ended with a lead byte
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((high | carry) == 0) {
      p += 16;
      continue;
    }
    // As signed bytes: continuations are -128..-65, lead bytes C2..DF are -62..-33.
    const auto cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
    if ((high & ~(cont | lead)) == 0 && cont == (((lead << 1) | carry) & 0xFFFFu)) {
      carry = lead >> 15;
      p += 16;
      continue;
    }
    const unsigned char* stop = p + 16;
    if (carry) --p;  // the lead byte whose sequence crosses into this block
    carry = 0;
    p = validate_until(p, stop, end);
    if (p == nullptr) return false;
  }
  if (carry) --p;
#endif
  return validate_until(p, end, end) != nullptr;
}

}  // namespace env
