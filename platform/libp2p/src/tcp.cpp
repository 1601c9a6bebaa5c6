#include "libp2p/tcp.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <algorithm>
#include <deque>
#include <map>

#include "libp2p/event.hpp"

namespace libp2p {
namespace detail {
namespace {

// Inbound connections being upgraded or waiting for accept(). Past the cap a
// pending upgrade gives way to the newcomer (see ListenerCore::make_room_for);
// only when every pending one already waits for accept() is the newcomer
// turned away.
constexpr std::size_t MAX_PENDING_INBOUND = 64;

// An inbound socket while it is upgraded, so that the listener can give it up.
struct PendingInbound {
  asio::ip::tcp::socket* socket = nullptr;  // null once its channel is gone
  std::size_t received = 0;                 // bytes the upgrade has read
  int steps = 0;                            // of the upgrade, taken (see UpgradeProgress)
  bool refused = false;                     // a proposal of the peer's was refused
  std::uint64_t order = 0;                  // accepted after every lower one
  asio::ip::address from;
  const std::size_t* from_holds = nullptr;  // the listener's count of upgrades from `from`, while pending

  // What the peer has sent so far: what the upgrade has read, or before it
  // reads, what waits in the socket.
  std::size_t sent() const {
    if (received > 0 || socket == nullptr) return received;
    asio::error_code ec;
    const std::size_t waiting = socket->available(ec);
    return ec ? 0 : waiting;
  }

  void give_up() {
    if (socket == nullptr) return;
    asio::error_code ignored;
    socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
  }
};

Error io_error(const asio::error_code& ec) {
  return Error{ErrorKind::Io, ec.message()};
}

Error unsupported(const Multiaddr& address) {
  return Error{ErrorKind::UnsupportedAddress, "el transporte no atiende " + address.to_string()};
}

class TcpChannel final : public Channel {
 public:
  explicit TcpChannel(asio::ip::tcp::socket socket, std::shared_ptr<PendingInbound> pending = nullptr)
      : socket_(std::move(socket)), pending_(std::move(pending)) {
    if (pending_) pending_->socket = &socket_;
  }
  ~TcpChannel() override {
    if (pending_) pending_->socket = nullptr;
  }
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;

  asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer) override {
    asio::error_code ec;
    const std::size_t n = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                           asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return 0;
    if (ec) co_return std::unexpected(io_error(ec));
    if (pending_) pending_->received += n;
    co_return n;
  }

  asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes) override {
    asio::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(io_error(ec));
    co_return std::expected<void, Error>{};
  }

  void close() override {
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  void upgrade_progress(UpgradeProgress progress) override {
    if (!pending_) return;
    if (progress == UpgradeProgress::Step) ++pending_->steps;
    if (progress == UpgradeProgress::Refused) pending_->refused = true;
  }

 private:
  asio::ip::tcp::socket socket_;
  std::shared_ptr<PendingInbound> pending_;
};

Multiaddr address_of(const asio::ip::tcp::endpoint& endpoint) {
  const auto ip = endpoint.address();
  Component host = ip.is_v4() ? Component::ip4(ip.to_v4().to_bytes()) : Component::ip6(ip.to_v6().to_bytes());
  return Multiaddr({std::move(host), Component::tcp(endpoint.port())});
}

// /ip4/…/tcp/… or /ip6/…/tcp/…, with a final /p2p/… when `peer_allowed`.
std::optional<asio::ip::tcp::endpoint> endpoint_of(const Multiaddr& address, bool peer_allowed) {
  const auto& c = address.components();
  const std::size_t n = peer_allowed && address.peer_id() ? c.size() - 1 : c.size();
  if (n != 2 || c[1].protocol != Protocol::Tcp || !c[1].port()) return std::nullopt;
  if (c[0].protocol == Protocol::Ip4 && c[0].value.size() == 4) {
    asio::ip::address_v4::bytes_type b;
    std::copy(c[0].value.begin(), c[0].value.end(), b.begin());
    return asio::ip::tcp::endpoint(asio::ip::address_v4(b), *c[1].port());
  }
  if (c[0].protocol == Protocol::Ip6 && c[0].value.size() == 16) {
    asio::ip::address_v6::bytes_type b;
    std::copy(c[0].value.begin(), c[0].value.end(), b.begin());
    return asio::ip::tcp::endpoint(asio::ip::address_v6(b), *c[1].port());
  }
  return std::nullopt;
}

// The concrete addresses of a bound endpoint: itself, or for an unspecified
// address one per interface address of that family.
std::vector<Multiaddr> concrete_addresses(const asio::ip::tcp::endpoint& bound) {
  if (!bound.address().is_unspecified()) return {address_of(bound)};
  std::vector<Multiaddr> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {address_of(bound)};
  for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr) continue;
    std::optional<asio::ip::address> ip;
    if (bound.address().is_v4() && ifa->ifa_addr->sa_family == AF_INET) {
      asio::ip::address_v4::bytes_type b;
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr, 4);
      ip = asio::ip::address_v4(b);
    } else if (bound.address().is_v6() && ifa->ifa_addr->sa_family == AF_INET6) {
      asio::ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr)->sin6_addr, 16);
      const asio::ip::address_v6 v6(b);
      if (v6.is_link_local()) continue;  // unusable without its interface
      ip = v6;
    }
    if (!ip) continue;
    auto address = address_of({*ip, bound.port()});
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
  }
  freeifaddrs(list);
  if (out.empty()) out.push_back(address_of(bound));
  // The first is the one a node reports for the listener: one that another
  // machine can reach, when there is one.
  std::ranges::stable_partition(out, [](const Multiaddr& a) { return !endpoint_of(a, false)->address().is_loopback(); });
  return out;
}

}  // namespace

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
 public:
  ListenerCore(asio::ip::tcp::acceptor acceptor, Identity identity, ConnectionOptions options)
      : acceptor_(std::move(acceptor)),
        identity_(std::move(identity)),
        options_(std::move(options)),
        ready_(acceptor_.get_executor()) {}

  void start() {
    addresses_ = concrete_addresses(acceptor_.local_endpoint());
    asio::co_spawn(acceptor_.get_executor(), accept_loop(shared_from_this()), asio::detached);
  }

  asio::awaitable<std::expected<Connection, Error>> accept() {
    for (;;) {
      if (!results_.empty()) {
        auto result = std::move(results_.front());
        results_.pop_front();
        co_return result;
      }
      if (closed_) co_return std::unexpected(Error{ErrorKind::Closed, "escucha cerrada"});
      co_await ready_.wait();
    }
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    results_.clear();
    ready_.notify();
  }

  bool is_open() const { return !closed_; }
  std::vector<Multiaddr> addresses_;

 private:
  asio::awaitable<void> accept_loop(std::shared_ptr<ListenerCore> self) {
    while (!closed_) {
      asio::error_code ec;
      auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (closed_) break;
      if (ec) {
        // Out of descriptors and the like: wait a moment instead of spinning.
        asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(100));
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      const auto remote = socket.remote_endpoint(ec);
      if (ec) continue;  // the socket closes as it goes
      // Counted from now, before the upgrade's task first runs.
      auto pending = std::make_shared<PendingInbound>();
      pending->from = remote.address();
      pending->order = ++accepted_;
      pending->socket = &socket;
      const bool admitted = make_room_for(*pending);
      pending->socket = nullptr;  // the upgrade's channel takes it over
      if (!admitted) continue;
      add_pending(pending);
      asio::co_spawn(acceptor_.get_executor(), upgrade(self, std::move(socket), std::move(pending)),
                     asio::detached);
    }
  }

  // Room for `newcomer` (not counted yet) within its address's share and the
  // listener's cap. False when the newcomer itself is the one to give way.
  bool make_room_for(const PendingInbound& newcomer) {
    if (held_by(newcomer.from) >= options_.max_pending_inbound_per_address &&
        !give_way(newcomer, [&](const PendingInbound& p) { return p.from == newcomer.from; })) {
      return false;
    }
    if (upgrading_.size() + results_.size() >= MAX_PENDING_INBOUND &&
        !give_way(newcomer, [](const PendingInbound&) { return true; })) {
      return false;
    }
    return true;
  }

  // Gives up the least valuable upgrade of those `among` picks, the newcomer
  // beside them: one from the address holding the most; of those one whose
  // proposal was refused, then the one that has come the fewest steps, then
  // sent the fewest bytes, then the oldest (silent the longest, when it has
  // sent nothing). A handshake under way so never goes before a silent or a
  // refused one. False when that is the newcomer.
  template <class Among>
  bool give_way(const PendingInbound& newcomer, Among among) {
    const auto found = pending_from_.find(newcomer.from);
    const std::size_t* newcomer_holds = found == pending_from_.end() ? nullptr : &found->second;
    const auto held = [&](const PendingInbound& p) {
      if (&p == &newcomer) return (newcomer_holds ? *newcomer_holds : 0) + 1;
      return *p.from_holds + (p.from_holds == newcomer_holds ? 1 : 0);
    };
    const auto worse = [&](const PendingInbound& a, const PendingInbound& b) {
      if (const auto ha = held(a), hb = held(b); ha != hb) return ha > hb;
      if (a.refused != b.refused) return a.refused;
      if (a.steps != b.steps) return a.steps < b.steps;
      if (const auto sa = a.sent(), sb = b.sent(); sa != sb) return sa < sb;
      return a.order < b.order;
    };
    const PendingInbound* least = &newcomer;
    std::shared_ptr<PendingInbound> victim;
    for (const auto& p : upgrading_) {
      if (among(*p) && worse(*p, *least)) {
        least = p.get();
        victim = p;
      }
    }
    if (!victim) return false;
    give_up(std::move(victim));
    return true;
  }

  std::size_t held_by(const asio::ip::address& from) const {
    const auto it = pending_from_.find(from);
    return it == pending_from_.end() ? 0 : it->second;
  }

  void add_pending(std::shared_ptr<PendingInbound> pending) {
    auto& holds = pending_from_[pending->from];
    ++holds;
    pending->from_holds = &holds;
    upgrading_.push_back(std::move(pending));
  }

  // Forgets a pending upgrade; false when it was already forgotten (given up).
  bool remove_pending(const std::shared_ptr<PendingInbound>& pending) {
    if (std::erase(upgrading_, pending) == 0) return false;
    if (const auto it = pending_from_.find(pending->from); it != pending_from_.end() && --it->second == 0)
      pending_from_.erase(it);
    pending->from_holds = nullptr;
    return true;
  }

  void give_up(std::shared_ptr<PendingInbound> pending) {
    remove_pending(pending);
    pending->give_up();
  }

  asio::awaitable<void> upgrade([[maybe_unused]] std::shared_ptr<ListenerCore> self,
                                asio::ip::tcp::socket socket, std::shared_ptr<PendingInbound> pending) {
    asio::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    const auto local = socket.local_endpoint(ec);
    const auto remote = socket.remote_endpoint(ec);
    if (ec || std::ranges::find(upgrading_, pending) == upgrading_.end()) {
      remove_pending(pending);
      co_return;
    }
    auto channel = std::make_unique<TcpChannel>(std::move(socket), pending);
    // A peer that has not begun multistream-select by now is not about to.
    Deadline silent(acceptor_.get_executor(), options_.inbound_first_bytes_timeout, [pending] {
      if (pending->received == 0) pending->give_up();
    });
    auto result = co_await Connection::upgrade_inbound(std::move(channel), identity_, address_of(local),
                                                       address_of(remote), options_);
    remove_pending(pending);
    if (closed_) co_return;
    results_.push_back(std::move(result));
    ready_.notify();
  }

  asio::ip::tcp::acceptor acceptor_;
  Identity identity_;
  ConnectionOptions options_;
  Event ready_;
  std::deque<std::expected<Connection, Error>> results_;
  std::vector<std::shared_ptr<PendingInbound>> upgrading_;  // oldest first
  std::map<asio::ip::address, std::size_t> pending_from_;   // upgrades per address
  std::uint64_t accepted_ = 0;
  bool closed_ = false;
};

}  // namespace detail

asio::awaitable<std::expected<Connection, Error>> dial_tcp(asio::any_io_executor executor,
                                                           const Multiaddr& address, Identity identity,
                                                           ConnectionOptions options) {
  const auto endpoint = detail::endpoint_of(address, true);
  if (!endpoint) co_return std::unexpected(detail::unsupported(address));
  const auto started = std::chrono::steady_clock::now();

  auto socket = std::make_shared<asio::ip::tcp::socket>(executor);
  asio::error_code ec;
  {
    Deadline deadline(executor, options.handshake_timeout, [socket] {
      asio::error_code ignored;
      socket->close(ignored);
    });
    co_await socket->async_connect(*endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (deadline.fired())
      co_return std::unexpected(Error{ErrorKind::Timeout, "conexión TCP a " + address.to_string()});
  }
  if (ec) co_return std::unexpected(Error{ErrorKind::Io, address.to_string() + ": " + ec.message()});
  socket->set_option(asio::ip::tcp::no_delay(true), ec);
  const auto local = socket->local_endpoint(ec);
  if (ec) co_return std::unexpected(detail::io_error(ec));

  // What is left of the time allowed goes to the upgrade.
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  options.handshake_timeout = std::max(std::chrono::milliseconds(1), options.handshake_timeout - spent);
  co_return co_await Connection::upgrade_outbound(
      std::make_unique<detail::TcpChannel>(std::move(*socket)), std::move(identity), address.peer_id(),
      detail::address_of(local), detail::address_of(*endpoint), std::move(options));
}

std::expected<TcpListener, Error> TcpListener::listen(asio::any_io_executor executor,
                                                      const Multiaddr& address, Identity identity,
                                                      ConnectionOptions options) {
  const auto endpoint = detail::endpoint_of(address, false);
  if (!endpoint) return std::unexpected(detail::unsupported(address));
  asio::ip::tcp::acceptor acceptor(executor);
  asio::error_code ec;
  acceptor.open(endpoint->protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  // An IPv6 listener leaves IPv4 to listeners of its own.
  if (!ec && endpoint->address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.bind(*endpoint, ec);
  if (!ec) acceptor.listen(TCP_BACKLOG, ec);
  if (ec) return std::unexpected(Error{ErrorKind::Io, ec.message()});
  auto core =
      std::make_shared<detail::ListenerCore>(std::move(acceptor), std::move(identity), std::move(options));
  core->start();
  return TcpListener(std::move(core));
}

TcpListener::TcpListener(std::shared_ptr<detail::ListenerCore> core) : core_(std::move(core)) {}
TcpListener::TcpListener(TcpListener&&) noexcept = default;
TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
  }
  return *this;
}
TcpListener::~TcpListener() {
  close();
}

const std::vector<Multiaddr>& TcpListener::addresses() const {
  return core_->addresses_;
}

asio::awaitable<std::expected<Connection, Error>> TcpListener::accept() {
  if (!core_) co_return std::unexpected(Error{ErrorKind::Closed, "escucha cerrada"});
  auto core = core_;  // the listener may be moved while this waits
  co_return co_await core->accept();
}

void TcpListener::close() {
  if (core_) core_->close();
}

bool TcpListener::is_open() const {
  return core_ && core_->is_open();
}

}  // namespace libp2p
