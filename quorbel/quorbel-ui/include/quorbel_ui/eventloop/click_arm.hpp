#pragma once
// A click held from its press to its release: one rule for the main window and the
// secondary windows. A press arms it with the click's message; a move further than the
// click tolerance from the press drops it, so that a drag clicks nothing; the release
// sends it, or, for a click deferred until the double-click window has passed, keeps it
// for the runtime's timer, which sends it at its deadline.
//
//   state      event                                   next       the message
//   none       a press on a click that waits           armed      kept
//   armed      a move past the tolerance               none       dropped
//   armed      the release, no deadline or past it     none       sent
//   armed      the release before its deadline         released   kept
//   released   its deadline passes                     none       sent
//   released   a move past the tolerance               none       dropped
//   any        another press arms anew; the main window's focus loss or a double
//              click that excludes single clicks drops it
//
// Positions are the window's pixels. Main thread only.

#include <cmath>
#include <optional>
#include <utility>

#include "quorbel_ui/eventloop/puntero.hpp"

namespace quorbel_ui::eventloop {

template <class Msg>
struct ClickArm {
  Msg msg;
  std::optional<puntero::Instante> deadline;  // a deferred click is not sent before it
  double press_x = 0.0, press_y = 0.0;
  bool released = false;
};

// Drops the armed click when (x, y) lies past the click tolerance from its press.
template <class Msg>
void drop_if_moved_away(std::optional<ClickArm<Msg>>& arm, double x, double y) {
  if (arm && std::hypot(x - arm->press_x, y - arm->press_y) > puntero::CLIC_TOLERANCIA) arm.reset();
}

// The release: the message to send now, if any. A deferred click released before its
// deadline stays armed, released.
template <class Msg>
std::optional<Msg> release_click(std::optional<ClickArm<Msg>>& arm, puntero::Instante now) {
  if (!arm) return std::nullopt;
  if (arm->deadline && now < *arm->deadline) {
    arm->released = true;
    return std::nullopt;
  }
  std::optional<Msg> msg(std::move(arm->msg));
  arm.reset();
  return msg;
}

// When the timer must look again: the deadline of a released deferred click.
template <class Msg>
std::optional<puntero::Instante> click_due_at(const std::optional<ClickArm<Msg>>& arm) {
  if (arm && arm->released && arm->deadline) return arm->deadline;
  return std::nullopt;
}

// The timer: the message of a released deferred click whose deadline has passed.
template <class Msg>
std::optional<Msg> take_due_click(std::optional<ClickArm<Msg>>& arm, puntero::Instante now) {
  const auto due = click_due_at(arm);
  if (!due || now < *due) return std::nullopt;
  std::optional<Msg> msg(std::move(arm->msg));
  arm.reset();
  return msg;
}

}  // namespace quorbel_ui::eventloop
