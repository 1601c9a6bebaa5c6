#pragma once
// Freed values of one type kept per thread, to be made new and taken again by the next
// value made there (`ThreadStock`), and the heap optional that draws on it
// (`StockedOptional`): a value made and freed once a frame per node (a label's text)
// costs no allocation, keeps the storage it fills again, and the values of one frame
// lie in memory in the order the last frame freed them.

#include <cstddef>
#include <deque>
#include <type_traits>
#include <utility>

#include "quorbel_compositor/heap_optional.hpp"

namespace quorbel_compositor {

// How a stocked value is made new again when it is taken: by default assigned a
// default value; a type may keep storage it will fill again (its own overload, found
// by argument-dependent lookup). Done on taking, where the value is filled next.
template <class T>
void stock_reset(T& value) {
  value = T{};
}

// Freed values of `T`, per thread, oldest first; at most MAX_VALUES of them.
template <class T>
class ThreadStock {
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

  // The value source of `StockedOptional`.
  template <class... A>
  static T* make(A&&... args) {
    T* p = take();
    if constexpr (sizeof...(A) == 1 && (std::is_same_v<std::remove_cvref_t<A>, T> && ...)) {
      // A value of the type itself is assigned: the stocked value keeps its storage.
      ((*p = std::forward<A>(args)), ...);
    } else if constexpr (sizeof...(A) > 0) {
      *p = T(std::forward<A>(args)...);
    }
    return p;
  }
  static void free(T* value) { give(value); }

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

// A heap optional whose values come from, and go back to, the thread's stock.
template <class T>
using StockedOptional = detail::HeapHolder<T, ThreadStock<T>>;

}  // namespace quorbel_compositor
