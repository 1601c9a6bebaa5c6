#pragma once
// The one accessor for environment variables, and the process clock seam.
//
// A variable that is unset, or whose value is not valid UTF-8, counts as unset.
// Tests install a FakeEnv with ScopedEnv instead of calling setenv.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// A source of raw variable values (bytes, not yet checked for UTF-8).
class Source {
 public:
  virtual ~Source() = default;
  virtual std::optional<std::string> raw(std::string_view name) const = 0;
};

// The real process environment.
const Source& process();

// A map of values for tests; names absent from it are unset.
class FakeEnv final : public Source {
 public:
  FakeEnv() = default;
  FakeEnv(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
  FakeEnv& set(std::string name, std::string value);
  FakeEnv& unset(const std::string& name);
  std::optional<std::string> raw(std::string_view name) const override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// The value of `name` from the current source, or nullopt when unset or not UTF-8.
std::optional<std::string> get(std::string_view name);
// The same, from an explicit source.
std::optional<std::string> get(const Source& source, std::string_view name);

// The source `get(name)` reads: the process, unless a ScopedEnv is alive.
std::shared_ptr<const Source> current();

// Replaces the current source for its lifetime (tests). Scopes nest.
class ScopedEnv {
 public:
  explicit ScopedEnv(FakeEnv fake);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::shared_ptr<const Source> previous_;
};

// The environment for a child process, as "NAME=value" entries: this process's
// real environment (never a FakeEnv's) without VORMO_PASSPHRASE, which no other
// program is given.
std::vector<std::string> child_environment();
// The same filtering of a null-terminated block of entries.
std::vector<std::string> child_environment(const char* const* entries);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Wall and monotonic time, injectable.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall() const = 0;
  virtual std::chrono::steady_clock::time_point steady() const = 0;
};

// The real clocks.
const Clock& system_clock();

// A clock that moves only when told to.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{},
                     std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::time_point{})
      : wall_(wall), steady_(steady) {}
  std::chrono::system_clock::time_point wall() const override { return wall_; }
  std::chrono::steady_clock::time_point steady() const override { return steady_; }
  void advance(std::chrono::nanoseconds d) {
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
  }

 private:
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_;
};

}  // namespace env
