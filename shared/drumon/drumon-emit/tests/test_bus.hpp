#pragma once
// A private runtime folder, installed as XDG_RUNTIME_DIR, and a bus listener
// on a thread of its own that answers each request frame as told.

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "compact/compact.hpp"
#include "env/env.hpp"
#include "socket_local/unix_stream.hpp"

namespace drumon_test {

// A fresh 0700 folder under /tmp (short enough for a socket address).
class RuntimeDir {
 public:
  RuntimeDir();
  ~RuntimeDir();
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What the listener does with one request body: the raw bytes to send back
// (a whole frame, so tests can send broken ones), or none to stay silent.
using Handler = std::function<std::optional<compact::Bytes>(const compact::Bytes& request)>;

// The frame of an answer record, length first.
compact::Bytes frame_of(const compact::Bytes& body);

class TestBus {
 public:
  // Answer: keep the connection for more requests; AnswerAndHangUp: close it
  // after the first answer; NeverAccept: leave connections queued.
  enum class Mode { Answer, AnswerAndHangUp, NeverAccept };
  explicit TestBus(Handler handler, Mode mode = Mode::Answer);
  ~TestBus();  // stops and joins the listener

  // Connections accepted and request bodies read so far.
  int connections() const { return connections_.load(); }
  std::vector<compact::Bytes> requests() const;
  void stop();

 private:
  void serve();

  RuntimeDir dir_;
  env::ScopedEnv scope_;
  std::optional<socket_local::UnixListener> listener_;
  Handler handler_;
  Mode mode_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<compact::Bytes> requests_;
  std::thread thread_;
};

}  // namespace drumon_test
