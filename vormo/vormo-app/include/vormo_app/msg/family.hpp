#pragma once
// A family of messages: the ones one part of the notebook handles, named in
// the order Msg takes them (msg.hpp).

namespace vormo_app::modelo::msg {

template <class... Messages>
struct Family {};

}  // namespace vormo_app::modelo::msg
