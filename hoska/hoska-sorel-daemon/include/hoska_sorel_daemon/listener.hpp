#pragma once
// The daemon's side of the endpoint: a loopback listener and its sidecar file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "hoska_sorel_daemon/tcp_stream.hpp"
#include "hoska_sorel_daemon/wire.hpp"

namespace hoska_sorel_daemon::transport {

class Listener {
 public:
  // Listens on 127.0.0.1 at a port the system chooses and publishes the port in
  // the sidecar of `socket_path` (decimal digits, mode 0600, replaced whole by a
  // rename). Any failure closes the socket; a sidecar that cannot be written
  // fails the bind.
  static std::expected<Listener, IoError> bind(const std::filesystem::path& socket_path);

  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Closes the socket; the sidecar stays until cleanup.
  ~Listener();

  // Waits at most `wait` for one connection (TimedOut when none came). The
  // stream's deadline starts as now + `wait`.
  std::expected<TcpStream, IoError> accept(std::chrono::milliseconds wait);

  // Removes the sidecar when it still names this listener's port (a newer
  // daemon's is left alone); failures are ignored.
  void cleanup();

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& sidecar() const { return sidecar_; }

 private:
  Listener(int fd, std::uint16_t port, std::filesystem::path sidecar)
      : fd_(fd), port_(port), sidecar_(std::move(sidecar)) {}

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::filesystem::path sidecar_;
};

// The daemon's server object: serves one request per connection with its
// handler, and removes the sidecar when dropped, so a daemon that ends cleanly
// leaves none behind. A connection whose other end is another user's socket
// is closed unheard (the kernel's socket table tells). The others are served
// each on a thread of its own, at most MAX_CONNECTIONS at once, so a client
// that never sends holds up no other; the handler still runs one request at a
// time.
class Daemon {
 public:
  using Handler = std::function<wire::Response(const wire::Request&)>;

  static constexpr std::size_t MAX_CONNECTIONS = 8;

  // Each connection gets `request_wait` to deliver its request, and as long
  // again to take the reply; one past the cap waits twice as long for a turn
  // and is closed if none comes.
  Daemon(Listener listener, Handler handler,
         std::chrono::milliseconds request_wait = std::chrono::milliseconds{2000});
  Daemon(Daemon&&) noexcept = default;
  Daemon& operator=(Daemon&&) = delete;
  // Waits for the connections being served (each bounded by its allowance).
  ~Daemon();

  // Waits at most `wait` for one connection and hands it to a thread of its
  // own. False when none came; a client that sends garbage or goes away is
  // dropped, not an error.
  std::expected<bool, IoError> serve_one(std::chrono::milliseconds wait);

  const Listener& listener() const { return listener_; }

 private:
  struct Serving;
  Listener listener_;
  std::shared_ptr<Serving> serving_;
  std::chrono::milliseconds request_wait_;
};

}  // namespace hoska_sorel_daemon::transport
