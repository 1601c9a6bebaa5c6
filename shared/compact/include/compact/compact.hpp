#pragma once
// The compact binary encoding: every stored or exchanged record, field by field
// in declaration order, with no names, tags or record lengths.
//
// A record states its shape once and gets both writer and reader from it:
//
//   struct Cuerda {
//     std::uint64_t id;
//     std::string name;
//     std::uint64_t created_at;
//     std::optional<std::uint64_t> woven;
//     COMPACT_FIELDS(id, name, created_at, woven)
//   };
//
// The C++ type of a field selects its bytes:
//   bool, uint8_t, int8_t      one raw byte
//   uint16_t/uint32_t/uint64_t LEB128 varint of at most 3/5/10 bytes (size_t counts are uint64_t)
//   int16_t/int32_t/int64_t    zigzag, then the varint of the same width
//   float, double              IEEE 754, little-endian
//   char32_t                   the character's UTF-8 form as a text of 1 to 4 bytes (scalar values only)
//   std::string                byte length, then the UTF-8 bytes
//   std::vector<T>, std::set   count, then the items (std::vector<uint8_t> is a byte string)
//   std::map<K, V>             count, then key/value pairs in key order
//   std::optional<T>           0, or 1 then the value
//   std::array<T, N>, pair, tuple  the elements back to back, no count
//   std::variant<...>          the alternative's index as uint32_t, then its content
//   enum types                 the value as uint32_t (declare COMPACT_ENUM(Type, count) beside it)
//   empty structs, monostate   nothing
//   std::unique_ptr<T>         the pointee (never null)
//   a type with `static constexpr bool compact_uuid = true` and `std::array<uint8_t,16> bytes`:
//                              0x10, then the 16 bytes
// Odd records write their own bytes with free functions found by argument-dependent lookup:
//   void compact_write(compact::Writer&, const T&);
//   void compact_read(compact::Reader&, T&);
//
// Sections: the field types' traits and the varint limits; Writer; Reader; writing a
// value of each kind; reading one; the entry points (encoding, checking, decoding).

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "compact/error.hpp"

#define COMPACT_FIELDS(...)                                           \
  auto compact_fields() { return std::tie(__VA_ARGS__); }             \
  auto compact_fields() const { return std::tie(__VA_ARGS__); }

// Declares how many values an enumeration has, so readers refuse larger indices.
#define COMPACT_ENUM(Type, count) \
  [[maybe_unused]] constexpr std::uint32_t compact_variant_count(Type) { return (count); }

namespace compact {

using Bytes = std::vector<std::uint8_t>;

class Writer;
class Reader;

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T>
struct IsUniquePtr : std::false_type {};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
concept HasCustomWrite = requires(Writer& w, const T& v) { compact_write(w, v); };
template <class T>
concept HasCustomRead = requires(Reader& r, T& v) { compact_read(r, v); };
template <class T>
concept HasFields = requires(T& v) { v.compact_fields(); };
template <class T>
concept IsUuid = requires {
  requires T::compact_uuid;
  requires std::is_same_v<decltype(T::bytes), std::array<std::uint8_t, 16>>;
};
template <class T>
concept HasEnumCount = std::is_enum_v<T> && requires(T v) {
  { compact_variant_count(v) } -> std::convertible_to<std::uint32_t>;
};

template <class T>
inline constexpr bool kVarintUnsigned =
    std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> && sizeof(T) >= 2 &&
    !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;
template <class T>
inline constexpr bool kVarintSigned =
    std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) >= 2 && !std::is_same_v<T, wchar_t>;
template <class T>
inline constexpr bool kRawByte = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int8_t>;

// Max varint bytes and the largest value the last permitted byte may hold.
template <std::size_t Bytes>
struct VarintLimit;
template <>
struct VarintLimit<2> {
  static constexpr int max_len = 3;
  static constexpr std::uint8_t last_max = 0x03;
};
template <>
struct VarintLimit<4> {
  static constexpr int max_len = 5;
  static constexpr std::uint8_t last_max = 0x0F;
};
template <>
struct VarintLimit<8> {
  static constexpr int max_len = 10;
  static constexpr std::uint8_t last_max = 0x01;
};

}  // namespace detail

// Appends values to a growable byte buffer.
//
// Small pieces gather in a little buffer of the writer's own and reach the output
// in one copy, so that a record of many short fields is not appended byte by
// byte. Whenever no `write` is under way (after each top-level call) the output
// holds everything written.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(&out) {}
  // Writes nothing: compares what would be written with `expected`, as
  // `encodes_as` asks.
  struct Comparing {
    std::span<const std::uint8_t> expected;
  };
  explicit Writer(Comparing comparing) : out_(nullptr), expected_(comparing.expected) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { flush(); }

  Bytes& out() {
    flush();
    return *out_;
  }
  // In a comparing writer: whether everything written so far matches the
  // start of the expected bytes, and whether it has covered all of them.
  bool matches() {
    flush();
    return !mismatch_;
  }
  bool matches_whole() { return matches() && compared_ == expected_.size(); }

  void byte(std::uint8_t b) {
    put(b);
    settle();
  }
  void raw(const void* data, std::size_t n) {
    put_raw(data, n);
    settle();
  }
  void varint(std::uint64_t v) {
    put_varint(v);
    settle();
  }
  void count(std::size_t n) { varint(n); }
  void text(std::string_view s) {
    put_varint(s.size());
    put_raw(s.data(), s.size());
    settle();
  }
  void byte_string(std::span<const std::uint8_t> b) {
    put_varint(b.size());
    put_raw(b.data(), b.size());
    settle();
  }
  // A Unicode scalar value; anything else (a surrogate, a value past
  // U+10FFFF) is refused with InvalidChar and writes nothing.
  void character(char32_t c);

  template <class T>
  void write(const T& value);

  // The first failure sticks, as with the reader.
  bool ok() const { return !error_; }
  std::optional<CompactError> error() const { return error_; }
  void fail(CompactError e) {
    if (!error_) error_ = e;
  }

 private:
  static constexpr std::size_t BUFFER = 256;
  // Runs longer than this skip the buffer.
  static constexpr std::size_t DIRECT = 64;

  void put(std::uint8_t b) {
    if (used_ == BUFFER) flush();
    buffer_[used_++] = b;
  }
  void put_varint(std::uint64_t v) {
    if (BUFFER - used_ < 10) flush();
    std::size_t n = used_;
    while (v >= 0x80) {
      buffer_[n++] = static_cast<std::uint8_t>(v) | 0x80;
      v >>= 7;
    }
    buffer_[n++] = static_cast<std::uint8_t>(v);
    used_ = n;
  }
  void put_raw(const void* data, std::size_t n) {
    if (n == 0) return;
    if (n > DIRECT) {
      flush();
      emit(static_cast<const std::uint8_t*>(data), n);
      return;
    }
    if (BUFFER - used_ < n) flush();
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
  }
  void flush() {
    if (used_ == 0) return;
    emit(buffer_, used_);
    used_ = 0;
  }
  void emit(const std::uint8_t* p, std::size_t n) {
    if (out_) {
      out_->insert(out_->end(), p, p + n);
      return;
    }
    if (mismatch_ || expected_.size() - compared_ < n || std::memcmp(expected_.data() + compared_, p, n) != 0) {
      mismatch_ = true;
      return;
    }
    compared_ += n;
  }
  // Outside a `write`, a call leaves nothing behind in the buffer.
  void settle() {
    if (depth_ == 0) flush();
  }

  Bytes* out_;  // none while comparing
  std::span<const std::uint8_t> expected_;
  std::size_t compared_ = 0;
  bool mismatch_ = false;
  std::optional<CompactError> error_;
  int depth_ = 0;
  std::size_t used_ = 0;
  std::uint8_t buffer_[BUFFER];
};

// Reads values from the front of a byte slice. The first failure sticks: later
// reads do nothing and the caller sees that first error.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : data_(in.data()), size_(in.size()) {}

  bool ok() const { return !error_; }
  std::optional<CompactError> error() const { return error_; }
  void fail(CompactError e) {
    if (!error_) error_ = e;
    pos_ = size_;  // nothing more is read
  }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  // Whether every varint read so far was in its shortest form, so that
  // encoding what was read gives back the bytes read.
  bool all_shortest() const { return !overlong_; }

  std::uint8_t byte() {
    if (pos_ >= size_) {
      fail(CompactError::EndOfInput);
      return 0;
    }
    return data_[pos_++];
  }
  // The next n bytes, or an empty span and EndOfInput.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (n > remaining()) {
      fail(CompactError::EndOfInput);
      return {};
    }
    std::span<const std::uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  bool take_into(void* dst, std::size_t n) {
    auto s = take(n);
    if (!ok()) return false;
    if (n != 0) std::memcpy(dst, s.data(), n);
    return true;
  }

  std::uint16_t varint16() { return static_cast<std::uint16_t>(varint_limited<2>()); }
  std::uint32_t varint32() { return static_cast<std::uint32_t>(varint_limited<4>()); }
  std::uint64_t varint64() { return varint_limited<8>(); }
  std::uint64_t count() { return varint64(); }
  std::string text();
  // The same into `out`, reusing its storage: the bytes are copied once, straight
  // from the input, after one validation.
  void text_into(std::string& out);
  Bytes byte_string();
  char32_t character();

  template <class T>
  void read(T& out);
  template <class T>
  T read() {
    T value{};
    read(value);
    return value;
  }

  // Recursion guard for nested containers and records.
  bool enter();
  void leave() { --depth_; }

 private:
  template <std::size_t W>
  [[gnu::always_inline]] std::uint64_t varint_limited() {
    constexpr int max_len = detail::VarintLimit<W>::max_len;
    // Fast path: one byte.
    if (pos_ < size_ && data_[pos_] < 0x80) return data_[pos_++];
    // A terminated varint shorter than the longest form, with no bounds check per byte.
    if (size_ - pos_ >= static_cast<std::size_t>(max_len)) {
      const std::uint8_t* p = data_ + pos_;
      std::uint64_t value = 0;
      for (int k = 0; k < max_len - 1; ++k) {
        value |= static_cast<std::uint64_t>(p[k] & 0x7F) << (7 * k);
        if ((p[k] & 0x80) == 0) {
          // A last byte of zero after others adds nothing: a longer form than needed.
          overlong_ = overlong_ || (k > 0 && p[k] == 0);
          pos_ += static_cast<std::size_t>(k) + 1;
          return value;
        }
      }
    }
    return varint_slow(max_len, detail::VarintLimit<W>::last_max);
  }
  // What the inline path leaves: a varint near the end of the input, or one of the longest form.
  std::uint64_t varint_slow(int max_len, std::uint8_t last_max);

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool overlong_ = false;
  std::optional<CompactError> error_;
};

// ---- writing ----

namespace detail {
template <class T>
void write_value(Writer& w, const T& v);

template <class V, std::size_t... I>
void write_variant(Writer& w, const V& v, std::index_sequence<I...>) {
  w.varint(static_cast<std::uint32_t>(v.index()));
  ((v.index() == I ? write_value(w, std::get<I>(v)) : void()), ...);
}

template <class T>
void write_value(Writer& w, const T& v) {
  if constexpr (HasCustomWrite<T>) {
    compact_write(w, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.byte(v ? 1 : 0);
  } else if constexpr (kRawByte<T>) {
    w.byte(static_cast<std::uint8_t>(v));
  } else if constexpr (std::is_same_v<T, char32_t>) {
    w.character(v);
  } else if constexpr (kVarintUnsigned<T>) {
    w.varint(v);
  } else if constexpr (kVarintSigned<T>) {
    using U = std::make_unsigned_t<T>;
    constexpr int bits = sizeof(T) * 8;
    U zz = static_cast<U>(static_cast<U>(v) << 1) ^ static_cast<U>(v >> (bits - 1));
    w.varint(zz);
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    static_assert(std::endian::native == std::endian::little);
    w.raw(&v, sizeof(T));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.text(v);
  } else if constexpr (HasEnumCount<T>) {
    w.varint(static_cast<std::uint32_t>(v));
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    w.byte_string(v);
  } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
    w.count(v.size());
    for (const auto& item : v) write_value(w, item);
  } else if constexpr (IsMap<T>::value) {
    w.count(v.size());
    for (const auto& [key, value] : v) {
      write_value(w, key);
      write_value(w, value);
    }
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      w.byte(1);
      write_value(w, *v);
    } else {
      w.byte(0);
    }
  } else if constexpr (IsArray<T>::value) {
    if constexpr (kRawByte<typename T::value_type>) {
      w.raw(v.data(), v.size());
    } else {
      for (const auto& item : v) write_value(w, item);
    }
  } else if constexpr (IsUuid<T>) {
    w.byte(16);
    w.raw(v.bytes.data(), 16);
  } else if constexpr (IsVariant<T>::value) {
    write_variant(w, v, std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (IsUniquePtr<T>::value) {
    write_value(w, *v);
  } else if constexpr (HasFields<T>) {
    std::apply([&](const auto&... f) { (write_value(w, f), ...); }, v.compact_fields());
  } else if constexpr (IsTuple<T>::value) {
    std::apply([&](const auto&... f) { (write_value(w, f), ...); }, v);
  } else if constexpr (std::is_empty_v<T>) {
    // unit records carry nothing
  } else {
    static_assert(sizeof(T) == 0, "type has no compact encoding: add COMPACT_FIELDS or compact_write");
  }
}
}  // namespace detail

template <class T>
void Writer::write(const T& value) {
  ++depth_;
  detail::write_value(*this, value);
  --depth_;
  settle();
}

// ---- reading ----

namespace detail {
template <class T>
void read_value(Reader& r, T& out);

// A count of items that take no bytes at all cannot be checked against the
// input; more of them than this is taken for corrupt input.
inline constexpr std::uint64_t MAX_EMPTY_ITEMS = std::uint64_t{1} << 24;

// Reads the `n` items of a list, set or map one by one, so a count larger than
// the input can hold fails with the error of the first item that cannot be
// read, as an item-by-item reader would.
template <class ReadOne>
void read_items(Reader& r, std::uint64_t n, ReadOne&& read_one) {
  for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
    const std::size_t before = r.position();
    read_one();
    if (i == 0 && r.ok() && r.position() == before && n > MAX_EMPTY_ITEMS) r.fail(CompactError::EndOfInput);
  }
}

template <class V, std::size_t I>
void emplace_alternative(Reader& r, V& out) {
  using Alt = std::variant_alternative_t<I, V>;
  Alt alt{};
  read_value(r, alt);
  out.template emplace<I>(std::move(alt));
}

template <class V, std::size_t... I>
void read_variant(Reader& r, V& out, std::index_sequence<I...>) {
  std::uint32_t index = r.varint32();
  if (!r.ok()) return;
  if (index >= sizeof...(I)) {
    r.fail(CompactError::RecordMismatch);
    return;
  }
  using Fn = void (*)(Reader&, V&);
  static constexpr Fn table[] = {&emplace_alternative<V, I>...};
  table[index](r, out);
}

template <class T>
void read_value(Reader& r, T& out) {
  if (!r.ok()) return;
  if constexpr (HasCustomRead<T>) {
    compact_read(r, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    std::uint8_t b = r.byte();
    if (b > 1) r.fail(CompactError::InvalidBool);
    out = b == 1;
  } else if constexpr (kRawByte<T>) {
    out = static_cast<T>(r.byte());
  } else if constexpr (std::is_same_v<T, char32_t>) {
    out = r.character();
  } else if constexpr (kVarintUnsigned<T>) {
    if constexpr (sizeof(T) == 2) out = r.varint16();
    else if constexpr (sizeof(T) == 4) out = r.varint32();
    else out = static_cast<T>(r.varint64());
  } else if constexpr (kVarintSigned<T>) {
    using U = std::make_unsigned_t<T>;
    U u;
    read_value(r, u);
    out = static_cast<T>((u >> 1) ^ (U{0} - (u & 1)));
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    r.take_into(&out, sizeof(T));
  } else if constexpr (std::is_same_v<T, std::string>) {
    r.text_into(out);
  } else if constexpr (HasEnumCount<T>) {
    std::uint32_t index = r.varint32();
    if (r.ok() && index >= compact_variant_count(T{})) r.fail(CompactError::RecordMismatch);
    out = static_cast<T>(index);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    out = r.byte_string();
  } else if constexpr (IsVector<T>::value) {
    using Item = typename T::value_type;
    if (!r.enter()) return;
    const std::uint64_t n = r.count();
    out.clear();
    // Room only for a count the input could hold, and at most 1 MiB of it.
    if (r.ok() && r.remaining() >= n) {
      constexpr std::size_t cap = (std::size_t{1} << 20) / (sizeof(Item) ? sizeof(Item) : 1);
      out.reserve(static_cast<std::size_t>(n < cap ? n : cap));
    }
    // Each item is read where it will stay; one that fails to read is dropped.
    read_items(r, n, [&] {
      read_value(r, out.emplace_back());
      if (!r.ok()) out.pop_back();
    });
    r.leave();
  } else if constexpr (IsSet<T>::value) {
    using Item = typename T::value_type;
    if (!r.enter()) return;
    const std::uint64_t n = r.count();
    out.clear();
    read_items(r, n, [&] {
      Item item{};
      read_value(r, item);
      if (r.ok()) out.insert(std::move(item));
    });
    r.leave();
  } else if constexpr (IsMap<T>::value) {
    using K = typename T::key_type;
    using V = typename T::mapped_type;
    if (!r.enter()) return;
    const std::uint64_t n = r.count();
    out.clear();
    read_items(r, n, [&] {
      K key{};
      read_value(r, key);
      if (!r.ok()) return;
      // Keys come in ascending order: the value is read straight into its node
      // at the end. Otherwise (a repeated key keeps the later value) it is read
      // aside and put in its place.
      if (out.empty() || out.key_comp()(std::prev(out.end())->first, key)) {
        auto at = out.emplace_hint(out.end(), std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                   std::forward_as_tuple());
        read_value(r, at->second);
        if (!r.ok()) out.erase(at);
        return;
      }
      V value{};
      read_value(r, value);
      if (r.ok()) out.insert_or_assign(std::move(key), std::move(value));
    });

    r.leave();
  } else if constexpr (IsOptional<T>::value) {
    std::uint8_t tag = r.byte();
    if (!r.ok()) return;
    if (tag == 0) {
      out.reset();
    } else if (tag == 1) {
      if (!r.enter()) return;
      read_value(r, out.emplace());
      if (!r.ok()) out.reset();
      r.leave();
    } else {
      r.fail(CompactError::InvalidOptionTag);
    }
  } else if constexpr (IsArray<T>::value) {
    if constexpr (kRawByte<typename T::value_type>) {
      r.take_into(out.data(), out.size());
    } else {
      for (auto& item : out) read_value(r, item);
    }
  } else if constexpr (IsUuid<T>) {
    std::uint64_t n = r.count();
    if (!r.ok()) return;
    if (n != 16) {
      r.fail(CompactError::RecordMismatch);
      return;
    }
    r.take_into(out.bytes.data(), 16);
  } else if constexpr (IsVariant<T>::value) {
    if (!r.enter()) return;
    read_variant(r, out, std::make_index_sequence<std::variant_size_v<T>>{});
    r.leave();
  } else if constexpr (IsUniquePtr<T>::value) {
    if (!r.enter()) return;
    auto value = std::make_unique<typename T::element_type>();
    read_value(r, *value);
    out = std::move(value);
    r.leave();
  } else if constexpr (HasFields<T>) {
    if (!r.enter()) return;
    std::apply([&](auto&... f) { (read_value(r, f), ...); }, out.compact_fields());
    r.leave();
  } else if constexpr (IsTuple<T>::value) {
    std::apply([&](auto&... f) { (read_value(r, f), ...); }, out);
  } else if constexpr (std::is_empty_v<T>) {
    // unit records carry nothing
  } else {
    static_assert(sizeof(T) == 0, "type has no compact encoding: add COMPACT_FIELDS or compact_read");
  }
}
}  // namespace detail

template <class T>
void Reader::read(T& out) {
  detail::read_value(*this, out);
}

// ---- entry points ----

namespace detail {
[[noreturn]] void refused_to_encode(CompactError error);
}  // namespace detail

// The encoding of `value`, or the writer's refusal (a character that is not a
// Unicode scalar value).
template <class T>
std::expected<Bytes, CompactError> try_encode_compact(const T& value) {
  Bytes out;
  Writer w(out);
  w.write(value);
  if (auto e = w.error()) return std::unexpected(*e);
  return out;
}

// Appends the encoding of `value` to `out`. For records that hold only valid
// characters (every record of the system): a refusal is a programmer error
// and stops the program.
template <class T>
void encode_compact_into(Bytes& out, const T& value) {
  Writer w(out);
  w.write(value);
  if (auto e = w.error()) detail::refused_to_encode(*e);
}

// The encoding of `value`; a refusal stops the program, as above.
template <class T>
Bytes encode_compact(const T& value) {
  Bytes out;
  encode_compact_into(out, value);
  return out;
}

// Whether `value` encodes to exactly `bytes`, found without building the
// encoding: a record decoded from bytes whose varints were all in their
// shortest form, and not changed since, encodes back to them.
template <class T>
bool encodes_as(const T& value, std::span<const std::uint8_t> bytes) {
  Writer w(Writer::Comparing{bytes});
  w.write(value);
  return w.ok() && w.matches_whole();
}

template <class T>
struct Decoded {
  T value;
  std::size_t consumed;
};

// Reads one T from the front of `bytes`; also says how many bytes it took.
template <class T>
std::expected<Decoded<T>, CompactError> decode_compact_prefix(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  T value{};
  r.read(value);
  if (auto e = r.error()) return std::unexpected(*e);
  return Decoded<T>{std::move(value), r.position()};
}

// Reads one T from the front of `bytes`; bytes after it are ignored.
// Reads into a local rather than through decode_compact_prefix: moving a
// variant out of the intermediate makes g++ 12 warn (maybe-uninitialized) at -O2.
template <class T>
std::expected<T, CompactError> decode_compact(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  T value{};
  r.read(value);
  if (auto e = r.error()) return std::unexpected(*e);
  return value;
}

}  // namespace compact
