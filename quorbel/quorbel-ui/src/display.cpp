/*
 * Keeps one function to run when the display connection breaks, and shows error boxes through SDL.
 * The function is stored under a mutex, and a later on_display_lost replaces it.
 */
#include "quorbel_ui/display.hpp"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "display_detail.hpp"
#include "quorbel_hal/aviso.hpp"

namespace quorbel_ui {
namespace {

std::mutex last_words_mutex;
std::function<void()>& last_words() {
  static std::function<void()> words;
  return words;
}

}  // namespace

void on_display_lost(std::function<void()> words) {
  std::lock_guard lock(last_words_mutex);
  last_words() = std::move(words);
}

bool show_error_message(std::string_view title, std::string_view text) {
  // SDL needs null-terminated strings, which a string_view does not promise.
  const std::string t(title), m(text);
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), nullptr) == 0;
}

namespace eventloop {

// A second thread that meets the break meanwhile waits here for the first to
// end the process.
void end_for_lost_display() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  std::function<void()> words;
  {
    std::lock_guard lock(last_words_mutex);
    // Copied under the lock and called outside it, so the function may itself call on_display_lost
    // without deadlock.
    words = last_words();
  }
  if (words) words();
  quorbel_hal::aviso::escribir("quorbel-ui · se perdió la conexión con el display: salgo");
  ::_exit(3);
}

}  // namespace eventloop
}  // namespace quorbel_ui
