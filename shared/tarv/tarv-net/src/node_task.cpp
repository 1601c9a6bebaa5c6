// The node task: the one coroutine that touches the swarm. It waits for a
// command or a swarm event, takes one (at random when both are there), handles
// it without waiting on anything, and goes round again.

#include "node_task.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <random>
#include <unordered_map>

#include "crypto/random.hpp"
#include "env/env.hpp"
#include "libp2p/block_list.hpp"
#include "libp2p/event.hpp"
#include "overloaded/overloaded.hpp"

namespace tarv_net::detail {
namespace {

// The text the node reports an error with: the system's own words for an I/O failure.
std::string display(const libp2p::Error& error) {
  // An I/O failure shows only its detail, without what to_string() would give for the error as a
  // whole.
  return error.kind == libp2p::ErrorKind::Io ? error.detail : error.to_string();
}

// An optional peer id as a debug form shows it.
std::string debug_peer(const std::optional<libp2p::PeerId>& peer) {
  return peer ? "Some(PeerId(\"" + peer->to_string() + "\"))" : "None";
}

// Read afresh at each call. Being set is enough, so even MORVANE_DEBUG=0 turns it on, unlike
// MORVANE_NO_MDNS.
bool debug_on() {
  return env::get("MORVANE_DEBUG").has_value();
}

// A result of 0 is acceptable: std::minstd_rand replaces a zero seed with 1.
std::uint32_t random_seed() {
  std::uint32_t seed = 0;
  crypto::system_random().fill(std::span(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed));
  return seed;
}

// Owns the swarm and turns commands into calls on it and swarm events into replies. Answers that
// take time are parked by query id in closest_ or providers_ until the matching event arrives, so
// no handler has to wait.
class NodeTask {
 public:
  explicit NodeTask(NodeParts parts)
      : swarm_(std::move(parts.swarm)),
        behaviour_(*parts.behaviour),
        commands_(std::move(parts.commands)),
        listen_events_(std::move(parts.listen_events)),
        diagnostics_(std::move(parts.diagnostics)),
        wake_(std::make_shared<libp2p::Event>(swarm_->executor())),
        coin_(random_seed()) {
    // Commands arrive from any thread: their wake-up goes through the executor.
    commands_->on_push([executor = swarm_->executor(), weak = std::weak_ptr<libp2p::Event>(wake_)] {
      // When the executor is a strand, a push that lands between the ready() check and the wait in
      // run() cannot notify in that gap: the posted handler runs once the coroutine has suspended.
      asio::post(executor, [weak] {
        if (auto wake = weak.lock()) wake->notify();
      });
    });
    // Notifies directly, without a post, so the swarm has to call this from its own executor.
    swarm_->set_waker([weak = std::weak_ptr<libp2p::Event>(wake_)] {
      if (auto wake = weak.lock()) wake->notify();
    });
  }

  // The task is gone: waiting replies and listens see their channels closed.
  ~NodeTask() {
    // Closing comes first, so that no command can slip in behind the drain. Each command popped is
    // destroyed with its Reply, which wakes the caller empty-handed; replies parked in closest_
    // and providers_ close when those maps are destroyed.
    commands_->close();
    while (commands_->try_pop()) {
    }
    listen_events_->close();
  }

  NodeTask(const NodeTask&) = delete;
  NodeTask& operator=(const NodeTask&) = delete;

  // An event that loses the draw stays in this frame for the next round, so it is neither lost nor
  // polled again.
  asio::awaitable<void> run() {
    std::optional<libp2p::SwarmEvent> event;
    for (;;) {
      if (!event) event = swarm_->poll();
      const bool command_ready = commands_->ready();
      if (!event && !command_ready) {
        // Reached only after the swarm and the queue both came up empty in this round; after
        // waking, both are looked at again.
        co_await wake_->wait();
        continue;
      }
      // With only one side ready, that side is taken. With both, the low bit of the draw decides,
      // so a steady stream of commands cannot starve the events, nor the reverse.
      if (command_ready && (!event || (coin_() & 1) != 0)) {
        if (auto command = commands_->try_pop()) handle(std::move(*command));
      } else {
        handle(std::move(*event));
        // A moved-from optional still counts as full; without the reset the next round would
        // handle an empty shell instead of polling.
        event.reset();
      }
    }
  }

 private:
  // diagnostics_ may be an empty std::function, and calling one throws.
  void say(const std::string& line) {
    if (diagnostics_) diagnostics_(line);
  }

  void handle(Command command) {
    std::visit(overloaded::Overloaded{
                   [&](command::Dial& c) {
                     // Covers only a dial refused at once. One that fails later comes back as a
                     // DialFailure event.
                     auto started = swarm_->dial(libp2p::DialOpts::to_address(c.address));
                     if (!started && debug_on()) {
                       say("morvane: no pude dializar " + c.address.to_string() + ": " +
                           started.error().to_string());
                     }
                   },
                   [&](command::Listen& c) {
                     auto listener = swarm_->listen_on(c.address);
                     if (listener) {
                       // Sends only the id. The bound address or a later failure follows through
                       // listen_events_, where try_listen matches it by this id.
                       c.reply.send(*listener);
                     } else if (listener.error().kind == libp2p::ErrorKind::UnsupportedAddress) {
                       c.reply.send(std::unexpected("el transporte no atiende " + c.address.to_string()));
                     } else {
                       c.reply.send(std::unexpected(display(listener.error())));
                     }
                   },
                   [&](command::AddDhtPeer& c) { kademlia().add_address(c.peer, c.address); },
                   [&](command::ClosestPeers& c) {
                     const auto id = kademlia().get_closest_peers(c.peer);
                     // The id is known only once the query has started. Its results reach this
                     // class as swarm events in later rounds of run(), so the entry is in place
                     // before they come.
                     closest_.insert_or_assign(id, std::move(c.reply));
                   },
                   // A store that refuses the record leaves nothing to announce.
                   [&](command::StartProviding& c) {
                     // The store keeps this node's own records uncapped; should one
                     // still be refused, it is said, never dropped in silence.
                     if (auto started = kademlia().start_providing(std::move(c.key)); !started)
                       say("morvane: no se pudo anunciar la clave: " +
                           std::string(libp2p::kad::to_string(started.error())));
                   },
                   [&](command::StopProviding& c) { kademlia().stop_providing(c.key); },
                   [&](command::FindProviders& c) {
                     const auto id = kademlia().get_providers(std::move(c.key));
                     // Starts with an empty list, since providers can arrive over several steps.
                     providers_.insert_or_assign(id, FoundProviders{{}, std::move(c.reply)});
                   },
                   [&](command::PeerAddresses& c) { c.reply.send(kademlia().addresses_of(c.peer)); },
                   [&](command::Connections& c) {
                     // A snapshot in no particular order, as the map is unordered.
                     std::vector<Conexion> all;
                     all.reserve(connections_.size());
                     for (const auto& [id, conexion] : connections_) all.push_back(conexion);
                     c.reply.send(std::move(all));
                   },
                   [&](command::BlockPeer& c) { behaviour_.block_list().block(c.peer); },
                   [&](command::UnblockPeer& c) { behaviour_.block_list().unblock(c.peer); },
                   [&](command::ExternalAddresses& c) { c.reply.send(swarm_->external_addresses()); },
               },
               command);
  }

  void handle(libp2p::SwarmEvent event) {
    std::visit(
        overloaded::Overloaded{
            [&](libp2p::ConnectionEstablished& e) {
              const auto camino = Camino::de_addr(e.endpoint.remote_address);
              // Keyed by connection, not by peer: a peer reached both through a relay and directly
              // appears twice, and closing one leaves the other listed.
              connections_.insert_or_assign(e.id, Conexion{e.peer, e.endpoint.remote_address, camino});
            },
            [&](libp2p::ConnectionClosed& e) { connections_.erase(e.id); },
            [&](libp2p::DialFailure& e) {
              if (debug_on()) {
                say("morvane: conexión saliente falló (" + debug_peer(e.peer) + "): " + e.error.to_string());
              }
            },
            [&](libp2p::NewListenAddr& e) {
              // Sent for every new address, whether or not a listen is waiting; try_listen sorts
              // out the ones it does not want.
              listen_events_->push(ListenEvent{e.listener, e.address});
            },
            [&](libp2p::ListenerClosed& e) {
              // Only a close with a reason is passed on. The outcome then holds text instead of an
              // address, which try_listen turns into an error.
              if (e.reason) listen_events_->push(ListenEvent{e.listener, display(*e.reason)});
            },
            [&](libp2p::BehaviourEvent& e) {
              // The pointer form of any_cast yields null for another type, so a foreign event is
              // ignored rather than thrown on.
              if (auto* ours = std::any_cast<MorvaneBehaviourEvent>(&e.event)) handle(*ours);
            },
            [](libp2p::ListenFailure&) {},
        },
        event);
  }

  // Raw streams, the block list and the relay's two halves have nothing to report.
  void handle(MorvaneBehaviourEvent& event) {
    if (auto* kad = std::get_if<libp2p::kad::KademliaEvent>(&event.event)) {
      if (auto* progress = std::get_if<libp2p::kad::QueryProgressed>(&kad->event)) handle(*progress);
    } else if (auto* identify = std::get_if<libp2p::identify::IdentifyEvent>(&event.event)) {
      // The addresses a peer says it listens on feed the routing table, next to those from
      // AddDhtPeer and mDNS.
      if (auto* received = std::get_if<libp2p::identify::Received>(&identify->event)) {
        for (const auto& address : received->info.listen_addrs)
          kademlia().add_address(received->peer, address);
      }
    } else if (auto* dcutr = std::get_if<libp2p::dcutr::DcutrEvent>(&event.event)) {
      // Written whatever MORVANE_DEBUG says.
      if (auto* upgraded = std::get_if<libp2p::dcutr::Upgraded>(&dcutr->event)) {
        say("morvane: dcutr promovió a directa con " + upgraded->peer.to_string());
      } else {
        // Whatever is not Upgraded must be UpgradeFailed; with a third alternative std::get would
        // throw.
        const auto& failed = std::get<libp2p::dcutr::UpgradeFailed>(dcutr->event);
        say("morvane: dcutr NO pudo con " + failed.peer.to_string() + ": " + failed.error);
      }
    } else if (auto* autonat = std::get_if<libp2p::autonat::AutonatEvent>(&event.event)) {
      // Becoming public confirms the address; becoming private withdraws nothing.
      if (auto* changed = std::get_if<libp2p::autonat::StatusChanged>(&autonat->event)) {
        if (auto* open = std::get_if<libp2p::autonat::Public>(&changed->new_status))
          swarm_->add_external_address(open->address);
      }
    } else if (auto* mdns = std::get_if<libp2p::mdns::MdnsEvent>(&event.event)) {
      // Local peers go to the routing table only; nothing dials them from here.
      if (auto* found = std::get_if<libp2p::mdns::PeersDiscovered>(&mdns->event)) {
        for (const auto& [peer, address] : found->peers) {
          if (debug_on()) say("morvane: mDNS descubrió " + peer.to_string() + " en " + address.to_string());
          kademlia().add_address(peer, address);
        }
      }
    }
  }

  void handle(libp2p::kad::QueryProgressed& progress) {
    if (auto* closest = std::get_if<libp2p::kad::ClosestPeersResult>(&progress.result)) {
      // Earlier steps are ignored, so the answer holds only what the last step's result carries.
      if (!progress.step.last) return;
      // Takes the entry out of the map but keeps its Reply alive in the node handle. A query that
      // no command started has no entry and is ignored.
      auto entry = closest_.extract(progress.id);
      if (entry.empty()) return;
      std::vector<DiscoveredPeer> found;
      // Peers found before a time-out are not passed on.
      if (!closest->timed_out) {
        for (auto& peer : closest->peers) found.push_back(DiscoveredPeer{peer.peer, std::move(peer.addrs)});
      }
      entry.mapped().send(std::move(found));
    } else if (auto* providers = std::get_if<libp2p::kad::ProvidersResult>(&progress.result)) {
      const auto it = providers_.find(progress.id);
      if (it == providers_.end()) return;
      auto& list = it->second.providers;
      for (auto& provider : providers->providers) {
        // Steps may repeat a provider: A, B and then B, C leave A, B, C, in the order found.
        if (std::ranges::find(list, provider) == list.end()) list.push_back(std::move(provider));
      }
      // There is no time-out check as for closest peers: whatever was gathered by the last step is
      // sent.
      if (!progress.step.last) return;
      // Reply and list both live inside the map entry, so they are moved out before the erase
      // destroys it.
      auto reply = std::move(it->second.reply);
      auto found = std::move(list);
      providers_.erase(it);
      reply.send(std::move(found));
    }
  }

  libp2p::kad::Kademlia& kademlia() { return behaviour_.kademlia(); }

  // The providers gathered so far for one query, and the reply that waits for its last step.
  struct FoundProviders {
    std::vector<libp2p::PeerId> providers;
    Reply<std::vector<libp2p::PeerId>> reply;
  };

  std::unique_ptr<libp2p::Swarm> swarm_;
  // Points into the behaviour that swarm_ owns, so it is valid only as long as swarm_ is.
  MorvaneBehaviour& behaviour_;
  std::shared_ptr<Queue<Command>> commands_;
  std::shared_ptr<Queue<ListenEvent>> listen_events_;
  std::function<void(std::string_view)> diagnostics_;
  std::shared_ptr<libp2p::Event> wake_;
  std::minstd_rand coin_;
  std::unordered_map<libp2p::ConnectionId, Conexion> connections_;
  std::unordered_map<libp2p::kad::QueryId, Reply<std::vector<DiscoveredPeer>>> closest_;
  std::unordered_map<libp2p::kad::QueryId, FoundProviders> providers_;
};

// Taking the task by value puts it in this coroutine's frame, so it lives exactly as long as the
// coroutine; run() by itself holds only a bare this pointer.
asio::awaitable<void> run_task(std::unique_ptr<NodeTask> task) {
  co_await task->run();
}

}  // namespace

void spawn_node_task(NodeParts parts) {
  // Read before parts is moved from, since the swarm leaves with it.
  auto executor = parts.swarm->executor();
  auto task = std::make_unique<NodeTask>(std::move(parts));
  asio::co_spawn(executor, run_task(std::move(task)), asio::detached);
}

}  // namespace tarv_net::detail
