#pragma once
// The toolkit's entry point. The program's main does nothing but call `run<App>()`.
//
// Records the milestone "run:entrada", seeds the wheel-direction policy, builds the
// windowing event loop (SDL2 on X11) on the main thread and runs it until the main
// window closes. When the loop cannot be built, or ends with an error, a line goes to
// standard error and the process exits with code 3.

#include <memory>

#include "quorbel_ui/app.hpp"

namespace quorbel_ui {

void run_erased(std::unique_ptr<AnyApp> app);

template <App A>
void run() {
  run_erased(erase_app<A>());
}

}  // namespace quorbel_ui
