#pragma once
// The application's message with its type erased.
//
// The toolkit is generic over one application message type `Msg`, but its bulk
// (the view tree's storage, mounting, painting, hit testing, the runtime and its
// event queue) is compiled once, without knowing `Msg`. Everything in between holds
// an `ErasedMsg`: an immutable `Msg` on the heap behind a reference count, tagged with
// its type.
//
// - Copying an ErasedMsg shares the payload (one atomic increment). Because the
//   payload is immutable and `Msg` must be copyable without side effects, sharing is
//   indistinguishable from cloning the message, which is what the toolkit does every
//   time a node's handler fires.
// - It is safe to move to and read from any thread (atomic count, const payload).
// - Only the typed faces (`View<Msg>`, `Handle<Msg>`, the application adapter) wrap
//   or unwrap: `ErasedMsg::of(msg)` and `std::move(e).take<Msg>()`. `take` moves the
//   value out when this is the only holder and copies it otherwise.
// - Asking for another type than the one stored is a broken invariant: the program
//   stops with "mensaje de otro tipo".

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorbel_compositor {

namespace detail {
// One distinct address per type: a type tag without RTTI.
template <class T>
inline constexpr char type_tag = 0;
[[noreturn]] void wrong_type();
}  // namespace detail

class ErasedMsg {
 public:
  template <std::copy_constructible Msg>
  requires(!std::is_const_v<Msg>) static ErasedMsg of(Msg msg) {
    // Made mutable and only handed out as const: `take` may move from it when alone.
    std::shared_ptr<Msg> payload = std::make_shared<Msg>(std::move(msg));
    return ErasedMsg(std::move(payload), &detail::type_tag<Msg>);
  }

  template <class Msg>
  bool holds() const {
    return type_ == &detail::type_tag<Msg>;
  }

  // The stored message; stops the program when it is not a `Msg`.
  template <class Msg>
  const Msg& get() const {
    if (!holds<Msg>()) detail::wrong_type();
    return *static_cast<const Msg*>(payload_.get());
  }

  // The message by value: moved out when no other ErasedMsg shares it, else copied.
  template <class Msg>
  Msg take() && {
    if (!holds<Msg>()) detail::wrong_type();
    if (payload_.use_count() == 1) {
      // `of` created the payload as a mutable object, and nobody else can see it.
      Msg* sole = const_cast<Msg*>(static_cast<const Msg*>(payload_.get()));
      Msg value = std::move(*sole);
      payload_.reset();
      return value;
    }
    Msg copy = *static_cast<const Msg*>(payload_.get());
    payload_.reset();
    return copy;
  }

  // How many ErasedMsg share this payload (tests and diagnostics).
  long use_count() const { return payload_.use_count(); }

 private:
  ErasedMsg(std::shared_ptr<const void> payload, const void* type)
      : payload_(std::move(payload)), type_(type) {}

  std::shared_ptr<const void> payload_;
  const void* type_;
};

}  // namespace quorbel_compositor
