#pragma once
// An optional value kept on the heap: a pointer wide in its holder, with the value
// semantics of std::optional (copies copy the value). For large values that few
// holders have, so that a long list of holders stays small.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorbel_compositor {

template <class T>
class HeapOptional {
 public:
  HeapOptional() = default;
  HeapOptional(std::nullopt_t) {}
  HeapOptional(T value) : p_(std::make_unique<T>(std::move(value))) {}
  HeapOptional(const HeapOptional& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  HeapOptional(HeapOptional&&) noexcept = default;
  HeapOptional& operator=(const HeapOptional& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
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
    p_ = std::make_unique<T>(std::forward<A>(args)...);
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
  std::unique_ptr<T> p_;
};

}  // namespace quorbel_compositor
