#pragma once
// An optional value kept on the heap: a pointer wide in its holder, with the value
// semantics of std::optional (copies copy the value). For large values that few
// holders have, so that a long list of holders stays small.
//
// With `Reuse::Stocked`, a freed value is kept in a per-thread stock, to be taken
// again, oldest first and made new (`stock_reset`), by the next value made there:
// a value made and freed once a frame per node (a label's text) costs no allocation,
// keeps the storage it fills again, and the values of one frame lie in memory in the
// order the last frame freed them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorbel_compositor {

enum class Reuse : std::uint8_t { Fresh, Stocked };

// How a stocked value is made new again when it is taken: by default assigned a
// default value; a type may keep storage it will fill again (its own overload, found
// by argument-dependent lookup). Done on taking, where the value is filled next.
template <class T>
void stock_reset(T& value) {
  value = T{};
}

namespace detail {

// Freed values of one type, kept per thread for reuse, oldest first; at most
// MAX_VALUES of them.
template <class T>
class ValueStock {
 public:
  static constexpr std::size_t MAX_VALUES = 65536;

  // A value made new, from the stock when it has one.
  static T* take() {
    Stock& s = stock();
    if (s.values.empty()) return new T();
    T* v = s.values.front();
    s.values.pop_front();
    stock_reset(*v);
    return v;
  }
  static void give(T* value) {
    // A value freed while the thread's stock is being destroyed, or one too many.
    if (!alive() || stock().values.size() >= MAX_VALUES) {
      delete value;
      return;
    }
    stock().values.push_back(value);
  }
  // Values in the calling thread's stock.
  static std::size_t size() { return alive() ? stock().values.size() : 0; }

 private:
  struct Stock {
    std::deque<T*> values;
    Stock() { alive() = true; }
    ~Stock() {
      alive() = false;
      for (T* v : values) delete v;
    }
  };
  static bool& alive() {
    thread_local bool a = false;
    return a;
  }
  static Stock& stock() {
    thread_local Stock s;
    return s;
  }
};

template <class T, Reuse R>
struct HeapDelete {
  void operator()(T* p) const {
    if constexpr (R == Reuse::Stocked) {
      ValueStock<T>::give(p);
    } else {
      delete p;
    }
  }
};

template <class T, Reuse R, class... A>
std::unique_ptr<T, HeapDelete<T, R>> make_heap(A&&... args) {
  if constexpr (R == Reuse::Stocked) {
    std::unique_ptr<T, HeapDelete<T, R>> p(ValueStock<T>::take());
    if constexpr (sizeof...(A) == 1 && (std::is_same_v<std::remove_cvref_t<A>, T> && ...)) {
      // A value of the type itself is assigned: the stocked value keeps its storage.
      ((*p = std::forward<A>(args)), ...);
    } else if constexpr (sizeof...(A) > 0) {
      *p = T(std::forward<A>(args)...);
    }
    return p;
  } else {
    return std::unique_ptr<T, HeapDelete<T, R>>(new T(std::forward<A>(args)...));
  }
}

}  // namespace detail

template <class T, Reuse R = Reuse::Fresh>
class HeapOptional {
 public:
  HeapOptional() = default;
  HeapOptional(std::nullopt_t) {}
  HeapOptional(T value) : p_(detail::make_heap<T, R>(std::move(value))) {}
  HeapOptional(const HeapOptional& o) : p_(o.p_ ? detail::make_heap<T, R>(*o.p_) : nullptr) {}
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(const HeapOptional& o) {
    if (this != &o) p_ = o.p_ ? detail::make_heap<T, R>(*o.p_) : nullptr;
    return *this;
  }
  HeapOptional& operator=(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  // A held value is assigned to in place: a holder refilled every frame allocates once.
  template <class U = T>
    requires(std::is_constructible_v<T, U> && std::is_assignable_v<T&, U> &&
             !std::is_same_v<std::remove_cvref_t<U>, HeapOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
  HeapOptional& operator=(U&& value) {
    if (p_) {
      *p_ = std::forward<U>(value);
    } else {
      emplace(std::forward<U>(value));
    }
    return *this;
  }
  // From an optional, as assigning one optional to another.
  HeapOptional& operator=(std::optional<T> value) {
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
    p_ = detail::make_heap<T, R>(std::forward<A>(args)...);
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
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  // Compared as optionals are.
  friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
  }
  friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a; }
  template <class U>
    requires(!std::is_same_v<U, HeapOptional> && !std::is_same_v<U, std::nullopt_t>)
  friend bool operator==(const HeapOptional& a, const U& value) {
    return a && *a == value;
  }

 private:
  std::unique_ptr<T, detail::HeapDelete<T, R>> p_;
};

}  // namespace quorbel_compositor
