#include "vormo_app/termination.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "quorbel_despacho/hilo.hpp"
#include "quorbel_ui/display.hpp"
#include "vormo_app/saver.hpp"

namespace vormo_app {
namespace {

// The handler only writes a byte here; a thread reads it and asks for the exit.
int termination_pipe[2] = {-1, -1};
std::atomic<int> interrupts{0};

void on_termination_signal(int signal) {
  // Pressed twice: no more waiting. A session's end may send SIGTERM and
  // SIGHUP together; they wait for the save.
  if (signal == SIGINT && interrupts.fetch_add(1) > 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  (void)!::write(termination_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void exit_on_termination(const estado::Handle& handle, std::weak_ptr<estado::Saver> saver) {
  // Only an event loop can be asked to end; other handles leave the signals alone.
  if (handle.form() != quorbel_ui::AnyHandle::Form::Proxy) return;
  if (termination_pipe[0] >= 0 || ::pipe2(termination_pipe, O_CLOEXEC) != 0) return;
  quorbel_despacho::lanzar_hilo([handle] {
    char byte = 0;
    while (::read(termination_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    handle.exit();
  });
  quorbel_ui::on_display_lost([saver = std::move(saver)] {
    if (auto held = saver.lock()) held->finish();
  });
  // Caught, not blocked: programs started from here get the default handling back.
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace vormo_app
