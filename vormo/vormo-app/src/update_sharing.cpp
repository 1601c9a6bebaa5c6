// Export, import, publishing and receiving notebooks. Not handled yet: each
// message changes nothing, and the node is never started.

#include "handlers.hpp"

namespace vormo_app::handlers {

void on(Model&, msg::Publish, const Handle&) {}
void on(Model&, msg::OpenReceive, const Handle&) {}
void on(Model&, msg::DiscoveryResult, const Handle&) {}
void on(Model&, msg::Fetch, const Handle&) {}
void on(Model&, msg::ReceiveSubmit, const Handle&) {}
void on(Model&, msg::CancelReceive, const Handle&) {}
void on(Model&, msg::Received, const Handle&) {}
void on(Model&, msg::RelayReachable, const Handle&) {}

bool ensure_p2p(Model& model) {
  return model.p2p.has_value();
}

}  // namespace vormo_app::handlers
