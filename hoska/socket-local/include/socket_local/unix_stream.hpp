#pragma once
// Stream sockets in the Unix domain, with every wait bounded.
//
// Sockets are non-blocking underneath; each operation waits for readiness with
// poll() for at most the stream's timeout, so a peer that accepts and then
// stays silent costs the caller that timeout and no more. Writes never raise
// SIGPIPE: a peer that went away gives BrokenPipe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "socket_local/io_error.hpp"

namespace socket_local {

class UnixStream {
 public:
  // Connects to the socket at `path`, waiting at most `espera`; the same bound
  // then applies to each read and write until set_timeout changes it. A path
  // longer than the address can hold is InvalidInput; a listener whose queue is
  // full is WouldBlock (it is not waited for).
  static std::expected<UnixStream, IoError> connect(const std::filesystem::path& path,
                                                    std::chrono::milliseconds espera);

  UnixStream(UnixStream&& other) noexcept;
  UnixStream& operator=(UnixStream&& other) noexcept;
  UnixStream(const UnixStream&) = delete;
  UnixStream& operator=(const UnixStream&) = delete;
  ~UnixStream();

  // The bound of every following operation; zero or less times out at once
  // unless the socket is already ready.
  void set_timeout(std::chrono::milliseconds espera) { timeout_ = espera; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // Reads what is available (at least one byte, or 0 at the end of the stream).
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);
  // Writes what fits (at least one byte unless `in` is empty).
  std::expected<std::size_t, IoError> write(std::span<const std::uint8_t> in);
  // Fills `out` completely within one timeout; an early end is UnexpectedEof.
  std::expected<void, IoError> read_exact(std::span<std::uint8_t> out);
  // Writes all of `in` within one timeout.
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> in);
  // Tells the peer nothing more will be written.
  std::expected<void, IoError> shutdown_write();

  int native_handle() const { return fd_; }

 private:
  friend class UnixListener;
  UnixStream(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

  int fd_ = -1;
  std::chrono::milliseconds timeout_;
};

// A listening socket; the socket file is removed when the listener is dropped.
class UnixListener {
 public:
  // Binds and listens at `path`; an existing file there is AddrInUse.
  static std::expected<UnixListener, IoError> bind(const std::filesystem::path& path);

  UnixListener(UnixListener&& other) noexcept;
  UnixListener& operator=(UnixListener&& other) noexcept;
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;
  ~UnixListener();

  // Waits at most `espera` for one connection (TimedOut when none came); the
  // accepted stream starts with `espera` as its timeout.
  std::expected<UnixStream, IoError> accept(std::chrono::milliseconds espera);

  const std::filesystem::path& path() const { return path_; }

 private:
  UnixListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void close_and_unlink();

  int fd_ = -1;
  std::filesystem::path path_;
};

// The local stream on platforms without Unix-domain sockets: it never
// connects, so no value of it can exist.
namespace sin_unix {

class UnixStream {
 public:
  // Always no_hay("conectarse a un daemon local"); the path is not touched.
  static std::expected<UnixStream, IoError> connect(std::filesystem::path path);

 private:
  UnixStream() = default;
};

}  // namespace sin_unix

}  // namespace socket_local
