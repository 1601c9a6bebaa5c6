/*
 * A loopback TCP stream over a non-blocking socket, which owns its descriptor and holds one
 * deadline. Connecting, reading and writing try the system call first and go to wait_ready only
 * when the kernel would block. Every wait measures against the stored deadline, so many small
 * waits share one time budget.
 */
#include "hoska_sorel_daemon/tcp_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "env/env.hpp"
#include "poll_wait.hpp"

namespace hoska_sorel_daemon::transport {

using socket_local::desde_errno;
using socket_local::ErrorKind;

Deadline deadline_in(std::chrono::milliseconds wait) {
  return env::system_clock().steady() + wait;
}

std::expected<TcpStream, IoError> TcpStream::connect_loopback(std::uint16_t port, Deadline deadline) {
  constexpr std::string_view what = "conectar";
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(desde_errno(errno, what));
  // Takes the descriptor at once, so each error return below closes it through the destructor.
  TcpStream stream(fd, deadline);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EINPROGRESS) return std::unexpected(desde_errno(errno, what));
    if (auto ready = wait_ready(fd, POLLOUT, deadline, what); !ready) return std::unexpected(ready.error());
    // POLLOUT also comes when the attempt has failed, so SO_ERROR decides: a refused port ends
    // here with ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return std::unexpected(desde_errno(err, what));
  }
  // Small frames go out at once; a failure here only costs latency.
  const int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return stream;
}

// The source is left with -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), deadline_(other.deadline_) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    // The self-assignment check matters here: without it the stream would close the descriptor it
    // is about to keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    deadline_ = other.deadline_;
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Shrinks `out` as bytes arrive: a 4-byte header that comes as 1 and then 3 bytes takes two
// passes. An empty span succeeds without touching the socket; after an error, part of `out` may
// already be filled.
std::expected<void, IoError> TcpStream::read_exact(std::span<std::uint8_t> out) {
  constexpr std::string_view what = "leer";
  while (!out.empty()) {
    const ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n > 0) {
      out = out.subspan(static_cast<std::size_t>(n));
      continue;
    }
    // The peer closed before the span was full, even if some bytes came.
    if (n == 0) return std::unexpected(kind_error(ErrorKind::UnexpectedEof, what));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(desde_errno(errno, what));
    if (auto ready = wait_ready(fd_, POLLIN, deadline_, what); !ready) return std::unexpected(ready.error());
  }
  return {};
}

std::expected<void, IoError> TcpStream::write_all(std::span<const std::uint8_t> in) {
  constexpr std::string_view what = "escribir";
  while (!in.empty()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd_, in.data(), in.size(), MSG_NOSIGNAL);
    if (n > 0) {
      in = in.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(kind_error(ErrorKind::WriteZero, what));
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(desde_errno(errno, what));
    if (auto ready = wait_ready(fd_, POLLOUT, deadline_, what); !ready) return std::unexpected(ready.error());
  }
  return {};
}

}  // namespace hoska_sorel_daemon::transport
