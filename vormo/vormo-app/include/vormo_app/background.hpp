#pragma once
// How a worker of the window (an import, an export, an embedding, a key
// derivation) shares the CPU with the window's own thread and the X server:
// it asks the scheduler to serve them first.

namespace vormo_app::estado {

// Steps of nice a background thread takes above the thread it started on:
// about a tenth of its share of a busy core.
inline constexpr int BACKGROUND_NICE_STEP = 10;

// The calling thread's scheduling, as the kernel reports it.
enum class Policy { Normal, Batch, Idle, Other };
struct ThreadScheduling {
  Policy policy = Policy::Normal;
  int nice = 0;
  bool operator==(const ThreadScheduling&) const = default;
};
ThreadScheduling thread_scheduling();

// Makes the calling thread background work: the batch policy (it no longer
// preempts a thread that wakes to draw) and BACKGROUND_NICE_STEP more nice,
// at most 19. Relative, so a notebook started under `nice` keeps its workers
// below its window rather than raising them back to nice 10; never raises the
// thread. Threads it starts afterwards inherit both. What the kernel refuses
// is left as it was.
void as_background_work();

}  // namespace vormo_app::estado
