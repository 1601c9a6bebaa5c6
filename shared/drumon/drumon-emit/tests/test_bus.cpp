/*
 * Provides the temporary runtime folder and the listener that the tests talk to. The constructor
 * installs the folder in the environment, binds the socket and only then starts the thread, so a
 * client may connect as soon as it returns. serve handles one connection at a time, recording each
 * body before the handler sees it; requests_ is shared under mutex_, while stop_ and connections_
 * are atomic.
 */
#include "test_bus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace std::chrono_literals;

namespace drumon_test {

RuntimeDir::RuntimeDir() {
  std::string tmpl = "/tmp/drumon-test-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

RuntimeDir::~RuntimeDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

compact::Bytes frame_of(const compact::Bytes& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  compact::Bytes f;
  // For a one-byte body the prefix is 01 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) f.push_back(static_cast<std::uint8_t>(n >> shift));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

TestBus::TestBus(Handler handler, Mode mode)
    : scope_(env::FakeEnv{{"XDG_RUNTIME_DIR", dir_.path().string()}}), handler_(std::move(handler)), mode_(mode) {
  auto l = socket_local::UnixListener::bind(dir_.path() / "drumon.sock");
  if (!l) {
    ADD_FAILURE() << l.error().mensaje;
    // No thread was started; stop copes with that through joinable, which also makes a second call
    // harmless.
    return;
  }
  listener_.emplace(std::move(*l));
  thread_ = std::thread([this] { serve(); });
}

TestBus::~TestBus() { stop(); }

void TestBus::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<compact::Bytes> TestBus::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestBus::serve() {
  while (!stop_) {
    if (mode_ == Mode::NeverAccept) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    // The short wait lets the loop look at stop_ again when nobody connects.
    auto peer = listener_->accept(20ms);
    if (!peer) continue;
    ++connections_;
    // Requests on this connection until the client hangs up.
    while (!stop_) {
      peer->set_timeout(2s);
      std::array<std::uint8_t, 4> len{};
      if (!peer->read_exact(len)) break;
      const std::uint32_t n = std::uint32_t{len[0]} | std::uint32_t{len[1]} << 8 | std::uint32_t{len[2]} << 16 |
                              std::uint32_t{len[3]} << 24;
      compact::Bytes body(n);
      if (!peer->read_exact(body)) break;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(body);
      }
      auto answer = handler_(body);
      if (!answer) {
        // Silent: hold the connection open until the test ends.
        while (!stop_) std::this_thread::sleep_for(10ms);
        break;
      }
      if (!peer->write_all(*answer) || mode_ == Mode::AnswerAndHangUp) break;
    }
  }
}

}  // namespace drumon_test
