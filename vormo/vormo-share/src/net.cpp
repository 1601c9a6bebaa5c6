#include "vormo_share/net.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "overloaded/overloaded.hpp"
#include "socket.hpp"

namespace vormo_share::net {

using detail::last_error;
using detail::Steady;
using detail::wait_ready;

namespace {

// The most read at once; a body's buffer grows by doubling as its bytes arrive.
constexpr std::size_t CHUNK = 64 * 1024;
// A pause after a failed accept, so that a persistent failure (no descriptors
// left) does not spin the serving thread.
constexpr auto ACCEPT_RETRY_PAUSE = std::chrono::milliseconds(50);
constexpr int LISTEN_BACKLOG = 128;
constexpr auto STOP_LOOK = std::chrono::milliseconds(100);

IoError early_end() {
  return IoError{0, "la conexión terminó antes de completar el marco"};
}

IoError invalid_address(std::string_view address) {
  return IoError{EINVAL, "dirección inválida: " + std::string(address)};
}

struct HostPort {
  std::string host;
  std::string port;
};

// "host:port" or "[v6]:port", the port in decimal.
std::expected<HostPort, IoError> split_address(std::string_view address) {
  std::string_view host;
  std::string_view port;
  if (address.starts_with('[')) {
    const auto close = address.find("]:");
    if (close == std::string_view::npos) return std::unexpected(invalid_address(address));
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(invalid_address(address));
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::unexpected(invalid_address(address));
  }
  const bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (host.empty() || !digits || std::stoul(std::string(port)) > 65535) {
    return std::unexpected(invalid_address(address));
  }
  return HostPort{std::string(host), std::string(port)};
}

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

std::expected<AddressList, IoError> resolve(std::string_view address, int flags) {
  auto parts = split_address(address);
  if (!parts) return std::unexpected(parts.error());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &list);
  if (rc == EAI_SYSTEM) return std::unexpected(last_error());
  if (rc != 0) return std::unexpected(IoError{0, parts->host + ": " + ::gai_strerror(rc)});
  return AddressList(list, &::freeaddrinfo);
}

// A socket's pending connect error once it reports writable.
std::expected<void, IoError> connect_result(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::unexpected(last_error());
  if (error != 0) return std::unexpected(io_error_from_errno(error));
  return {};
}

std::expected<void, IoError> read_exact(ByteSource& source, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    auto n = source.read_some(out);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(early_end());
    out = out.subspan(*n);
  }
  return {};
}

}  // namespace

std::string to_string(const NetError& error) {
  return std::visit(overloaded::Overloaded{
                        [](const NetError::Io& e) { return "io de red: " + e.text; },
                        [](const NetError::Marco& e) { return "marco inválido: " + e.text; },
                        [](const NetError::Share& e) { return std::string(to_string(e.error)); },
                    },
                    error.kind);
}

std::optional<std::array<std::uint8_t, 4>> frame_prefix(std::size_t size) {
  if (size > FRAME_CAP) return std::nullopt;
  const auto length = static_cast<std::uint32_t>(size);
  return std::array<std::uint8_t, 4>{
      static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

std::expected<FrameBody, FrameTooLong> FrameBody::from_prefix(std::span<const std::uint8_t, 4> prefix) {
  const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                               (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
  if (length > FRAME_CAP) return std::unexpected(FrameTooLong{length});
  return FrameBody(length);
}

std::span<std::uint8_t> FrameBody::room() {
  const std::size_t wanted = std::min<std::size_t>(CHUNK, length_ - filled_);
  // Grown by doubling as the body arrives: the peer's word on the length is not worth memory yet.
  if (body_.capacity() < filled_ + wanted) {
    body_.reserve(std::min<std::size_t>(length_, std::max(2 * body_.capacity(), filled_ + wanted)));
  }
  body_.resize(filled_ + wanted);
  return std::span(body_).subspan(filled_);
}

Bytes FrameBody::take() && {
  body_.resize(filled_);
  return std::move(body_);
}

std::expected<Bytes, FrameError> read_frame_from(ByteSource& source) {
  std::array<std::uint8_t, 4> prefix{};
  if (auto read = read_exact(source, prefix); !read) return std::unexpected(read.error());
  auto frame = FrameBody::from_prefix(prefix);
  if (!frame) return std::unexpected(frame.error());
  while (!frame->complete()) {
    auto n = source.read_some(frame->room());
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(early_end());
    frame->filled(*n);
  }
  return std::move(*frame).take();
}

// ---- TcpStream ----

TcpStream::TcpStream(OwnedFd fd, const Limits& limits)
    : fd_(std::move(fd)), limits_(limits), transfer_deadline_(Steady::now() + limits.transfer) {}

std::chrono::steady_clock::time_point TcpStream::wait_deadline() const {
  return std::min(Steady::now() + limits_.stall, transfer_deadline_);
}

std::expected<TcpStream, IoError> TcpStream::connect(std::string_view address, const Limits& limits) {
  const auto deadline = Steady::now() + limits.connect;
  auto list = resolve(address, 0);
  if (!list) return std::unexpected(list.error());

  IoError last = invalid_address(address);
  for (const addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
    OwnedFd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
      last = last_error();
      continue;
    }
    // An interrupted non-blocking connect goes on in the background, like one in progress.
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) {
        last = last_error();
        continue;
      }
      auto connected = wait_ready(fd.get(), POLLOUT, deadline, "conectar");
      if (connected) connected = connect_result(fd.get());
      if (!connected) {
        last = connected.error();
        continue;
      }
    }
    return TcpStream(std::move(fd), limits);
  }
  return std::unexpected(last);
}

std::expected<std::size_t, IoError> TcpStream::read_some(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_error());
    if (auto ready = wait_ready(fd_.get(), POLLIN, wait_deadline(), "leer"); !ready) {
      return std::unexpected(ready.error());
    }
  }
}

std::expected<void, IoError> TcpStream::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected(IoError{0, "la conexión no aceptó ningún byte"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_error());
    if (auto ready = wait_ready(fd_.get(), POLLOUT, wait_deadline(), "escribir"); !ready) {
      return std::unexpected(ready.error());
    }
  }
  return {};
}

// ---- TcpListener ----

std::expected<TcpListener, IoError> TcpListener::bind(std::string_view address) {
  auto list = resolve(address, AI_PASSIVE);
  if (!list) return std::unexpected(list.error());
  IoError last = invalid_address(address);
  for (const addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
    OwnedFd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    // Lets a restarted server take its port back while old connections linger.
    if (fd.get() < 0 || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd.get(), LISTEN_BACKLOG) != 0) {
      last = last_error();
      continue;
    }
    return TcpListener(std::move(fd));
  }
  return std::unexpected(last);
}

std::uint16_t TcpListener::port() const {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

std::expected<TcpStream, IoError> TcpListener::accept(const Limits& limits, std::stop_token stop) {
  // A stop request wakes the wait through an event descriptor.
  OwnedFd wake;
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (stop.stop_possible()) {
    wake = OwnedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) return std::unexpected(last_error());
    on_stop.emplace(stop, [fd = wake.get()] { (void)::eventfd_write(fd, 1); });
  }
  for (;;) {
    if (stop.stop_requested()) return std::unexpected(io_error_from_errno(ECANCELED));
    OwnedFd accepted(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (accepted.get() >= 0) return TcpStream(std::move(accepted), limits);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(last_error());
    std::array<pollfd, 2> waits{pollfd{fd_.get(), POLLIN, 0}, pollfd{wake.get(), POLLIN, 0}};
    if (::poll(waits.data(), wake.get() < 0 ? 1 : 2, -1) < 0 && errno != EINTR) {
      return std::unexpected(last_error());
    }
  }
}

// ---- frames ----

std::expected<Bytes, NetError> read_frame(TcpStream& stream) {
  auto body = read_frame_from(stream);
  if (body) return std::move(*body);
  return std::unexpected(std::visit(
      overloaded::Overloaded{
          [](const IoError& e) { return NetError{NetError::Io{e.text}}; },
          [](const FrameTooLong& e) {
            return NetError{
                NetError::Marco{"largo declarado " + std::to_string(e.length) + " excede el tope"}};
          },
      },
      body.error()));
}

std::expected<void, IoError> write_frame(TcpStream& stream, std::span<const std::uint8_t> body) {
  const auto prefix = frame_prefix(body.size());
  if (!prefix) return std::unexpected(IoError{EINVAL, "sobre demasiado grande para el marco"});
  if (auto written = stream.write_all(*prefix); !written) return written;
  return stream.write_all(body);
}

// ---- serving and fetching ----

// The size is taken from the open file, which a rename over the path does not change. Opened
// without waiting: a FIFO in the envelope's place would otherwise block until a writer came.
std::optional<Bytes> read_envelope_file(const std::filesystem::path& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > FRAME_CAP) {
    return std::nullopt;
  }
  Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // cut short while being read
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

struct EnvelopeFile::State {
  // What tells one version of the file from the next.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  std::mutex mutex;
  std::optional<Stamp> stamp;
  std::shared_ptr<const Bytes> bytes;
  std::size_t reads = 0;
};

EnvelopeFile::EnvelopeFile(std::filesystem::path path)
    : path_(std::move(path)), state_(std::make_shared<State>()) {}

std::shared_ptr<const Bytes> EnvelopeFile::current() const {
  OwnedFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  std::lock_guard lock(state_->mutex);
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > FRAME_CAP) {
    // Gone or unservable: nothing is served, and nothing old is kept.
    state_->stamp.reset();
    state_->bytes.reset();
    return nullptr;
  }
  const State::Stamp stamp{info.st_dev, info.st_ino, info.st_size,
                           std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
  if (state_->stamp == stamp) return state_->bytes;
  auto bytes = std::make_shared<Bytes>(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < bytes->size()) {
    const ssize_t n = ::read(fd.get(), bytes->data() + filled, bytes->size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // cut short while being read
      state_->stamp.reset();
      state_->bytes.reset();
      return nullptr;
    }
    filled += static_cast<std::size_t>(n);
  }
  ++state_->reads;
  state_->stamp = stamp;
  state_->bytes = std::move(bytes);
  return state_->bytes;
}

std::size_t EnvelopeFile::reads() const {
  std::lock_guard lock(state_->mutex);
  return state_->reads;
}

std::expected<void, IoError> serve_once(TcpListener& listener, std::span<const std::uint8_t> body,
                                        const Limits& limits) {
  auto stream = listener.accept(limits);
  if (!stream) return std::unexpected(stream.error());
  return write_frame(*stream, body);
}

namespace {

// One connection being served: its frame goes out as fast as its reader takes it.
struct Served {
  OwnedFd fd;
  std::array<std::uint8_t, 16> host{};  // the remote IP address, IPv4 in the first 4 bytes
  std::shared_ptr<const Bytes> body;
  std::array<std::uint8_t, 4> prefix{};
  std::size_t sent = 0;  // of the prefix and the body together
  Steady::time_point accepted;
  Steady::time_point progressed;  // when the reader was last seen taking bytes
  int queued = 0;                 // bytes the kernel held for the reader then

  std::size_t frame_size() const { return prefix.size() + body->size(); }
  // Bytes the reader took per second, on average since it came.
  double rate(Steady::time_point now) const {
    return static_cast<double>(sent) / std::max(std::chrono::duration<double>(now - accepted).count(), 1e-3);
  }
  Steady::time_point deadline(const Limits& limits) const {
    return std::min(progressed + limits.stall, accepted + limits.transfer);
  }
  // Bytes written and not yet taken by the reader (acknowledged), as the kernel counts them.
  int unacknowledged() const {
    int bytes = 0;
    return ::ioctl(fd.get(), SIOCOUTQ, &bytes) == 0 ? bytes : 0;
  }
  // Past the stall limit without a write, whether the reader has taken any of
  // what the kernel holds for it; if so the stall counts from now.
  bool taking(Steady::time_point now, const Limits& limits) {
    if (now < progressed + limits.stall) return true;
    const int left = unacknowledged();
    if (left >= queued) return false;
    progressed = now;
    queued = left;
    return true;
  }
};

std::array<std::uint8_t, 16> host_of(const sockaddr_storage& address) {
  std::array<std::uint8_t, 16> host{};
  if (address.ss_family == AF_INET) {
    std::memcpy(host.data(), &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
  } else if (address.ss_family == AF_INET6) {
    std::memcpy(host.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
  }
  return host;
}

// Sends what the reader's socket takes now; false once the connection is done with (all sent, or failed).
bool send_more(Served& c, Steady::time_point now) {
  while (c.sent < c.frame_size()) {
    std::array<iovec, 2> parts{};
    std::size_t count = 0;
    if (c.sent < c.prefix.size()) {
      parts[count++] = iovec{c.prefix.data() + c.sent, c.prefix.size() - c.sent};
    }
    const std::size_t body_at = c.sent < c.prefix.size() ? 0 : c.sent - c.prefix.size();
    if (body_at < c.body->size()) {
      parts[count++] = iovec{const_cast<std::uint8_t*>(c.body->data() + body_at), c.body->size() - body_at};
    }
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    const ssize_t n = ::sendmsg(c.fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      c.progressed = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    c.queued = c.unacknowledged();
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return false;
}


// The connections served now, each within its limits, and the shares that
// keep slow readers from taking every place.
class ServedConnections {
 public:
  explicit ServedConnections(const Limits& limits) : limits_(limits) {}

  // Takes a new connection, making room for it when a share is full.
  void admit(OwnedFd fd, const sockaddr_storage& from, std::shared_ptr<const Bytes> body, Steady::time_point now) {
    // Nothing to serve, or more than a frame carries: closed with nothing sent.
    const auto prefix = body ? frame_prefix(body->size()) : std::nullopt;
    if (!prefix) return;
    Served c{std::move(fd), host_of(from), std::move(body), *prefix, 0, now, now, 0};
    if (!make_room_for(c.host, now)) return;
    if (send_more(c, now)) all_.push_back(std::move(c));
  }

  // Goes on with the connections poll found ready; drops those done, failed or past their limits.
  void serve(std::span<const pollfd> ready, Steady::time_point now) {
    std::erase_if(all_, [&](Served& c) {
      const auto it = std::ranges::find(ready, c.fd.get(), &pollfd::fd);
      if (it != ready.end() && it->revents != 0 && !send_more(c, now)) return true;
      return now >= c.accepted + limits_.transfer || !c.taking(now, limits_);
    });
  }

  void add_polls(std::vector<pollfd>& polls) const {
    for (const auto& c : all_) polls.push_back(pollfd{c.fd.get(), POLLOUT, 0});
  }
  // The earliest limit any connection reaches.
  std::optional<Steady::time_point> next_deadline() const {
    std::optional<Steady::time_point> first;
    for (const auto& c : all_) first = std::min(first.value_or(c.deadline(limits_)), c.deadline(limits_));
    return first;
  }

 private:
  std::size_t held_by(const std::array<std::uint8_t, 16>& host) const {
    return static_cast<std::size_t>(std::ranges::count(all_, host, &Served::host));
  }

  // Past a share, the slowest reader served longer than SERVE_GRACE gives
  // way: of the newcomer's own address when it holds its share, else of the
  // address holding the most. False when none may: the newcomer is refused.
  bool make_room_for(const std::array<std::uint8_t, 16>& host, Steady::time_point now) {
    const bool own_full = held_by(host) >= SERVED_PER_HOST;
    if (!own_full && all_.size() < SERVED_AT_ONCE) return true;
    auto chosen = all_.end();
    std::size_t chosen_held = 0;
    for (auto it = all_.begin(); it != all_.end(); ++it) {
      if (now - it->accepted < SERVE_GRACE || (own_full && it->host != host)) continue;
      const std::size_t held = held_by(it->host);
      if (chosen == all_.end() || held > chosen_held ||
          (held == chosen_held && it->rate(now) < chosen->rate(now))) {
        chosen = it;
        chosen_held = held;
      }
    }
    if (chosen == all_.end()) return false;
    all_.erase(chosen);
    return true;
  }

  Limits limits_;
  std::vector<Served> all_;
};

}  // namespace

// One thread serves every connection: a reader that takes its bytes slowly
// holds a place, never the thread.
void serve_loop(TcpListener listener, const std::filesystem::path& path, const Limits& limits,
                std::stop_token stop) {
  const EnvelopeFile file(path);
  const OwnedFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  const std::stop_callback on_stop(stop, [fd = wake.get()] { (void)::eventfd_write(fd, 1); });
  ServedConnections served(limits);
  std::vector<pollfd> polls;
  auto accept_after = Steady::now();
  while (!stop.stop_requested()) {
    const auto now = Steady::now();
    polls.assign({pollfd{wake.get(), POLLIN, 0}});
    // After a failed accept the listener rests a moment, so that a persistent
    // failure (no descriptors left) does not spin the thread.
    if (now >= accept_after) polls.push_back(pollfd{listener.native_handle(), POLLIN, 0});
    served.add_polls(polls);
    auto until = served.next_deadline();
    if (now < accept_after) until = std::min(until.value_or(accept_after), accept_after);
    // Without its wake descriptor the loop looks at the stop request every so often.
    if (wake.get() < 0) until = std::min(until.value_or(now + STOP_LOOK), now + STOP_LOOK);
    if (::poll(polls.data(), polls.size(), until ? detail::remaining_ms(*until) : -1) < 0 && errno != EINTR) {
      std::this_thread::sleep_for(ACCEPT_RETRY_PAUSE);
      continue;
    }
    const auto woke = Steady::now();
    served.serve(polls, woke);
    const bool listener_ready = std::ranges::any_of(
        polls, [&](const pollfd& p) { return p.fd == listener.native_handle() && p.revents != 0; });
    while (listener_ready && !stop.stop_requested()) {
      sockaddr_storage from{};
      socklen_t from_size = sizeof from;
      OwnedFd accepted(::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&from), &from_size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (accepted.get() < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) accept_after = woke + ACCEPT_RETRY_PAUSE;
        break;
      }
      // Its limits start once the file is read, which may take a while.
      auto body = file.current();
      served.admit(std::move(accepted), from, std::move(body), Steady::now());
    }
  }
}

std::expected<SignedBundle, NetError> fetch(std::string_view address, const Limits& limits) {
  auto stream = TcpStream::connect(address, limits);
  if (!stream) return std::unexpected(NetError{NetError::Io{stream.error().text}});
  auto body = read_frame(*stream);
  if (!body) return std::unexpected(body.error());
  auto envelope = SignedBundle::from_bytes(*body);
  if (!envelope) return std::unexpected(NetError{NetError::Share{envelope.error()}});
  return std::move(*envelope);
}

}  // namespace vormo_share::net
