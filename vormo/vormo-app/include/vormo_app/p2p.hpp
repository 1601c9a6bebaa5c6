#pragma once
// The started peer-to-peer state: at most one per run, never stopped.

#include <string>

namespace vormo_app::modelo {

struct P2p {
  // The node's listen address as it reports it (ending with its peer id);
  // empty when listening failed.
  std::string escucha;
  // The node serves the bundle and has announced itself as its provider.
  bool publicado = false;
};

}  // namespace vormo_app::modelo
