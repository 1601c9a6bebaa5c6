/*
 * Builds a node and offers the thread-side handle to it. with_keypair assembles transport,
 * behaviour and swarm on one strand, gives the swarm to the node task and keeps only the queues,
 * the stream control and the identity. From then on the methods work by pushing commands: some
 * return at once, while the queries send a one-shot reply channel along and await it. Listening
 * needs two answers, the listener's id from the reply and then its address or failure from the
 * shared listen_events queue, so those calls take turns under listen_lock.
 */
#include "tarv_net/morvane_net.hpp"

#include <asio/strand.hpp>
#include <cstdio>

#include "channels.hpp"
#include "crypto/random.hpp"
#include "libp2p/swarm.hpp"
#include "libp2p/transport.hpp"
#include "node_task.hpp"

namespace tarv_net {
namespace {

constexpr const char* TASK_GONE = "la tarea del swarm ya no está viva";

// The newline is added first so that the whole line goes out in a single fwrite call.
void to_standard_error(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

NodeError listen_error(std::string address, std::string reason) {
  return NodeError{NodeError::Listen{std::move(address), std::move(reason)}};
}

// The discovery behaviour is created first, whatever the environment says;
// then the decision keeps or drops it.
std::unique_ptr<libp2p::mdns::Mdns> local_discovery(
    asio::any_io_executor executor, const libp2p::PeerId& peer, const NodeSettings& settings,
    const std::function<void(std::string_view)>& diagnostics) {
  // Without a source in the settings, discovery draws from the system's random source.
  auto& random = settings.random ? *settings.random : crypto::system_random();
  auto created = libp2p::mdns::Mdns::create(std::move(executor), peer, settings.mdns, random);
  auto decision = created ? decide_mdns({}) : decide_mdns(std::unexpected(created.error().to_string()));
  if (decision.line) diagnostics(*decision.line);
  // present is also false when creation failed, so past this line created holds a value. An Mdns
  // that was created but switched off is destroyed here without being started.
  if (!decision.present) return nullptr;
  (*created)->start();
  return std::move(*created);
}

}  // namespace

std::string to_string(const NodeError& error) {
  if (const auto* t = std::get_if<NodeError::Transport>(&error.kind))
    return "transport build failed: " + t->text;
  const auto& l = std::get<NodeError::Listen>(error.kind);
  return "no se pudo escuchar en " + l.address + ": " + l.reason;
}

// What the handle shares with the node task: the task holds the same two queues through its own
// shared pointers, so they outlive whichever side goes first.
struct MorvaneNet::Channels {
  libp2p::Identity keypair;
  std::shared_ptr<detail::Queue<detail::Command>> commands;
  std::shared_ptr<detail::Queue<detail::ListenEvent>> listen_events;
  detail::AsyncMutex listen_lock;
};

std::expected<std::shared_ptr<MorvaneNet>, NodeError> MorvaneNet::create(asio::any_io_executor executor,
                                                                         NodeSettings settings) {
  // A new identity at each call, so a node that must keep its peer id has to go through
  // with_keypair. The key comes from the system source even when settings.random is set.
  const auto keypair = crypto::Ed25519KeyPair::generate(crypto::system_random());
  return with_keypair(keypair, std::move(executor), std::move(settings));
}

std::expected<std::shared_ptr<MorvaneNet>, NodeError> MorvaneNet::with_keypair(
    const crypto::Ed25519KeyPair& keypair, asio::any_io_executor executor, NodeSettings settings) {
  auto channels = std::make_unique<Channels>();
  // One shared copy serves the behaviour, the swarm and the handle, so the caller's key pair need
  // not outlive this call.
  channels->keypair = std::make_shared<const crypto::Ed25519KeyPair>(keypair.clone());
  const auto peer_id = libp2p::PeerId::from_ed25519(channels->keypair->public_key());
  // Transport, behaviour and swarm share this strand, which keeps their handlers from running at
  // the same time even if the executor has several threads.
  asio::any_io_executor strand = asio::make_strand(executor);

  // Transport: TCP with Noise and Yamux, then names resolved before dialling,
  // then circuits through relays for addresses with /p2p-circuit.
  auto resolver = settings.resolver;
  // Only the default resolver can fail here, and that is the one error this function returns. Its
  // limit is the time allowed for establishing a connection.
  if (!resolver) {
    libp2p::SystemResolverOptions options;
    options.limit = settings.establish_timeout;
    auto system = libp2p::system_resolver(strand, options);
    if (!system) return std::unexpected(NodeError{NodeError::Transport{system.error().to_string()}});
    resolver = std::move(*system);
  }
  // One call yields both halves of the relay client: the wrapped transport goes to the swarm and
  // the client to the behaviour.
  auto [transport, relay_client] =
      libp2p::relay::client(strand, libp2p::dns_transport(libp2p::tcp_transport(strand), std::move(resolver)),
                            settings.relay_client);

  auto diagnostics = settings.diagnostics ? std::move(settings.diagnostics) : to_standard_error;
  RelayParts relay{std::move(relay_client), settings.relay, settings.dcutr};
  auto behaviour = std::make_unique<MorvaneBehaviour>(strand, channels->keypair, std::move(settings.kademlia),
                                                      local_discovery(strand, peer_id, settings, diagnostics),
                                                      settings.autonat, std::move(relay));
  // Both the pointer and the stream control must be taken now, because the swarm takes ownership
  // of the behaviour below.
  auto* behaviour_view = behaviour.get();
  auto control = behaviour->streams().control();

  libp2p::SwarmConfig config;
  config.establish_timeout = settings.establish_timeout;
  config.idle_timeout = settings.idle_timeout;
  config.low_watermark = settings.low_watermark;
  config.high_watermark = settings.high_watermark;
  config.max_connections = settings.max_connections;
  config.grace_period = settings.grace_period;
  config.random = settings.random;
  auto swarm = std::make_unique<libp2p::Swarm>(strand, channels->keypair, std::move(transport),
                                               std::move(behaviour), config);

  channels->commands = std::make_shared<detail::Queue<detail::Command>>();
  channels->listen_events = std::make_shared<detail::Queue<detail::ListenEvent>>();
  detail::NodeParts parts;
  parts.swarm = std::move(swarm);
  parts.behaviour = behaviour_view;
  parts.commands = channels->commands;
  parts.listen_events = channels->listen_events;
  parts.diagnostics = std::move(diagnostics);
  // The node task installs its wake-up hook on the command queue during this call, before the
  // handle exists and anyone can push.
  detail::spawn_node_task(std::move(parts));

  return std::shared_ptr<MorvaneNet>(
      new MorvaneNet(peer_id, std::move(control), strand, std::move(channels)));
}

MorvaneNet::MorvaneNet(libp2p::PeerId peer_id, libp2p::StreamControl control, asio::any_io_executor executor,
                       std::unique_ptr<Channels> channels)
    : peer_id_(std::move(peer_id)),
      control_(std::move(control)),
      executor_(std::move(executor)),
      channels_(std::move(channels)) {}

// Later pushes are refused, commands already queued can still be taken, and a coroutine waiting on
// an empty queue is resumed with nullopt.
MorvaneNet::~MorvaneNet() {
  channels_->commands->close();
  channels_->listen_events->close();
}

// Returns before the dial is tried and reports no result; once the queue is closed the command is
// dropped. The other methods without a return value work the same way.
void MorvaneNet::dial(libp2p::Multiaddr address) {
  channels_->commands->push(detail::command::Dial{std::move(address)});
}

void MorvaneNet::block_peer(libp2p::PeerId peer) {
  channels_->commands->push(detail::command::BlockPeer{std::move(peer)});
}

void MorvaneNet::unblock_peer(libp2p::PeerId peer) {
  channels_->commands->push(detail::command::UnblockPeer{std::move(peer)});
}

void MorvaneNet::add_dht_peer(libp2p::PeerId peer, libp2p::Multiaddr address) {
  channels_->commands->push(detail::command::AddDhtPeer{std::move(peer), std::move(address)});
}

// The key is copied into the command, so the caller's buffer is free again on return.
void MorvaneNet::start_providing(std::span<const std::uint8_t> key) {
  channels_->commands->push(detail::command::StartProviding{{key.begin(), key.end()}});
}

void MorvaneNet::stop_providing(std::span<const std::uint8_t> key) {
  channels_->commands->push(detail::command::StopProviding{{key.begin(), key.end()}});
}

asio::awaitable<std::expected<libp2p::Multiaddr, NodeError>> MorvaneNet::try_listen(
    libp2p::Multiaddr address) {
  Channels& channels = *channels_;
  const std::string text = address.to_string();
  // Held until this coroutine finishes. Two listens reading the queue at once would each discard
  // the other's events as left over, and could then wait for ever.
  auto guard = co_await channels.listen_lock.lock();

  auto [reply, answer] = detail::reply_channel<std::expected<libp2p::ListenerId, std::string>>();
  detail::command::Listen listen{std::move(address), std::move(reply)};
  // The push needs no check: a closed queue destroys the command, its Reply closes the channel,
  // and the pop below gives nullopt.
  channels.commands->push(std::move(listen));
  auto outcome = co_await answer->pop();
  if (!outcome) co_return std::unexpected(listen_error(text, TASK_GONE));
  if (!*outcome) co_return std::unexpected(listen_error(text, std::move(outcome->error())));
  const libp2p::ListenerId listener = **outcome;

  // Events of other listeners are left over from earlier listens: they are dropped.
  for (;;) {
    // A listener may announce several addresses. The first one ends this call; the rest stay
    // queued until a later listen skips them by their listener id.
    auto event = co_await channels.listen_events->pop();
    if (!event) co_return std::unexpected(listen_error(text, TASK_GONE));
    if (event->listener != listener) continue;
    if (auto* found = std::get_if<libp2p::Multiaddr>(&event->outcome)) co_return std::move(*found);
    co_return std::unexpected(listen_error(text, std::move(std::get<std::string>(event->outcome))));
  }
}

asio::awaitable<std::expected<libp2p::Multiaddr, NodeError>> MorvaneNet::listen(libp2p::Multiaddr address) {
  co_return co_await try_listen(std::move(address));
}

namespace {

// Sends a query made with a fresh reply channel and awaits its answer; empty when the task is gone.
template <class T, class Make>
asio::awaitable<std::vector<T>> ask(detail::Queue<detail::Command>& commands, Make make) {
  auto [reply, answer] = detail::reply_channel<std::vector<T>>();
  commands.push(make(std::move(reply)));
  auto value = co_await answer->pop();
  // A dropped reply and an empty answer look the same to the caller.
  co_return value ? std::move(*value) : std::vector<T>();
}

}  // namespace

asio::awaitable<std::vector<libp2p::PeerId>> MorvaneNet::find_providers(std::span<const std::uint8_t> key) {
  // Copied before the first suspension. The body starts only when the result is awaited, so the
  // bytes behind key must last until then.
  std::vector<std::uint8_t> bytes(key.begin(), key.end());
  co_return co_await ask<libp2p::PeerId>(*channels_->commands, [&](auto reply) {
    return detail::command::FindProviders{std::move(bytes), std::move(reply)};
  });
}

asio::awaitable<std::vector<DiscoveredPeer>> MorvaneNet::closest_peers(libp2p::PeerId peer) {
  // Capturing by reference works because this coroutine's frame, which holds peer, stays suspended
  // until ask has finished.
  co_return co_await ask<DiscoveredPeer>(*channels_->commands, [&](auto reply) {
    return detail::command::ClosestPeers{std::move(peer), std::move(reply)};
  });
}

asio::awaitable<std::vector<libp2p::Multiaddr>> MorvaneNet::peer_addresses(libp2p::PeerId peer) {
  co_return co_await ask<libp2p::Multiaddr>(*channels_->commands, [&](auto reply) {
    return detail::command::PeerAddresses{std::move(peer), std::move(reply)};
  });
}

asio::awaitable<std::vector<Conexion>> MorvaneNet::connections() {
  co_return co_await ask<Conexion>(*channels_->commands,
                                   [](auto reply) { return detail::command::Connections{std::move(reply)}; });
}

asio::awaitable<std::vector<libp2p::Multiaddr>> MorvaneNet::external_addresses() {
  co_return co_await ask<libp2p::Multiaddr>(
      *channels_->commands, [](auto reply) { return detail::command::ExternalAddresses{std::move(reply)}; });
}

}  // namespace tarv_net
