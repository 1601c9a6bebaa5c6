/*
 * Listens on the loopback address, publishes the port and answers one request per connection.
 * Listener::bind has the socket listening before it writes the sidecar, so a published port can
 * already be connected to. Daemon::serve_one accepts a connection, checks its owner, waits for a
 * free place and starts a detached thread that runs serve. The threads share Serving, where one
 * mutex guards the count of places and another makes the handler calls take turns. The Daemon's
 * destructor waits for that count to reach zero before it removes the sidecar.
 */
#include "hoska_sorel_daemon/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "hoska_sorel_daemon/endpoint.hpp"
#include "listener_owner.hpp"
#include "poll_wait.hpp"

namespace hoska_sorel_daemon::transport {

using socket_local::desde_errno;
using socket_local::ErrorKind;

namespace {

// Writes the port to a private temporary sibling, then renames it over the
// sidecar, so a client never reads half a number.
std::expected<void, IoError> publish_port(const std::filesystem::path& sidecar, std::uint16_t port) {
  constexpr std::string_view what = "escribir el sidecar de puerto";
  // The temporary stands in the sidecar's own folder, so the rename stays within one file system
  // and replaces the name in one step. Process 42 writes "sorel.sock.port.42.tmp".
  auto temporary = sidecar;
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  ::unlink(temporary.c_str());  // left by a daemon that died mid-write
  // O_EXCL makes the open fail if the name exists again after the unlink, so the port is written
  // only to a file created here.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(desde_errno(errno, what));
  const std::string digits = std::to_string(port);
  std::size_t done = 0;
  int err = 0;
  while (done < digits.size()) {
    const ssize_t n = ::write(fd, digits.data() + done, digits.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing counts as EIO; going round again could loop forever.
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close may be the first to report a failed write, so it is checked before the rename. An
  // earlier error is kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temporary.c_str(), sidecar.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(desde_errno(err, what));
  }
  return {};
}

}  // namespace

std::expected<Listener, IoError> Listener::bind(const std::filesystem::path& socket_path) {
  constexpr std::string_view what = "escuchar";
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(desde_errno(errno, what));
  // The caller's errno is passed in by value before close runs, since close may change it.
  auto fail = [fd, what](int err) {
    ::close(fd);
    return std::unexpected(desde_errno(err, what));
  };

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);
  if (::listen(fd, SOMAXCONN) != 0) return fail(errno);
  // Port 0 above left the choice to the system; getsockname overwrites addr with the port it
  // picked.
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(errno);
  const std::uint16_t port = ntohs(addr.sin_port);

  auto sidecar = port_file_for(socket_path);
  if (auto published = publish_port(sidecar, port); !published) {
    ::close(fd);
    return std::unexpected(published.error());
  }
  return Listener(fd, port, std::move(sidecar));
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      port_(std::exchange(other.port_, 0)),
      sidecar_(std::move(other.sidecar_)) {
  // A moved-from path has no specified content. Clearing it makes cleanup on the emptied listener
  // return at once, as fd_ at -1 makes its destructor close nothing.
  other.sidecar_.clear();
}

Listener& Listener::operator=(Listener&& other) noexcept {
  // Without this test, assigning a listener to itself would close the socket it has to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = std::exchange(other.port_, 0);
    sidecar_ = std::move(other.sidecar_);
    other.sidecar_.clear();
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<TcpStream, IoError> Listener::accept(std::chrono::milliseconds wait) {
  constexpr std::string_view what = "aceptar";
  const auto deadline = deadline_in(wait);
  for (;;) {
    // Accepting comes before waiting, so a connection already queued is taken even when `wait` is
    // zero. A client that gave up while queued (ECONNABORTED) is passed over, and the deadline is
    // fixed outside the loop, so further rounds do not extend it.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return TcpStream(fd, deadline);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(desde_errno(errno, what));
    if (auto ready = wait_ready(fd_, POLLIN, deadline, what); !ready) return std::unexpected(ready.error());
  }
}

void Listener::cleanup() {
  if (sidecar_.empty()) return;
  // A daemon started after this one may have published its own port there.
  std::ifstream in(sidecar_, std::ios::binary);
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  in.close();
  // A missing or unreadable file leaves text empty, parse_port gives nullopt, and that equals no
  // port, so nothing is removed.
  if (parse_port(text) == port_) ::unlink(sidecar_.c_str());
}

// ---- Daemon ----

struct Daemon::Serving {
  Handler handler;
  std::mutex handling;  // the handler runs one request at a time
  // Guards connections. Each drop in the count notifies changed, which both a waiting serve_one
  // and the destructor listen to.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t connections = 0;
};

namespace {

// One connection, on its own thread.
void serve(Daemon::Handler& handler, std::mutex& handling, TcpStream& stream,
           std::chrono::milliseconds request_wait) {
  stream.set_deadline(deadline_in(request_wait));
  auto request = wire::read_frame<wire::Request>(stream);
  if (!request) {
    // A request we cannot read gets a reason where the connection still stands.
    if (request.error().kind == ErrorKind::InvalidData) {
      (void)wire::write_frame(
          stream, wire::Response{wire::Response::Error{"petición ilegible: " + request.error().mensaje}});
    }
    return;
  }
  wire::Response response;
  {
    // Held for the handler call alone, so a client that is slow to send or to read does not keep
    // the others from the handler.
    const std::lock_guard lock(handling);
    response = handler(*request);
  }
  // The reply gets a new allowance, because waiting for the lock and running the handler may have
  // used up the first one.
  stream.set_deadline(deadline_in(request_wait));
  (void)wire::write_frame(stream, response);
}

}  // namespace

Daemon::Daemon(Listener listener, Handler handler, std::chrono::milliseconds request_wait)
    : listener_(std::move(listener)), serving_(std::make_shared<Serving>()), request_wait_(request_wait) {
  serving_->handler = std::move(handler);
}

Daemon::~Daemon() {
  // Null after this Daemon was moved from. There is then nothing to wait for, and the emptied
  // listener's cleanup does nothing.
  if (serving_) {
    std::unique_lock lock(serving_->mutex);
    serving_->changed.wait(lock, [&] { return serving_->connections == 0; });
  }
  listener_.cleanup();
}

std::expected<bool, IoError> Daemon::serve_one(std::chrono::milliseconds wait) {
  auto stream = listener_.accept(wait);
  if (!stream) {
    if (stream.error().kind == ErrorKind::TimedOut) return false;
    return std::unexpected(stream.error());
  }
  // Another user's connection (or one nobody can vouch for) is closed unheard.
  if (const auto owner = peer_owner(stream->native_handle()); !owner || *owner != ::geteuid()) return true;
  {
    std::unique_lock lock(serving_->mutex);
    // As long as a connection being served may keep its place, handler aside.
    const bool turn = serving_->changed.wait_for(lock, 2 * request_wait_,
                                                 [&] { return serving_->connections < MAX_CONNECTIONS; });
    if (!turn) return true;  // dropped: its client retries or reports
    // The place is taken under the same lock as the test and before the thread exists, so the cap
    // holds and a destructor that runs next already counts this connection.
    ++serving_->connections;
  }
  try {
    // The thread owns the stream and a share of Serving, and does not touch the Daemon. Once the
    // count reaches zero the destructor may finish while this thread is still releasing the mutex;
    // its share keeps that mutex alive.
    std::thread([serving = serving_, stream = std::move(*stream), request_wait = request_wait_]() mutable {
      serve(serving->handler, serving->handling, stream, request_wait);
      const std::lock_guard lock(serving->mutex);
      --serving->connections;
      serving->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread was started, so nothing else would give the place back, and the destructor would
    // wait forever.
    const std::lock_guard lock(serving_->mutex);
    --serving_->connections;
    serving_->changed.notify_all();
  }
  return true;
}

}  // namespace hoska_sorel_daemon::transport
