#pragma once
// A TCP stream to or from the loopback address, with every wait bounded.
//
// The socket is non-blocking underneath; each operation waits with poll() until
// the stream's deadline at most, so a peer that accepts and stays silent costs
// the caller the time left and no more. Writes never raise SIGPIPE.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>

#include "socket_local/io_error.hpp"

namespace hoska_sorel_daemon::transport {

using socket_local::IoError;
using Deadline = std::chrono::steady_clock::time_point;

// The deadline `wait` from now on the process clock (env::system_clock).
Deadline deadline_in(std::chrono::milliseconds wait);

class TcpStream {
 public:
  // Connects to 127.0.0.1:`port` before `deadline`, with Nagle's algorithm off;
  // the deadline then stays the stream's until set_deadline moves it.
  static std::expected<TcpStream, IoError> connect_loopback(std::uint16_t port, Deadline deadline);

  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  // Every following operation fails with TimedOut once `deadline` has passed.
  void set_deadline(Deadline deadline) { deadline_ = deadline; }

  // Fills `out` completely; an end of stream first is UnexpectedEof.
  std::expected<void, IoError> read_exact(std::span<std::uint8_t> out);
  // Writes all of `in`.
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> in);

  int native_handle() const { return fd_; }

 private:
  friend class Listener;
  TcpStream(int fd, Deadline deadline) : fd_(fd), deadline_(deadline) {}

  int fd_ = -1;
  Deadline deadline_;
};

}  // namespace hoska_sorel_daemon::transport
