#pragma once
// The runtime's side of the accessibility bridge: the main window's last frame
// handed to the bridge, and the bridge's requests (user event 7) carried out.
//
// Main thread only.

#include "quorbel_ui/user_event.hpp"

namespace quorbel_ui {
class Runtime;
}

namespace quorbel_ui::eventloop {
class ActiveLoop;
}

namespace quorbel_ui::eventloop::a11y_rt {

// The render cache's main tree to the bridge, when it is active; nothing without a
// render cache. Called after every full frame.
void push_a11y_tree(Runtime& runtime);

// An initial-tree request pushes the tree (or asks for the frame that will); a
// click sends the node's click message down the message path; a focus request
// moves the focus to the node's `focusable` key, clearing it for a node without
// one. Requests for ids outside the tree, without a render cache, or for other
// actions change nothing.
void handle_a11y_event(Runtime& runtime, ActiveLoop& loop, const A11yEvent& event);

}  // namespace quorbel_ui::eventloop::a11y_rt
