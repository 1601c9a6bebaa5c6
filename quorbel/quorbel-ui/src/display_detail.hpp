#pragma once
// The windowing backend's side of quorbel_ui/display.hpp.

namespace quorbel_ui::eventloop {

// The connection to the display broke: on_display_lost's function, a line on
// standard error, the end of the process with code 3. Never returns.
[[noreturn]] void end_for_lost_display();

}  // namespace quorbel_ui::eventloop
