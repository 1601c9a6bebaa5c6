#pragma once
// The accessibility adapter over AT-SPI, through ATK and its bridge (atk-bridge).
//
// One bridge per process: a thread of its own runs GLib's default main context,
// follows the desktop's accessibility status on the session bus (org.a11y.Status)
// and, once some assistive technology has switched it on, registers the program
// with AT-SPI and serves the window's tree from there. Before that nothing is
// registered and nothing is built. Without a session bus no thread is started.
// The bridge lives in a module opened after the window's first present; a
// technology that is already running then finds the tree as it would before.

#include <memory>

#include "a11y_atk_link.hpp"
#include "env/env.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"

namespace quorbel_ui::eventloop::a11y_atk {

std::unique_ptr<A11yAdapter> attach(A11yHandlers handlers, std::shared_ptr<const WindowOrigin> origin,
                                    const env::Source& env = env::process());

}  // namespace quorbel_ui::eventloop::a11y_atk
