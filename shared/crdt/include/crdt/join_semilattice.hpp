#pragma once
// A replica type whose copies merge without coordination: `a.join(b)` is
// commutative, associative and idempotent, and leaves both inputs unchanged.

#include <concepts>

namespace crdt {

template <class T>
concept JoinSemilattice = requires(const T& a, const T& b) {
  { a.join(b) } -> std::same_as<T>;
};

}  // namespace crdt
