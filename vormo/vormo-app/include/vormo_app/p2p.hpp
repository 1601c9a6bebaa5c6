#pragma once
// The started peer-to-peer state: at most one per run, never stopped.

#include <memory>
#include <string>

namespace vormo_morvane {
class VormoNode;
}

namespace vormo_app::modelo {

// The node's asynchronous runtime: an io_context on two threads (p2p_runtime.hpp).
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
};

}  // namespace vormo_app::modelo
