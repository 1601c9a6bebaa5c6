#include "vormo_app/saver.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "vormo_app/notes_file.hpp"

namespace vormo_app::estado {

// What the owner and the thread share; a thread stuck in a write outlives the owner.
struct Saver::Shared {
  std::filesystem::path path;
  Seams seams;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::optional<NotebookSnapshot> waiting;
  std::uint64_t waiting_generation = 0;
  std::uint64_t handed = 0;  // generations handed over
  std::chrono::steady_clock::time_point first_change{};
  std::chrono::steady_clock::time_point last_change{};
  // The bytes of a failed save, written again at retry_due unless a newer
  // snapshot comes first.
  std::optional<compact::Bytes> retry;
  std::uint64_t retry_generation = 0;
  std::chrono::steady_clock::time_point retry_due{};
  unsigned failures = 0;  // in a row
  bool writing = false;
  bool hurry = false;     // flush: write without waiting for quiet
  bool stopping = false;
  std::optional<SaveOutcome> last;
  std::uint64_t attempts = 0;
  std::thread thread;

  std::chrono::steady_clock::time_point now() const {
    return seams.clock ? seams.clock->steady() : std::chrono::steady_clock::now();
  }
};

namespace {

using SaverShared = Saver::Shared;

void wait_until(SaverShared& shared, std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point due) {
  if (shared.seams.clock) {
    shared.changed.wait(lock);  // a fake clock moves only when the test says so
  } else {
    shared.changed.wait_until(lock, due);
  }
}

std::chrono::steady_clock::duration retry_wait(unsigned failures) {
  auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(RETRY_FIRST);
  for (unsigned i = 1; i < failures && wait < RETRY_LONGEST; ++i) wait *= 2;
  return std::min<std::chrono::steady_clock::duration>(wait, RETRY_LONGEST);
}

// Writes `bytes` with the lock released; a failure keeps them for the retry
// unless a newer snapshot waits by then.
SaveOutcome write_bytes(SaverShared& shared, std::unique_lock<std::mutex>& lock, compact::Bytes bytes,
                        std::uint64_t generation) {
  lock.unlock();
  auto written = shared.seams.write ? shared.seams.write(shared.path, bytes) : replace_file(shared.path, bytes);
  SaveOutcome outcome{generation, std::nullopt};
  if (!written) outcome.error = std::move(written.error());
  lock.lock();
  if (outcome.error && !shared.waiting) {
    shared.retry = std::move(bytes);
    shared.retry_generation = generation;
    shared.retry_due = shared.now() + retry_wait(++shared.failures);
  } else {
    shared.retry.reset();
    if (!outcome.error) shared.failures = 0;
  }
  return outcome;
}

SaveOutcome write_snapshot(SaverShared& shared, std::unique_lock<std::mutex>& lock) {
  auto snapshot = std::move(*shared.waiting);
  shared.waiting.reset();
  shared.retry.reset();  // the newer snapshot holds everything it held
  const auto generation = shared.waiting_generation;
  shared.writing = true;
  lock.unlock();
  auto bytes = encode_snapshot(snapshot);
  lock.lock();
  snapshot = {};  // dropped under the lock, where the UI judges what is shared
  return write_bytes(shared, lock, std::move(bytes), generation);
}

SaveOutcome write_retry(SaverShared& shared, std::unique_lock<std::mutex>& lock) {
  auto bytes = std::move(*shared.retry);
  shared.retry.reset();
  shared.writing = true;
  return write_bytes(shared, lock, std::move(bytes), shared.retry_generation);
}

// What follows every attempt: the seam told, then the attempt counted.
void finish_attempt(SaverShared& shared, std::unique_lock<std::mutex>& lock, const SaveOutcome& outcome) {
  // Told before the attempt counts as finished, so whoever waits for it
  // (flush, wait_for) also finds what the seam was told.
  if (shared.seams.saved) {
    lock.unlock();
    shared.seams.saved(outcome);
    lock.lock();
  }
  shared.writing = false;
  ++shared.attempts;
  shared.last = outcome;
  if (shared.waiting) shared.first_change = shared.now();  // what came meanwhile waits from now
  // A hurried write is done once nothing newer waits; a retry then keeps its own time.
  if (!shared.waiting) shared.hurry = false;
  shared.changed.notify_all();
}

void serve_saves(SaverShared& shared) {
  std::unique_lock lock(shared.mutex);
  for (;;) {
    std::optional<SaveOutcome> outcome;
    if (shared.waiting) {
      const auto due = std::min(shared.last_change + QUIET_PERIOD, shared.first_change + MAX_DELAY);
      if (!shared.hurry && !shared.stopping && shared.now() < due) {
        wait_until(shared, lock, due);
        continue;
      }
      outcome = write_snapshot(shared, lock);
    } else if (shared.retry && (shared.hurry || shared.now() >= shared.retry_due)) {
      outcome = write_retry(shared, lock);
    } else if (shared.stopping) {
      return;
    } else if (shared.retry) {
      wait_until(shared, lock, shared.retry_due);
      continue;
    } else {
      shared.changed.wait(lock);
      continue;
    }
    finish_attempt(shared, lock, *outcome);
  }
}

// Writes what waits and a failed save's retry now, on the caller's thread.
void serve_at_once(SaverShared& shared, std::unique_lock<std::mutex>& lock) {
  shared.hurry = true;
  while (shared.waiting || shared.retry) {
    const auto outcome = shared.waiting ? write_snapshot(shared, lock) : write_retry(shared, lock);
    finish_attempt(shared, lock, outcome);
    if (outcome.error) break;  // its retry waits for the next flush
  }
  shared.hurry = false;
}

}  // namespace

Saver::Saver(std::filesystem::path path, Seams seams) : path_(path), shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  shared_->seams = std::move(seams);
  if (shared_->seams.timing == Timing::Settled)
    shared_->thread = std::thread([shared = shared_] { serve_saves(*shared); });
}

Saver::~Saver() {
  const bool done = finish();
  if (!shared_->thread.joinable()) return;
  bool hung = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    hung = shared_->writing || (!done && shared_->waiting);
  }
  shared_->changed.notify_all();
  if (hung) {
    shared_->thread.detach();
    return;
  }
  shared_->thread.join();
}

bool Saver::finish() {
  auto finished = flush(EXIT_WAIT);
  if (!finished) {
    std::fprintf(stderr, "vormo: %s\n", finished.error().c_str());
    return false;
  }
  if (*finished && (*finished)->error) {
    std::fprintf(stderr, "vormo: %s\n", save_failed_status(*(*finished)->error).c_str());
    return false;
  }
  return true;
}

std::uint64_t Saver::save(const std::function<NotebookSnapshot()>& take) {
  std::uint64_t generation = 0;
  {
    std::unique_lock lock(shared_->mutex);
    const bool was_waiting = shared_->waiting.has_value();
    shared_->waiting.reset();
    shared_->waiting = take();
    generation = shared_->waiting_generation = ++shared_->handed;
    const auto now = shared_->now();
    if (!was_waiting) shared_->first_change = now;
    shared_->last_change = now;
    if (shared_->seams.timing == Timing::AtOnce) {
      serve_at_once(*shared_, lock);
      return generation;
    }
  }
  shared_->changed.notify_all();
  return generation;
}

std::expected<std::optional<SaveOutcome>, std::string> Saver::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->seams.timing == Timing::AtOnce) {
    serve_at_once(*shared_, lock);
    return shared_->last;
  }
  const auto attempts_before = shared_->attempts;
  // A retry that failed once more since the flush began is as far as it goes.
  const auto settled = [&] {
    return !shared_->waiting && !shared_->writing && (!shared_->retry || shared_->attempts > attempts_before);
  };
  if (!settled()) {
    shared_->hurry = true;
    shared_->changed.notify_all();
    if (!shared_->changed.wait_for(lock, timeout, settled)) {
      return std::unexpected("notes.bin no terminó de guardarse en " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                             " s");
    }
  }
  return shared_->last;
}

std::optional<SaveOutcome> Saver::wait_for(std::uint64_t generation, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->changed.wait_for(lock, timeout, [&] { return shared_->last && shared_->last->generation >= generation; }))
    return std::nullopt;
  return shared_->last;
}

void Saver::wake() {
  { std::lock_guard lock(shared_->mutex); }
  shared_->changed.notify_all();
}

std::uint64_t Saver::attempts() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->attempts;
}

}  // namespace vormo_app::estado
