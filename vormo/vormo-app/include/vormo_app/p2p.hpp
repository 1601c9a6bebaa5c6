#pragma once
// The started peer-to-peer state: at most one per run, never stopped.

#include <chrono>
#include <memory>
#include <string>

namespace vormo_morvane {
class VormoNode;
}

namespace vormo_app::modelo {

// The node's asynchronous runtime: an io_context on two threads (node_runtime.hpp).
class NodeRuntime;

struct P2p {
  // The node's listen address as it reports it (ending with its peer id);
  // empty when listening failed.
  std::string escucha;
  // Every node operation of the notebook runs on it.
  std::shared_ptr<NodeRuntime> runtime;
  std::shared_ptr<const vormo_morvane::VormoNode> nodo;
  // The node serves the bundle and has announced itself as its provider.
  bool publicado = false;
  // How long the relay task lets the relay's connection and its identify
  // settle before reserving a circuit; tests shorten it.
  std::chrono::milliseconds relay_settling{6'000};
};

}  // namespace vormo_app::modelo
