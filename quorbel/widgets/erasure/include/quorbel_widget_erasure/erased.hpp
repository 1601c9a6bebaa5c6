#pragma once
// How the widgets stay generic over the application's message type while their bodies
// are compiled once: a typed description is turned into its erased form at the call
// (messages become `ErasedMsg`, closures closures returning one), the untyped builder
// makes the `ViewNode`, and `View<Msg>` wraps it again. The erased form passes through.

#include <concepts>
#include <utility>

#include "quorbel_compositor/erased_msg.hpp"
#include "quorbel_compositor/shared_fn.hpp"
#include "quorbel_compositor/view.hpp"

namespace quorbel_widget_erasure {

using quorbel_compositor::ErasedMsg;

// The builder the untyped bodies use for everything but messages: its message builders
// take a type no message has, so an erased message cannot be wrapped a second time by
// mistake. Messages go straight into the node's slots.
struct NoMessage {};
using UntypedView = quorbel_compositor::View<NoMessage>;

template <class Msg>
ErasedMsg erased_msg(Msg msg) {
  if constexpr (std::same_as<Msg, ErasedMsg>) {
    return msg;
  } else {
    return ErasedMsg::of<Msg>(std::move(msg));
  }
}

// An empty closure stays empty.
template <class Msg, class... A>
quorbel_compositor::SharedFn<ErasedMsg(A...)> erased_fn(quorbel_compositor::SharedFn<Msg(A...)> f) {
  if constexpr (std::same_as<Msg, ErasedMsg>) {
    return f;
  } else {
    if (!f) return {};
    return quorbel_compositor::SharedFn<ErasedMsg(A...)>(
        [f = std::move(f)](A... a) { return ErasedMsg::of<Msg>(f(std::move(a)...)); });
  }
}

}  // namespace quorbel_widget_erasure
