#include "vormo_app/background.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vormo_app::estado {
namespace {

// The nice value of the calling thread; getpriority's -1 is a value too.
int own_nice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return errno == 0 ? nice : 0;
}

}  // namespace

ThreadScheduling thread_scheduling() {
  Policy policy = Policy::Other;
  switch (::sched_getscheduler(0)) {
    case SCHED_OTHER: policy = Policy::Normal; break;
    case SCHED_BATCH: policy = Policy::Batch; break;
    case SCHED_IDLE: policy = Policy::Idle; break;
    default: break;
  }
  return {policy, own_nice()};
}

void as_background_work() {
  // Batch, not idle: an idle thread waits behind every other program's work,
  // so an import on a loaded machine might never end.
  const int nice = own_nice();
  if (::sched_getscheduler(0) == SCHED_OTHER) {
    const sched_param param{};
    (void)::sched_setscheduler(0, SCHED_BATCH, &param);
  }
  const int lowered = std::min(nice + BACKGROUND_NICE_STEP, 19);
  if (lowered > nice) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), lowered);
}

}  // namespace vormo_app::estado
