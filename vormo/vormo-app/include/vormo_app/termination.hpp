#pragma once
// Every end the program can see waits for the saver's last save (bounded, see
// Saver::finish). SIGTERM, SIGINT and SIGHUP end it the way closing its window
// does: the event loop stops, the model goes, and its saver finishes. A lost
// display (the X server ending, the session logging out, the window killed by
// the X server) ends the process where the toolkit finds it, once the saver
// has finished. A second SIGINT while that runs ends the program at once; a
// repeated SIGTERM or SIGHUP, as a session's end sends them, is waited out.

#include <memory>

#include "vormo_app/editing.hpp"

namespace vormo_app {

namespace estado {
class Saver;
}

// Catches the signals from now on and asks the event loop through `handle`
// to end when one comes, and finishes `saver` (when it is still there) before
// a lost display ends the process. Once per process, and only for a handle on
// an event loop.
void exit_on_termination(const estado::Handle& handle, std::weak_ptr<estado::Saver> saver);

}  // namespace vormo_app
