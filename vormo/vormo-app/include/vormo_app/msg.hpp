#pragma once
// Everything that can happen to the notebook, as one message type. Input
// handlers, timers and background threads reach the application only through
// these values. The messages come in families, one header each under msg/,
// which handlers.hpp follows in the same order; Msg is the families one after
// the other, and the index of an alternative is its position in Msg.
//
// Note and cord ids are u64, coordinates and deltas f32.

#include <variant>

#include "vormo_app/msg/canvas.hpp"
#include "vormo_app/msg/capture.hpp"
#include "vormo_app/msg/drawing.hpp"
#include "vormo_app/msg/editor.hpp"
#include "vormo_app/msg/family.hpp"
#include "vormo_app/msg/lists.hpp"
#include "vormo_app/msg/menus.hpp"
#include "vormo_app/msg/saving.hpp"
#include "vormo_app/msg/sharing.hpp"
#include "vormo_app/msg/tab_round.hpp"
#include "vormo_app/msg/workers.hpp"

namespace vormo_app::modelo {

namespace detail {
// One variant of every family's messages, in order.
template <class... Families>
struct Joined;
template <class... Messages>
struct Joined<msg::Family<Messages...>> {
  using type = std::variant<Messages...>;
};
template <class... First, class... Second, class... Rest>
struct Joined<msg::Family<First...>, msg::Family<Second...>, Rest...>
    : Joined<msg::Family<First..., Second...>, Rest...> {};
}  // namespace detail

using Msg = detail::Joined<msg::CaptureMessages,  // 0 to 14
                           msg::DrawingMessages,  // 15 to 25
                           msg::CanvasMessages,   // 26 to 28
                           msg::EditorMessages,   // 29 to 39
                           msg::SharingMessages,  // 40 to 51
                           msg::MenuMessages,     // 52 to 61
                           msg::ListMessages,     // 62
                           msg::SavingMessages,   // 63
                           msg::TabRoundMessages,  // 64
                           msg::WorkerMessages>::type;  // 65 to 69

}  // namespace vormo_app::modelo
