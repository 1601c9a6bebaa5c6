#pragma once
// One visitor from several lambdas, for std::visit over the variants that stand for
// enumerations with data.

namespace overloaded {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace overloaded
