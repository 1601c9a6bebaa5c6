#pragma once
// The program and the display outside the event loop: its last words when the
// connection to the display breaks, and a message window that needs no main
// window.

#include <functional>
#include <string_view>

namespace quorbel_ui {

// Runs `last_words` when the connection to the display breaks (the X server
// ended, the session logged out, the X server killed the window), on whichever
// thread found it; then a line goes to standard error and the process ends
// with exit code 3. Once per break; a later call replaces an earlier function.
void on_display_lost(std::function<void()> last_words);

// Shows `text` in a small window titled `title` with one button, and returns
// once the person dismisses it. False when no window could be shown (no
// display). Needs no event loop; any thread.
bool show_error_message(std::string_view title, std::string_view text);

}  // namespace quorbel_ui
