#pragma once
// An optional value kept on the heap: a pointer wide in its holder, with the value
// semantics of std::optional (copies copy the value). For large values that few
// holders have, so that a long list of holders stays small. Reading an empty one is
// a programmer error and stops the program.
//
// The holder takes its values from a source: the heap (`HeapOptional`), or a stock of
// freed values (`StockedOptional`, thread_stock.hpp).

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorbel_compositor {
namespace detail {

// Stops the program: an empty holder was read.
[[noreturn]] void empty_heap_optional();

// Values made with new and deleted.
template <class T>
struct NewValues {
  template <class... A>
  static T* make(A&&... args) {
    return new T(std::forward<A>(args)...);
  }
  static void free(T* value) { delete value; }
};

// The holder; `Values` makes and frees its values (`make(args...)`, `free(value)`).
template <class T, class Values>
class HeapHolder {
 public:
  HeapHolder() = default;
  HeapHolder(std::nullopt_t) {}
  HeapHolder(T value) : p_(Values::make(std::move(value))) {}
  HeapHolder(const HeapHolder& o) : p_(o.p_ ? Values::make(*o.p_) : nullptr) {}
  HeapHolder(HeapHolder&&) noexcept = default;
  HeapHolder& operator=(const HeapHolder& o) {
    if (this != &o) p_.reset(o.p_ ? Values::make(*o.p_) : nullptr);
    return *this;
  }
  HeapHolder& operator=(HeapHolder&&) noexcept = default;
  HeapHolder& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  // A held value is assigned to in place: a holder refilled every frame allocates once.
  template <class U = T>
    requires(std::is_constructible_v<T, U> && std::is_assignable_v<T&, U> &&
             !std::is_same_v<std::remove_cvref_t<U>, HeapHolder> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
  HeapHolder& operator=(U&& value) {
    if (p_) {
      *p_ = std::forward<U>(value);
    } else {
      emplace(std::forward<U>(value));
    }
    return *this;
  }
  // From an optional, as assigning one optional to another.
  HeapHolder& operator=(std::optional<T> value) {
    if (!value) {
      p_.reset();
    } else if (p_) {
      *p_ = std::move(*value);
    } else {
      emplace(std::move(*value));
    }
    return *this;
  }

  template <class... A>
  T& emplace(A&&... args) {
    p_.reset(Values::make(std::forward<A>(args)...));
    return *p_;
  }
  void reset() { p_.reset(); }
  // Gives the value up, leaving this empty.
  std::optional<T> take() {
    if (!p_) return std::nullopt;
    std::optional<T> out(std::move(*p_));
    p_.reset();
    return out;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *held(); }
  const T& operator*() const { return *held(); }
  T* operator->() { return held(); }
  const T* operator->() const { return held(); }

  // Compared as optionals are.
  friend bool operator==(const HeapHolder& a, const HeapHolder& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  friend bool operator==(const HeapHolder& a, std::nullopt_t) { return !a; }
  template <class U>
    requires(!std::is_same_v<U, HeapHolder> && !std::is_same_v<U, std::nullopt_t>)
  friend bool operator==(const HeapHolder& a, const U& value) {
    return a && *a == value;
  }

 private:
  T* held() const {
    if (!p_) [[unlikely]]
      empty_heap_optional();
    return p_.get();
  }
  struct Free {
    void operator()(T* p) const { Values::free(p); }
  };
  std::unique_ptr<T, Free> p_;
};

}  // namespace detail

template <class T>
using HeapOptional = detail::HeapHolder<T, detail::NewValues<T>>;

}  // namespace quorbel_compositor
