#include "vormo_app/publishing.hpp"

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>

#include "env/env.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/node_runtime.hpp"
#include "vormo_app/system_error.hpp"
#include "vormo_morvane/node.hpp"
#include "vormo_share/discovery.hpp"
#include "vormo_share/net.hpp"

namespace vormo_app {

namespace modelo {

std::shared_ptr<NodeRuntime> NodeRuntime::start() {
  std::shared_ptr<NodeRuntime> runtime(new NodeRuntime());
  try {
    for (int i = 0; i < 2; ++i) runtime->threads_.emplace_back([io = &runtime->io_] { io->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return runtime;
}

NodeRuntime::~NodeRuntime() {
  work_.reset();
  io_.stop();
  for (auto& thread : threads_) {
    // Dropped from one of its own tasks, a thread cannot wait for itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace modelo

namespace sharing {

using modelo::Msg;
using modelo::NodeRuntime;
using vormo_morvane::VormoNode;
namespace msg = modelo::msg;

namespace {

constexpr std::string_view DEFAULT_ADDRESS = "127.0.0.1:7700";
constexpr std::string_view EVERY_INTERFACE = "/ip4/0.0.0.0/tcp/0";
constexpr auto BEACON_PERIOD = std::chrono::seconds(2);
constexpr std::string_view BEACON_NAME = "vormo";

// Dials the relay, lets the connection settle and reserves a circuit through
// it; either way the outcome comes back as a message.
asio::awaitable<void> reach_through_relay(estado::Handle handle, VormoNode node, std::string relay,
                                          std::chrono::milliseconds settling_time) {
  (void)node.dial_str(relay);
  asio::steady_timer settling(co_await asio::this_coro::executor, settling_time);
  co_await settling.async_wait(asio::use_awaitable);
  auto listened = co_await node.listen_str(relay + "/p2p-circuit");
  msg::RelayReachable reached;
  if (listened) {
    reached.outcome = std::move(*listened);
  } else {
    reached.outcome = std::unexpected(vormo_morvane::to_string(listened.error()));
  }
  handle.dispatch(Msg{std::move(reached)});
}

void start_bundle_server(vormo_share::net::TcpListener listener, std::filesystem::path bundle) {
  std::thread([listener = std::move(listener), bundle = std::move(bundle)]() mutable {
    vormo_share::net::serve_loop(std::move(listener), bundle);
  }).detach();
}

void start_beacons(vormo_share::discovery::Beacon beacon) {
  std::thread([beacon = std::move(beacon)] {
    for (;;) {
      (void)vormo_share::discovery::anunciar(beacon);
      std::this_thread::sleep_for(BEACON_PERIOD);
    }
  }).detach();
}

std::string last_chars(const std::string& text, std::size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

}  // namespace

std::string bind_addr() {
  return env::get("VORMO_BIND").value_or(std::string(DEFAULT_ADDRESS));
}

std::string peer_addr() {
  return env::get("VORMO_PEER").value_or(std::string(DEFAULT_ADDRESS));
}

std::optional<std::string> start_node(std::optional<RunningNode>& running) {
  if (running) return running->escucha;
  auto runtime = NodeRuntime::start();
  if (!runtime) return std::nullopt;
  auto node = VormoNode::standalone(runtime->executor());
  if (!node) return std::nullopt;
  auto shared = std::make_shared<const VormoNode>(std::move(*node));
  const auto listened = runtime->block_on(shared->listen_str(std::string(EVERY_INTERFACE)));
  if (const auto bootstrap = env::get("VORMO_BOOTSTRAP")) (void)shared->dial_str(*bootstrap);
  running = RunningNode{std::move(runtime), std::move(shared), listened.value_or("")};
  return running->escucha;
}

std::optional<std::string> publish_on_lan(const effect::PublishOnLan& publish) {
  auto listener = vormo_share::net::TcpListener::bind(publish.address);
  if (!listener) {
    const auto& error = listener.error();
    return error.code != 0 ? system_error_text(error.code) : error.text;
  }
  vormo_share::discovery::Beacon beacon;
  if (publish.author) beacon.author = *publish.author;
  beacon.port = listener->port();
  beacon.name = std::string(BEACON_NAME);
  start_bundle_server(std::move(*listener), publish.bundle);
  start_beacons(std::move(beacon));
  return std::nullopt;
}

void serve_on_node(const RunningNode& running, const std::filesystem::path& bundle) {
  running.node->run_serve([file = vormo_share::net::EnvelopeFile(bundle)] { return file.current(); });
  running.node->anunciar();
}

void reach_through_relay(const RunningNode& running, std::string relay, std::chrono::milliseconds settling,
                         const estado::Handle& handle) {
  asio::co_spawn(running.runtime->executor(), reach_through_relay(handle, *running.node, std::move(relay), settling),
                 asio::detached);
}

Msg discover_peers(std::shared_ptr<NodeRuntime> runtime, std::shared_ptr<const VormoNode> node,
                   std::optional<vormo_share::PublicKey> own, std::chrono::milliseconds listening) {
  std::vector<modelo::PeerInfo> peers;
  const auto heard = vormo_share::discovery::descubrir(listening);
  for (const auto& seen : heard ? *heard : std::vector<vormo_share::discovery::PeerVisto>{}) {
    if (own && seen.beacon.author == *own) continue;
    const auto address = seen.from.to_string();
    peers.push_back(modelo::PeerInfo{
        address,
        "LAN · " + seen.beacon.name + " · " + vormo_share::tag_de(seen.beacon.author) + " · " + address,
        seen.beacon.author});
  }
  if (runtime && node) {
    for (const auto& provider : runtime->block_on(node->descubrir())) {
      auto text = provider.to_string();
      auto label = "DHT · …" + last_chars(text, 8);
      peers.push_back(modelo::PeerInfo{std::move(text), std::move(label), std::nullopt});
    }
  }
  return Msg{msg::DiscoveryResult{std::move(peers)}};
}

Msg fetch_by_tcp(std::string address, std::optional<vormo_share::PublicKey> beacon_author) {
  auto fetched = vormo_share::net::fetch(address);
  if (!fetched) {
    return Msg{msg::Received{
        std::unexpected("no se pudo recibir de " + address + ": " + to_string(fetched.error()))}};
  }
  // An envelope whose signature holds names its author for sure; the beacon must have named the same
  // one. The signature is checked only when the authors differ: the import checks it anyway.
  if (beacon_author && *beacon_author != vormo_share::PublicKey{} &&
      fetched->bundle.author != *beacon_author && vormo_share::open(*fetched)) {
    return Msg{msg::Received{std::unexpected(
        "el autor del sobre (" + vormo_share::tag_de(fetched->bundle.author) + ") no es el de la baliza (" +
        vormo_share::tag_de(*beacon_author) + ") — sobre rechazado")}};
  }
  return Msg{msg::Received{std::move(*fetched)}};
}

Msg fetch_by_node(std::shared_ptr<NodeRuntime> runtime, std::shared_ptr<const VormoNode> node,
                  std::string address, bool multiaddr) {
  auto fetched = runtime->block_on(multiaddr ? node->fetch_addr_str(std::move(address))
                                             : node->fetch_peer_str(std::move(address)));
  if (!fetched)
    return Msg{msg::Received{std::unexpected("p2p: " + vormo_morvane::to_string(fetched.error()))}};
  return Msg{msg::Received{std::move(*fetched)}};
}

}  // namespace sharing
}  // namespace vormo_app
