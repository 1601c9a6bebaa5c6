// The node task: the one coroutine that touches the swarm. It waits for a
// command or a swarm event, takes one (at random when both are there), handles
// it without waiting on anything, and goes round again.

#include "node_task.hpp"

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
  return error.kind == libp2p::ErrorKind::Io ? error.detail : error.to_string();
}

// An optional peer id as a debug form shows it.
std::string debug_peer(const std::optional<libp2p::PeerId>& peer) {
  return peer ? "Some(PeerId(\"" + peer->to_string() + "\"))" : "None";
}

bool debug_on() {
  return env::get("MORVANE_DEBUG").has_value();
}

std::uint32_t random_seed() {
  std::uint32_t seed = 0;
  crypto::system_random().fill(std::span(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed));
  return seed;
}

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
      asio::post(executor, [weak] {
        if (auto wake = weak.lock()) wake->notify();
      });
    });
    swarm_->set_waker([weak = std::weak_ptr<libp2p::Event>(wake_)] {
      if (auto wake = weak.lock()) wake->notify();
    });
  }

  // The task is gone: waiting replies and listens see their channels closed.
  ~NodeTask() {
    commands_->close();
    while (commands_->try_pop()) {
    }
    listen_events_->close();
  }

  NodeTask(const NodeTask&) = delete;
  NodeTask& operator=(const NodeTask&) = delete;

  asio::awaitable<void> run() {
    std::optional<libp2p::SwarmEvent> event;
    for (;;) {
      if (!event) event = swarm_->poll();
      const bool command_ready = commands_->ready();
      if (!event && !command_ready) {
        co_await wake_->wait();
        continue;
      }
      if (command_ready && (!event || (coin_() & 1) != 0)) {
        if (auto command = commands_->try_pop()) handle(std::move(*command));
      } else {
        handle(std::move(*event));
        event.reset();
      }
    }
  }

 private:
  void say(const std::string& line) {
    if (diagnostics_) diagnostics_(line);
  }

  void handle(Command command) {
    std::visit(overloaded::Overloaded{
                   [&](command::Dial& c) {
                     auto started = swarm_->dial(libp2p::DialOpts::to_address(c.address));
                     if (!started && debug_on()) {
                       say("morvane: no pude dializar " + c.address.to_string() + ": " +
                           started.error().to_string());
                     }
                   },
                   [&](command::Listen& c) {
                     auto listener = swarm_->listen_on(c.address);
                     if (listener) {
                       c.reply.send(*listener);
                     } else if (listener.error().kind == libp2p::ErrorKind::UnsupportedAddress) {
                       c.reply.send(std::unexpected("el transporte no atiende " + c.address.to_string()));
                     } else {
                       c.reply.send(std::unexpected(display(listener.error())));
                     }
                   },
                   [&](command::Connections& c) {
                     std::vector<Conexion> all;
                     all.reserve(connections_.size());
                     for (const auto& [id, conexion] : connections_) all.push_back(conexion);
                     c.reply.send(std::move(all));
                   },
                   [&](command::BlockPeer& c) { behaviour_.block_list().block(c.peer); },
                   [&](command::UnblockPeer& c) { behaviour_.block_list().unblock(c.peer); },
               },
               command);
  }

  void handle(libp2p::SwarmEvent event) {
    std::visit(
        overloaded::Overloaded{
            [&](libp2p::ConnectionEstablished& e) {
              const auto camino = Camino::de_addr(e.endpoint.remote_address);
              connections_.insert_or_assign(e.id, Conexion{e.peer, e.endpoint.remote_address, camino});
            },
            [&](libp2p::ConnectionClosed& e) { connections_.erase(e.id); },
            [&](libp2p::DialFailure& e) {
              if (debug_on()) {
                say("morvane: conexión saliente falló (" + debug_peer(e.peer) + "): " + e.error.to_string());
              }
            },
            [&](libp2p::NewListenAddr& e) {
              listen_events_->push(ListenEvent{e.listener, e.address});
            },
            [&](libp2p::ListenerClosed& e) {
              if (e.reason) listen_events_->push(ListenEvent{e.listener, display(*e.reason)});
            },
            // Raw streams and the block list have nothing to report; incoming failures are ignored.
            [](libp2p::BehaviourEvent&) {},
            [](libp2p::ListenFailure&) {},
        },
        event);
  }

  std::unique_ptr<libp2p::Swarm> swarm_;
  MorvaneBehaviour& behaviour_;
  std::shared_ptr<Queue<Command>> commands_;
  std::shared_ptr<Queue<ListenEvent>> listen_events_;
  std::function<void(std::string_view)> diagnostics_;
  std::shared_ptr<libp2p::Event> wake_;
  std::minstd_rand coin_;
  std::unordered_map<libp2p::ConnectionId, Conexion> connections_;
};

asio::awaitable<void> run_task(std::unique_ptr<NodeTask> task) {
  co_await task->run();
}

}  // namespace

void spawn_node_task(NodeParts parts) {
  auto executor = parts.swarm->executor();
  auto task = std::make_unique<NodeTask>(std::move(parts));
  asio::co_spawn(executor, run_task(std::move(task)), asio::detached);
}

}  // namespace tarv_net::detail
