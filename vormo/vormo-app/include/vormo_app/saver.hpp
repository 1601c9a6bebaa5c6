#pragma once
// The thread that writes notes.bin, so the UI thread never waits for the disk.
//
// The UI hands over a snapshot after every change and goes on. The saver waits
// for the changes to settle (QUIET_PERIOD without a new one, but never longer
// than MAX_DELAY after the oldest unsaved change), encodes the latest snapshot
// and replaces the file (temporary sibling, flush, rename, folder flush). While
// it waits or writes, a newer snapshot replaces the waiting one, so a burst of
// changes costs one write, two when a write was already under way. The last
// change of a burst is on disk within QUIET_PERIOD plus two writes.
//
// A write that fails (a full disk, a read-only folder) is tried again with the
// same bytes after RETRY_FIRST, then after twice as long each time, up to
// RETRY_LONGEST, until it works or a newer change replaces it; the exit tries
// it once more.
//
// Tests take the same saver with its writes at once: each snapshot is encoded
// and written inside `save`, and a retry inside `flush`, on the caller's thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "env/env.hpp"
#include "vormo_app/snapshot.hpp"

namespace vormo_app::estado {

inline constexpr std::chrono::milliseconds QUIET_PERIOD{50};
inline constexpr std::chrono::milliseconds MAX_DELAY{1000};
// How long an orderly exit waits for the last save.
inline constexpr std::chrono::seconds EXIT_WAIT{5};
// The waits before the retries of a failed save.
inline constexpr std::chrono::seconds RETRY_FIRST{1};
inline constexpr std::chrono::seconds RETRY_LONGEST{30};

// One finished save attempt: the generation it wrote (generations count
// handed-over snapshots, from 1) and the error's text when it failed.
struct SaveOutcome {
  std::uint64_t generation = 0;
  std::optional<std::string> error;
  bool operator==(const SaveOutcome&) const = default;
};

// Where and when the saver writes.
enum class Timing : std::uint8_t {
  Settled,  // on its own thread, once the changes settle (the program's)
  AtOnce,   // inside save and flush, on the caller's thread
};

class Saver {
 public:
  using WriteFile =
      std::function<std::expected<void, std::string>(const std::filesystem::path&, std::span<const std::uint8_t>)>;
  struct Seams {
    // Replaces the file with the bytes; null: replace_file.
    WriteFile write;
    // Null: the system's monotonic clock, waited on for real. A fake clock is
    // only looked at when the saver is woken (a new snapshot, wake, flush).
    std::shared_ptr<const env::Clock> clock;
    // Told of every finished attempt, on the saver's thread, before flush or
    // wait_for find it finished.
    std::function<void(const SaveOutcome&)> saved;
    Timing timing = Timing::Settled;
  };

  Saver(std::filesystem::path path, Seams seams);
  // finish(), then the thread ends (or is left behind with a hung write).
  ~Saver();
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Drops the waiting snapshot, then hands over the one `take` makes (it runs
  // under the saver's lock, so that tables only the saver still holds are
  // seen as shared). Its generation.
  std::uint64_t save(const std::function<NotebookSnapshot()>& take);
  // Writes what waits without waiting for quiet (a failed save's retry too),
  // and waits until nothing waits or runs but a retry that failed since, at
  // most `timeout`. The last attempt's outcome (none when nothing was ever
  // written); an error when the time ran out.
  std::expected<std::optional<SaveOutcome>, std::string> flush(std::chrono::milliseconds timeout);
  // The exit's save: flush for up to EXIT_WAIT, a failure or a save still
  // running then said on standard error. True when the last change is on disk.
  // Safe from any thread, and more than once.
  bool finish();
  // Waits until the attempt for `generation` (or a later one) has finished,
  // at most `timeout`; its outcome.
  std::optional<SaveOutcome> wait_for(std::uint64_t generation, std::chrono::milliseconds timeout) const;
  // Makes the saver look at its clock again (after a test moved it).
  void wake();
  // Save attempts made so far.
  std::uint64_t attempts() const;

  struct Shared;

 private:
  std::filesystem::path path_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vormo_app::estado
