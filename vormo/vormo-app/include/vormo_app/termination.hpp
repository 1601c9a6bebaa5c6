#pragma once
// SIGTERM and SIGINT end the program the way closing its window does: the
// event loop stops, the model goes, and the saver's last save is waited for.
// A second signal while that runs ends the program at once.

#include "vormo_app/editing.hpp"

namespace vormo_app {

// Catches both signals from now on and asks the event loop through `handle`
// to end when one comes. Once per process, and only for a handle on an event
// loop.
void exit_on_termination(const estado::Handle& handle);

}  // namespace vormo_app
