/*
 * Implements the stream and the listener over non-blocking sockets, with poll doing the waiting.
 * Connecting, accepting, reading and writing each fix a deadline, try the system call first and
 * wait only if it cannot finish at once. Retries and partial transfers share that deadline, so
 * they do not restart the timeout. Each object owns one descriptor, with -1 marking one that was
 * moved from, and a listener owns its socket file as well.
 */
#include "socket_local/unix_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "env/env.hpp"

namespace socket_local {

namespace {

using Steady = std::chrono::steady_clock;

// A steady clock, so setting the system time neither shortens nor stretches a timeout.
Steady::time_point now() { return env::system_clock().steady(); }

// Converts the time left into poll's argument. It rounds up, so 0.4 ms left waits 1 ms instead of
// timing out early. A passed deadline gives 0, since a negative value would make poll wait
// forever, and the upper cap keeps the cast within int.
int remaining_ms(Steady::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
  if (left <= 0) return 0;
  if (left > 1'000'000'000) return 1'000'000'000;
  return static_cast<int>(left);
}

// poll reports a timeout without setting errno, so the text is built here in the same form as
// desde_errno's.
IoError timed_out(std::string_view que) {
  return {ErrorKind::TimedOut, std::string(que) + ": " + std::string(to_string(ErrorKind::TimedOut))};
}

// Waits until `fd` is ready for `events` or the deadline passes.
std::expected<void, IoError> wait_ready(int fd, short events, Steady::time_point deadline,
                                        std::string_view que) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is computed anew on each round, so signals cannot prolong the wait. Even after
    // the deadline poll runs once with 0, which lets a socket that is already ready succeed.
    const int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return {};  // errors and hang-ups surface in the next call
    if (rc == 0) return std::unexpected(timed_out(que));
    if (errno != EINTR) return std::unexpected(desde_errno(errno, que));
  }
}

std::expected<sockaddr_un, IoError> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The >= keeps one byte for the terminating zero: with Linux's 108-byte sun_path the longest
  // path has 107 bytes. A zero inside the path would cut it short, or at the front select Linux's
  // abstract namespace, which has no file.
  if (s.empty() || s.size() >= sizeof addr.sun_path || s.find('\0') != std::string::npos) {
    return std::unexpected(IoError{ErrorKind::InvalidInput,
                                   "socket-local: ruta de socket vacía o demasiado larga: " + s});
  }
  // copy adds no terminator; the zeroed structure supplies it.
  s.copy(addr.sun_path, s.size());
  return addr;
}

std::expected<int, IoError> new_socket(std::string_view que) {
  // Setting both flags at creation leaves no moment in which another thread's fork and exec could
  // inherit the descriptor.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(desde_errno(errno, que));
  return fd;
}

}  // namespace

// ---- UnixStream ----

std::expected<UnixStream, IoError> UnixStream::connect(const std::filesystem::path& path,
                                                       std::chrono::milliseconds espera) {
  constexpr std::string_view que = "socket-local: conectarse";
  const auto deadline = now() + espera;
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  auto fd = new_socket(que);
  if (!fd) return std::unexpected(fd.error());
  // From here the stream owns the descriptor, so each error return below closes it.
  UnixStream stream(*fd, espera);

  int rc;
  do {
    rc = ::connect(stream.fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // A listener with a full queue gives EAGAIN and is reported at once; EINPROGRESS alone leads
    // to waiting.
    if (errno != EINPROGRESS) return std::unexpected(desde_errno(errno, que));
    if (auto ready = wait_ready(stream.fd_, POLLOUT, deadline, que); !ready) {
      return std::unexpected(ready.error());
    }
    // Becoming writable says that the attempt has ended, not that it worked; SO_ERROR holds the
    // result, with 0 for success.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(stream.fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return std::unexpected(desde_errno(err, que));
  }
  return stream;
}

// The source is left with -1, so its destructor closes nothing. Closing a number twice could hit
// an unrelated file that has since received it.
UnixStream::UnixStream(UnixStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), timeout_(other.timeout_) {}

UnixStream& UnixStream::operator=(UnixStream&& other) noexcept {
  // Without this check, assigning a stream to itself would close the descriptor it is meant to
  // keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    timeout_ = other.timeout_;
  }
  return *this;
}

UnixStream::~UnixStream() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Returns after the first successful recv, which may deliver less than asked for. A result of 0
// means the end of the stream, unless `out` was empty.
std::expected<std::size_t, IoError> read_until(int fd, std::span<std::uint8_t> out,
                                               Steady::time_point deadline) {
  constexpr std::string_view que = "socket-local: leer";
  if (out.empty()) return 0;
  for (;;) {
    const ssize_t n = ::recv(fd, out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(desde_errno(errno, que));
    // Readiness is a hint and no promise, so the loop goes back to recv, which may have to wait
    // again under the same deadline.
    if (auto ready = wait_ready(fd, POLLIN, deadline, que); !ready) return std::unexpected(ready.error());
  }
}

std::expected<std::size_t, IoError> write_until(int fd, std::span<const std::uint8_t> in,
                                                Steady::time_point deadline) {
  constexpr std::string_view que = "socket-local: escribir";
  if (in.empty()) return 0;
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone away would raise SIGPIPE, which by
    // default ends the process; with it the call fails with EPIPE.
    const ssize_t n = ::send(fd, in.data(), in.size(), MSG_NOSIGNAL);
    if (n > 0) return static_cast<std::size_t>(n);
    // Zero bytes for non-empty input is made an error, because write_all would otherwise loop
    // without progress.
    if (n == 0) return std::unexpected(IoError{ErrorKind::WriteZero, std::string(que) + ": " +
                                                                          std::string(to_string(ErrorKind::WriteZero))});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(desde_errno(errno, que));
    if (auto ready = wait_ready(fd, POLLOUT, deadline, que); !ready) return std::unexpected(ready.error());
  }
}

}  // namespace

std::expected<std::size_t, IoError> UnixStream::read(std::span<std::uint8_t> out) {
  return read_until(fd_, out, now() + timeout_);
}

std::expected<std::size_t, IoError> UnixStream::write(std::span<const std::uint8_t> in) {
  return write_until(fd_, in, now() + timeout_);
}

// One deadline covers all the pieces: with a 500 ms timeout, if the first 3 of 10 bytes take 400
// ms, the other 7 have 100 ms left. After an error `out` may be partly filled, and the caller is
// not told how far.
std::expected<void, IoError> UnixStream::read_exact(std::span<std::uint8_t> out) {
  const auto deadline = now() + timeout_;
  while (!out.empty()) {
    auto n = read_until(fd_, out, deadline);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
      return std::unexpected(IoError{ErrorKind::UnexpectedEof,
                                     "socket-local: leer: " + std::string(to_string(ErrorKind::UnexpectedEof))});
    }
    out = out.subspan(*n);
  }
  return {};
}

// After an error part of `in` may already have been sent, and the count is not reported, so
// repeating the whole call could send bytes twice.
std::expected<void, IoError> UnixStream::write_all(std::span<const std::uint8_t> in) {
  const auto deadline = now() + timeout_;
  while (!in.empty()) {
    auto n = write_until(fd_, in, deadline);
    if (!n) return std::unexpected(n.error());
    in = in.subspan(*n);
  }
  return {};
}

// Reading stays possible: the peer sees the end of the stream after the data already sent, and can
// still answer.
std::expected<void, IoError> UnixStream::shutdown_write() {
  if (::shutdown(fd_, SHUT_WR) != 0) return std::unexpected(desde_errno(errno, "socket-local: cerrar escritura"));
  return {};
}

// ---- UnixListener ----

std::expected<UnixListener, IoError> UnixListener::bind(const std::filesystem::path& path) {
  constexpr std::string_view que = "socket-local: escuchar";
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  auto fd = new_socket(que);
  if (!fd) return std::unexpected(fd.error());
  // This call creates the socket file. When it fails, the file at the path may belong to another
  // listener, so the descriptor is closed but nothing is unlinked.
  if (::bind(*fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    // Saved first because close may change errno.
    const int err = errno;
    ::close(*fd);
    return std::unexpected(desde_errno(err, que));
  }
  // From here the file is ours: the listener removes it when dropped.
  UnixListener listener(*fd, path);
  // Up to about 16 connections can wait to be accepted. On failure errno is read before the
  // listener's destructor closes the socket and removes the file.
  if (::listen(*fd, 16) != 0) return std::unexpected(desde_errno(errno, que));
  return listener;
}

// The -1 left behind also stops the source from unlinking, so the socket file is removed by its
// new owner alone.
UnixListener::UnixListener(UnixListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

UnixListener& UnixListener::operator=(UnixListener&& other) noexcept {
  if (this != &other) {
    // The old socket and its file go first, since both members are overwritten next.
    close_and_unlink();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

UnixListener::~UnixListener() { close_and_unlink(); }

// The descriptor also tells whether the file is owned: with -1 neither step runs, which makes
// repeated calls and moved-from listeners harmless.
void UnixListener::close_and_unlink() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

std::expected<UnixStream, IoError> UnixListener::accept(std::chrono::milliseconds espera) {
  constexpr std::string_view que = "socket-local: aceptar";
  const auto deadline = now() + espera;
  for (;;) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are passed again.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return UnixStream(fd, espera);
    // ECONNABORTED means that a client gave up while queued. That is no failure of the listener,
    // so the next connection is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(desde_errno(errno, que));
    if (auto ready = wait_ready(fd_, POLLIN, deadline, que); !ready) return std::unexpected(ready.error());
  }
}

// ---- sin_unix ----

std::expected<sin_unix::UnixStream, IoError> sin_unix::UnixStream::connect(std::filesystem::path) {
  return std::unexpected(no_hay("conectarse a un daemon local"));
}

}  // namespace socket_local
