#pragma once
// A scripted daemon on a thread: each connection it accepts runs the next
// script; connections beyond the scripts are counted and closed at once.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "compact/compact.hpp"
#include "hoska_sorel_daemon/listener.hpp"

namespace sorel_test {

using hoska_sorel_daemon::transport::Listener;
using hoska_sorel_daemon::transport::TcpStream;
using hoska_sorel_daemon::wire::Request;
using hoska_sorel_daemon::wire::Response;
using Clock = std::chrono::steady_clock;

// Reads one whole frame as raw bytes (header included); empty when the
// client sent nothing or went away.
inline compact::Bytes read_raw_frame(TcpStream& stream) {
  compact::Bytes frame(4);
  if (!stream.read_exact(frame)) return {};
  const std::uint32_t n = std::uint32_t{frame[0]} | std::uint32_t{frame[1]} << 8 |
                          std::uint32_t{frame[2]} << 16 | std::uint32_t{frame[3]} << 24;
  if (n > hoska_sorel_daemon::wire::MAX_BODY) return frame;
  frame.resize(4 + n);
  if (!stream.read_exact(std::span(frame).subspan(4))) return {};
  return frame;
}

class FakeDaemon {
 public:
  // What to do with one connection: normally read its request frame first,
  // then act with it (the frame is empty when none came).
  struct Script {
    std::function<void(TcpStream&, const compact::Bytes& request)> act;
    bool read_request = true;
  };

  FakeDaemon(const std::filesystem::path& folder, std::vector<Script> scripts)
      : socket_path_(folder / "sorel.sock"), scripts_(std::move(scripts)) {
    auto bound = Listener::bind(socket_path_);
    if (!bound) throw std::runtime_error(bound.error().mensaje);
    listener_.emplace(std::move(*bound));
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDaemon() { stop(); }

  // Stops accepting; what was recorded may be read afterwards.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  const std::filesystem::path& socket_path() const { return socket_path_; }
  std::uint16_t port() const { return listener_->port(); }
  const std::vector<Clock::time_point>& accepted() const { return accepted_; }
  const std::vector<compact::Bytes>& requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      auto stream = listener_->accept(std::chrono::milliseconds{20});
      if (!stream) continue;
      accepted_.push_back(Clock::now());
      const std::size_t index = accepted_.size() - 1;
      if (index >= scripts_.size()) continue;
      stream->set_deadline(Clock::now() + std::chrono::seconds{5});
      compact::Bytes request = scripts_[index].read_request ? read_raw_frame(*stream) : compact::Bytes{};
      requests_.push_back(request);
      scripts_[index].act(*stream, request);
    }
  }

  std::filesystem::path socket_path_;
  std::vector<Script> scripts_;
  std::optional<Listener> listener_;
  std::atomic<bool> stop_{false};
  std::vector<Clock::time_point> accepted_;
  std::vector<compact::Bytes> requests_;
  std::thread thread_;
};

// Answers with one message.
inline FakeDaemon::Script reply(Response response) {
  return {[response = std::move(response)](TcpStream& stream, const compact::Bytes&) {
    (void)hoska_sorel_daemon::wire::write_frame(stream, response);
  }};
}

// Answers with bytes as they are.
inline FakeDaemon::Script reply_bytes(compact::Bytes bytes) {
  return {[bytes = std::move(bytes)](TcpStream& stream, const compact::Bytes&) {
    (void)stream.write_all(bytes);
  }};
}

// Hangs up without a word.
inline FakeDaemon::Script hang_up() {
  return {[](TcpStream&, const compact::Bytes&) {}};
}

// Resets the connection at once, before reading anything.
inline FakeDaemon::Script reset_unread() {
  return {[](TcpStream& stream, const compact::Bytes&) {
            const linger abort_on_close{1, 0};
            ::setsockopt(stream.native_handle(), SOL_SOCKET, SO_LINGER, &abort_on_close,
                         sizeof abort_on_close);
          },
          false};
}

}  // namespace sorel_test
