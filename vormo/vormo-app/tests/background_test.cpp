#include "vormo_app/background.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <thread>

namespace {

namespace estado = vormo_app::estado;
using estado::Policy;
using estado::ThreadScheduling;

}  // namespace

namespace vormo_app::estado {
std::ostream& operator<<(std::ostream& out, const ThreadScheduling& s) {
  return out << "{policy " << static_cast<int>(s.policy) << ", nice " << s.nice << "}";
}
}  // namespace vormo_app::estado

namespace {

// A worker's thread steps below the thread it started from, wherever that
// stands: a notebook started under `nice` keeps its workers below its window.
// Each row starts a thread at `nice` (never below the test's own: lowering a
// nice value needs a privilege the test may lack).
TEST(Background, AWorkersThreadStandsBelowTheOneItStartedFrom) {
  const int own = estado::thread_scheduling().nice;
  struct Row {
    int nice;
    int lowered;
  };
  for (const Row row : {Row{0, 10}, Row{5, 15}, Row{9, 19}, Row{15, 19}, Row{19, 19}}) {
    if (row.nice < own) continue;
    ThreadScheduling started, lowered, inherited;
    std::thread([&] {
      (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), row.nice);
      started = estado::thread_scheduling();
      estado::as_background_work();
      lowered = estado::thread_scheduling();
      std::thread([&] { inherited = estado::thread_scheduling(); }).join();
    }).join();
    EXPECT_EQ(started, (ThreadScheduling{Policy::Normal, row.nice})) << row.nice;
    EXPECT_EQ(lowered, (ThreadScheduling{Policy::Batch, row.lowered})) << row.nice;
    EXPECT_EQ(inherited, lowered) << row.nice;
  }
  EXPECT_EQ(estado::thread_scheduling(), (ThreadScheduling{Policy::Normal, own}));
}

// Twice lowered is lowered twice, up to the bottom: a pool thread reused for
// more background work never climbs back.
TEST(Background, LoweringAgainNeverRaises) {
  const int own = estado::thread_scheduling().nice;
  ThreadScheduling once, twice;
  std::thread([&] {
    estado::as_background_work();
    once = estado::thread_scheduling();
    estado::as_background_work();
    twice = estado::thread_scheduling();
  }).join();
  EXPECT_EQ(once.nice, std::min(own + estado::BACKGROUND_NICE_STEP, 19));
  EXPECT_EQ(twice, (ThreadScheduling{Policy::Batch, std::min(own + 2 * estado::BACKGROUND_NICE_STEP, 19)}));
}

}  // namespace
