#pragma once
// A shared, reference-counted, immutable closure.
//
// Handlers and painters of view nodes are stored as SharedFn: copying one (into the
// mounted node list, into a cache kept across frames) costs a reference count, and
// the closure is called through a const reference, so it cannot change its own state.
// One allocation holds the closure; an empty SharedFn is "no handler".

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorbel_compositor {

template <class Sig>
class SharedFn;

template <class R, class... A>
class SharedFn<R(A...)> {
 public:
  SharedFn() = default;

  template <class F>
    requires(!std::same_as<std::decay_t<F>, SharedFn> && std::is_invocable_r_v<R, const std::decay_t<F>&, A...>)
  explicit SharedFn(F&& f) : impl_(std::make_shared<const Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  // Calling an empty SharedFn is a programmer error; test with `operator bool` first.
  R operator()(A... args) const { return impl_->call(std::forward<A>(args)...); }

  explicit operator bool() const { return impl_ != nullptr; }
  // Same closure object (not merely equal behaviour).
  bool same(const SharedFn& other) const { return impl_ == other.impl_; }
  long use_count() const { return impl_.use_count(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(A... args) const = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    R call(A... args) const override { return std::invoke(f, std::forward<A>(args)...); }
    F f;
  };

  std::shared_ptr<const Base> impl_;
};

}  // namespace quorbel_compositor
