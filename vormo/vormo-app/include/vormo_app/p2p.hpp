#pragma once
// The started peer-to-peer node: at most one per run, never stopped. The model
// keeps what the notebook shows and decides of it; the running node itself
// lives in the notebook's side (side.hpp), where the effects that use it run.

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
  // The node serves the bundle and has announced itself as its provider.
  bool publicado = false;
  bool operator==(const P2p&) const = default;
};

}  // namespace vormo_app::modelo

namespace vormo_app::sharing {

// The running node and the runtime every node operation of the notebook runs on.
struct RunningNode {
  std::shared_ptr<modelo::NodeRuntime> runtime;
  std::shared_ptr<const vormo_morvane::VormoNode> node;
  std::string escucha;  // as modelo::P2p holds it
};

}  // namespace vormo_app::sharing
