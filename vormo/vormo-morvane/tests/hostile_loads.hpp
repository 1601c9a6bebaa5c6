#pragma once
// Hostile loads on a serving node, measured as a newcomer meets them: every
// honest fetch is made by a new peer (a new identity in a process of its own:
// dial, Noise, Yamux, fetch) started after the load is in place, so that
// the serving process's memory is the node's. Loads made
// of connections or streams come from stock js-libp2p peers (interop/crowd.mjs,
// many in one Node.js process, each with its own peer id); loads made of bytes
// from raw sockets. They come from several loopback addresses, the honest
// peer's own (127.0.0.1) among them. Shared by the tests and the benchmark,
// so it uses no test framework.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fesky_core/identity.hpp"
#include "js_peer.hpp"
#include "outside_tool/child_process.hpp"
#include "resident_memory.hpp"
#include "vormo_morvane/node.hpp"
#include "vormo_share/net.hpp"

namespace hostile_loads {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

// An io_context on two threads, as the application runs its node.
class Pool {
 public:
  Pool() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io.run(); });
  }
  ~Pool() {
    work_.reset();
    io.stop();
    threads_.clear();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  asio::any_io_executor executor() { return io.get_executor(); }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }

  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io);
  std::vector<std::jthread> threads_;
};

// Resident memory of this process, in KiB.
inline double resident_kib() {
  return static_cast<double>(libp2p_test::resident_kib("VmRSS"));
}

inline vormo_share::Bytes envelope_bytes(std::size_t size) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  const auto key = fesky_core::identity::Keypair::from_seed(seed);
  return *vormo_share::seal(key, {{"nota", std::string(size > 110 ? size - 110 : 0, 'x'), {"t"}}}, 42)->to_bytes();
}

// A node serving an envelope file on the stream protocol and, beside it, the
// plain-TCP server, both on 127.0.0.1, as the shell publishes.
class Served {
 public:
  explicit Served(std::size_t envelope_size, tarv_net::NodeSettings settings = {})
      : file_(std::filesystem::temp_directory_path() /
              ("vormo-hostile-" + std::to_string(::getpid()) + "-" + std::to_string(next_file()) + ".vormo")),
        node_(*vormo_morvane::VormoNode::standalone(pool_.executor(), std::move(settings))) {
    const auto bytes = envelope_bytes(envelope_size);
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    address_ = *pool_.run(node_.listen_str("/ip4/127.0.0.1/tcp/0"));
    port_ = libp2p::Multiaddr::parse(address_)->components().at(1).port().value_or(0);
    node_.run_serve([envelope = vormo_share::net::EnvelopeFile(file_)] { return envelope.current(); });
    auto listener = vormo_share::net::TcpListener::bind("127.0.0.1:0");
    tcp_address_ = "127.0.0.1:" + std::to_string(listener->port());
    tcp_server_ = std::jthread([listener = std::move(*listener), file = file_](std::stop_token stop) mutable {
      vormo_share::net::serve_loop(std::move(listener), file, {}, stop);
    });
  }
  ~Served() {
    tcp_server_ = {};
    std::filesystem::remove(file_);
  }

  // The node's address, with its peer id.
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  const std::string& tcp_address() const { return tcp_address_; }
  const vormo_morvane::VormoNode& node() const { return node_; }
  Pool& pool() { return pool_; }

 private:
  static int next_file() {
    static std::atomic<int> count = 0;
    return count++;
  }
  Pool pool_;
  std::filesystem::path file_;
  vormo_morvane::VormoNode node_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::string tcp_address_;
  std::jthread tcp_server_;
};

// How an honest newcomer fetches: from the node over its stream protocol, or from the plain-TCP server.
enum class Over { Stream, Tcp };

struct Attempt {
  bool ok = false;
  Millis took{};
  std::string error;
};

// One fetch by a peer that did not exist before, in a process of its own
// (tests/newcomer): over the node's stream protocol a new node with a new
// identity dials, upgrades and fetches; over plain TCP a new connection
// fetches. Its making is not timed.
inline Attempt fetch_by_newcomer(Over over, const std::string& address, std::chrono::seconds limit = 60s) {
  auto child = outside_tool::ChildProcess::start({NEWCOMER, over == Over::Stream ? "stream" : "tcp", address});
  if (!child) return {false, {}, child.error()};
  const int out = child->take_output();
  std::string line;
  const auto until = Clock::now() + limit;
  std::array<char, 512> some{};
  while (!line.ends_with('\n') && Clock::now() < until) {
    pollfd readable{out, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    const ssize_t n = ::read(out, some.data(), some.size());
    if (n <= 0) break;
    line.append(some.data(), static_cast<std::size_t>(n));
  }
  ::close(out);
  const auto said = nlohmann::json::parse(line, nullptr, false);
  if (said.is_discarded() || !said.is_object()) return {false, {}, "the newcomer said: " + line};
  return {said.value("ok", false), Millis(said.value("ms", 0.0)), said.value("error", "")};
}

// Whether the serving node, asked to dial a new peer, gets connected to it within `limit`.
inline bool dial_out_succeeds(Served& served, std::chrono::milliseconds limit = 5s) {
  Pool pool;
  auto target = vormo_morvane::VormoNode::standalone(pool.executor());
  if (!target) return false;
  const auto listened = pool.run(target->listen_str("/ip4/127.0.0.1/tcp/0"));
  if (!listened || !served.node().dial_str(*listened)) return false;
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    const auto all = served.pool().run(served.node().net()->connections());
    if (std::ranges::any_of(all, [&](const tarv_net::Conexion& c) { return c.peer_id == target->peer_id(); }))
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A load that is put in place and later leaves.
class Load {
 public:
  virtual ~Load() = default;
  // Empty when in place, else why not.
  virtual std::string start(Served& served) = 0;
  virtual void leave() = 0;
  // What the load did while in place, in a few words.
  virtual std::string stats() { return ""; }
};

// Stock js-libp2p peers in one Node.js process (interop/crowd.mjs), each
// dialling from one of `from` in turn. `then` is what they do once connected;
// the load leaves when they hang up.
class Crowd : public Load {
 public:
  using Then = std::function<nlohmann::json(const Served&)>;
  Crowd(int peers, std::vector<std::string> from, Then then = {})
      : peers_(peers), from_(std::move(from)), then_(std::move(then)) {}
  ~Crowd() override { leave(); }

  std::string start(Served& served) override {
    std::string from;
    for (const auto& a : from_) from += (from.empty() ? "" : ",") + a;
    const std::vector<std::string> args{"--from", from};
    auto started = pool_.run(libp2p_test::JsCrowd::start(peers_, args));
    if (!started) return started.error();
    js_ = std::move(*started);
    const auto dialled = command(libp2p_test::crowd_dial_command(served.address()));
    if (dialled.value("connected", 0) != peers_) return "connected: " + dialled.dump();
    if (then_) {
      const auto answer = command(then_(served));
      if (!answer.value("ok", false)) return answer.dump();
      opened_ = answer.value("opened", 0);
    }
    return "";
  }
  void leave() override {
    if (!js_) return;
    (void)command(libp2p_test::crowd_command("hangup"));
    pool_.run([](std::unique_ptr<libp2p_test::JsCrowd> js) -> asio::awaitable<void> {
      js.reset();
      co_return;
    }(std::move(js_)));
  }
  std::string stats() override {
    if (!js_) return "";
    const auto answer = command(libp2p_test::crowd_command("status"));
    return std::to_string(answer.value("connections", 0)) + " connections, " + std::to_string(opened_) +
           " streams opened, " + std::to_string(answer.value("held", 0)) + " held now, " +
           std::to_string(answer.value("reopened", 0)) + " opened again";
  }

 private:
  nlohmann::json command(nlohmann::json request) {
    return pool_.run(js_->command(std::move(request), std::chrono::seconds(60)));
  }
  int peers_;
  std::vector<std::string> from_;
  Then then_;
  int opened_ = 0;
  Pool pool_;
  std::unique_ptr<libp2p_test::JsCrowd> js_;
};

// "127.0.0.1" and `more` addresses after it, 127.0.0.2 on.
inline std::vector<std::string> loopback_addresses(int more) {
  std::vector<std::string> all{"127.0.0.1"};
  for (int i = 0; i < more; ++i)
    all.push_back("127.0." + std::to_string((i + 2) / 256) + "." + std::to_string((i + 2) % 256));
  return all;
}

// (a) Idle connections of `peers` stock peers with distinct ids.
inline std::unique_ptr<Load> idle_connections(int peers = 130) {
  return std::make_unique<Crowd>(peers, loopback_addresses(4));
}

// (b) `peers` ids each holding `each` envelope streams paused, unread, opened
// again whenever reset.
inline std::unique_ptr<Load> paused_streams(int peers = 8, int each = 4) {
  return std::make_unique<Crowd>(peers, loopback_addresses(3), [each](const Served& served) {
    return libp2p_test::crowd_hold_command(served.address(), std::string(vormo_morvane::SOBRE_PROTOCOL), each);
  });
}

// (g) `streams` envelope streams over `peers` connections, each given a full
// window of bytes the node does not read and left paused, unread.
inline std::unique_ptr<Load> full_windows(int peers = 3, int streams = 750) {
  return std::make_unique<Crowd>(peers, loopback_addresses(2), [=](const Served& served) {
    return libp2p_test::crowd_fill_command(served.address(), std::string(vormo_morvane::SOBRE_PROTOCOL),
                                           streams / peers, 256 * 1024);
  });
}

// Raw sockets to one port, each from its source address, kept up by a thread
// of their own: a socket the other side closes is opened again at once.
// `greeting` is what each sends once connected (nothing: silence).
class Sockets : public Load {
 public:
  enum class Target { Node, Tcp };
  Sockets(int count, std::vector<std::string> from, std::vector<std::uint8_t> greeting, Target target)
      : count_(count), from_(std::move(from)), greeting_(std::move(greeting)), target_(target) {}
  ~Sockets() override { leave(); }

  std::string start(Served& served) override {
    port_ = target_ == Target::Node ? served.port()
                                    : static_cast<std::uint16_t>(std::stoi(
                                          served.tcp_address().substr(served.tcp_address().rfind(':') + 1)));
    sockets_.assign(static_cast<std::size_t>(count_), -1);
    for (int i = 0; i < count_; ++i) open(static_cast<std::size_t>(i));
    keeping_ = std::jthread([this](std::stop_token stop) { keep_up(stop); });
    return "";
  }
  void leave() override {
    keeping_ = {};
    for (int& fd : sockets_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  std::string stats() override { return std::to_string(reopened_) + " sockets opened again"; }

 private:
  void open(std::size_t i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from_[i % from_.size()].c_str(), &source.sin_addr);
    const int on = 1;
    // Many sockets from one address: the source port is left to the kernel, even while old ones linger.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    sockets_[i] = fd;
    greeted_.resize(sockets_.size());
    greeted_[i] = greeting_.empty();
  }

  void keep_up(std::stop_token stop) {
    std::vector<pollfd> polls(sockets_.size());
    std::array<std::uint8_t, 4096> ignored{};
    while (!stop.stop_requested()) {
      for (std::size_t i = 0; i < sockets_.size(); ++i)
        polls[i] = pollfd{sockets_[i], static_cast<short>(POLLIN | (greeted_[i] ? 0 : POLLOUT)), 0};
      if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        if (polls[i].revents == 0) continue;
        if (!greeted_[i] && (polls[i].revents & POLLOUT) != 0) {
          greeted_[i] = true;
          (void)::send(sockets_[i], greeting_.data(), greeting_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if ((polls[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(sockets_[i], ignored.data(), ignored.size(), MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
        ::close(sockets_[i]);
        open(i);
        ++reopened_;
      }
    }
  }

  int count_;
  std::vector<std::string> from_;
  std::vector<std::uint8_t> greeting_;
  Target target_;
  std::uint16_t port_ = 0;
  std::vector<int> sockets_;
  std::vector<bool> greeted_;
  std::atomic<std::uint64_t> reopened_ = 0;
  std::jthread keeping_;
};

// (c) Sockets from the honest peer's own address that never say a word.
inline std::unique_ptr<Load> silent_sockets(int count = 200) {
  return std::make_unique<Sockets>(count, std::vector<std::string>{"127.0.0.1"}, std::vector<std::uint8_t>{},
                                   Sockets::Target::Node);
}

// (d) Handshakes refused at their first bytes, from `addresses` addresses,
// each one opened again as soon as the node closes it.
inline std::unique_ptr<Load> refused_handshakes(int addresses = 200) {
  // A protocol name no node speaks, in multistream's own framing.
  std::vector<std::uint8_t> refused{0x13};
  const std::string header = "/multistream/1.0.0\n";
  refused.insert(refused.end(), header.begin(), header.end());
  refused.push_back(0xff);
  refused.insert(refused.end(), 64, 0xff);
  auto from = loopback_addresses(addresses);
  from.erase(from.begin());  // not the honest peer's address: each churns from one of its own
  return std::make_unique<Sockets>(addresses, std::move(from), std::move(refused), Sockets::Target::Node);
}

// A reader of the plain-TCP server that takes about 1 KiB a second through a
// receive buffer of 4 KiB, so the server cannot hand the kernel its frame and
// be done with it.
class SlowReaders : public Load {
 public:
  explicit SlowReaders(int count) : count_(count) {}
  ~SlowReaders() override { leave(); }
  std::string start(Served& served) override {
    const auto& address = served.tcp_address();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count_; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int small = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return "a slow reader could not connect";
      }
      sockets_.push_back(fd);
    }
    reading_ = std::jthread([this](std::stop_token stop) {
      std::array<std::uint8_t, 64> some{};
      while (!stop.stop_requested()) {
        for (const int fd : sockets_) {
          if (::recv(fd, some.data(), some.size(), MSG_DONTWAIT) > 0) taken_ += some.size();
        }
        std::this_thread::sleep_for(62ms);
      }
    });
    return "";
  }
  void leave() override {
    reading_ = {};
    for (const int fd : sockets_) ::close(fd);
    sockets_.clear();
  }
  std::string stats() override { return std::to_string(taken_) + " bytes taken by the slow readers"; }

 private:
  int count_;
  std::vector<int> sockets_;
  std::atomic<std::size_t> taken_ = 0;
  std::jthread reading_;
};

// (f)
inline std::unique_ptr<Load> slow_readers(int count = 5) {
  return std::make_unique<SlowReaders>(count);
}

// What one load did to newcomers, beside the same node unloaded in the same run.
struct Figures {
  std::string problem;                      // the load could not be put in place
  std::string load_stats;                   // what the load did, once the fetches beside it were made
  std::vector<Attempt> unloaded, loaded;    // in the order made
  bool dialled_out = false;                 // the node's own dial during the load
  double resident_before_kib = 0, resident_after_kib = 0;

  int successes() const {
    return static_cast<int>(std::ranges::count_if(loaded, [](const Attempt& a) { return a.ok; }));
  }
  static std::vector<double> times(const std::vector<Attempt>& attempts) {
    std::vector<double> out;
    for (const auto& a : attempts) out.push_back(a.took.count());
    std::ranges::sort(out);
    return out;
  }
  static double median(const std::vector<Attempt>& attempts) {
    const auto all = times(attempts);
    return all.empty() ? 0 : all[all.size() / 2];
  }
  static double fastest(const std::vector<Attempt>& attempts) {
    const auto all = times(attempts);
    return all.empty() ? 0 : all.front();
  }
  // Loaded median over unloaded median.
  double ratio() const { return median(loaded) / std::max(median(unloaded), 1e-3); }
  std::string failures() const {
    std::string out;
    for (const auto& a : loaded) {
      if (!a.ok) out += a.error + "; ";
    }
    return out;
  }
};

// `fetches` honest fetches by new peers unloaded, the load put in place,
// `fetches` more and the node's own dial, then the load leaves and, once
// `settle` has passed, resident memory is read again.
inline Figures measure(Served& served, Load& load, Over over, int fetches = 5,
                       std::chrono::milliseconds settle = 2s) {
  const auto fetch = [&] {
    return fetch_by_newcomer(over, over == Over::Stream ? served.address() : served.tcp_address());
  };
  Figures figures;
  for (int i = 0; i < fetches; ++i) figures.unloaded.push_back(fetch());
  std::this_thread::sleep_for(300ms);
  figures.resident_before_kib = resident_kib();
  figures.problem = load.start(served);
  if (!figures.problem.empty()) return figures;
  std::this_thread::sleep_for(500ms);  // the load reaches the node
  for (int i = 0; i < fetches; ++i) figures.loaded.push_back(fetch());
  figures.dialled_out = dial_out_succeeds(served);
  figures.load_stats = load.stats();
  load.leave();
  // Gone once the node has closed every connection of it, or after 10 s.
  const auto until = Clock::now() + 10s;
  while (Clock::now() < until && !served.pool().run(served.node().net()->connections()).empty())
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(settle);
  figures.resident_after_kib = resident_kib();
  return figures;
}

}  // namespace hostile_loads
