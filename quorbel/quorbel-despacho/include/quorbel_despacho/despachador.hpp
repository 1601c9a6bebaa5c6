#pragma once
// The dispatch interface: anything that can post a message into the event loop.
//
// Helpers that only need to post (the motion helpers) take any cloneable
// implementer; the toolkit's `quorbel_ui::Handle<Msg>` is the one in practice.
// Dispatch is static, so this is a concept rather than an abstract class.

#include <concepts>
#include <utility>

namespace quorbel_despacho {

// `despachar` takes one message by value, returns nothing and never reports failure.
template <class D, class Msg>
concept Despachador = std::copy_constructible<D> && requires(const D& d, Msg msg) {
  { d.despachar(std::move(msg)) } -> std::same_as<void>;
};

}  // namespace quorbel_despacho
