// Publishing and receiving notebooks. Publishing exports (off the UI thread)
// and then starts serving; discovery, fetches and the import of what they
// bring run on threads of their own and come back as messages.

#include "handlers.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/publishing.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app::handlers {

using modelo::FocusField;

namespace {

void close_receive(Model& model) {
  model.receive_open = false;
  model.peers.clear();
}

}  // namespace

// Without an identity publishing waits for the unlock and then runs again.
void on(Model& model, msg::Publish, const Handle& handle) {
  if (!model.identity) {
    estado::start_unlock(model, msg::Publish{});
    return;
  }
  start_export(model, handle, true);
}

void on(Model& model, msg::RelayReachable m, const Handle&) {
  model.status =
      m.outcome ? "alcanzable vía relay: " + *m.outcome : "falló reservar circuito: " + m.outcome.error();
}

void on(Model& model, msg::OpenReceive, const Handle& handle) {
  model.receive_open = true;
  model.peers.clear();
  if (model.receive_input.is_empty()) model.receive_input.set_text(sharing::peer_addr());
  model.focus = FocusField::Receive;
  model.status = "buscando pares (LAN + DHT)… o escribe una dirección";
  std::shared_ptr<modelo::NodeRuntime> runtime;
  std::shared_ptr<const vormo_morvane::VormoNode> node;
  if (model.p2p) {
    runtime = model.p2p->runtime;
    node = model.p2p->nodo;
  }
  std::optional<vormo_share::PublicKey> own;
  if (model.identity) own = model.identity->public_key();
  handle.spawn([runtime, node, own] { return sharing::discover_peers(runtime, node, own); });
}

// A result that comes after the panel was closed is dropped.
void on(Model& model, msg::DiscoveryResult m, const Handle&) {
  if (!model.receive_open) return;
  model.status = m.peers.empty() ? "ningún par en la LAN — escribe una dirección y jala"
                                 : std::to_string(m.peers.size()) +
                                       " pares en la red — elige uno o escribe una dirección";
  model.peers = std::move(m.peers);
}

void on(Model& model, msg::ReceiveSubmit, const Handle& handle) {
  const std::string address(unicode::trim_white_space(model.receive_input.text()));
  if (address.empty()) {
    model.status = "escribe una dirección host:puerto";
    return;
  }
  handle.dispatch(msg::Fetch{address});
}

void on(Model& model, msg::Fetch m, const Handle& handle) {
  const std::string address(unicode::trim_white_space(m.addr));
  // A peer picked from the list brings the author its beacon named.
  std::optional<vormo_share::PublicKey> beacon_author;
  for (const auto& peer : model.peers) {
    if (peer.addr == address) beacon_author = peer.author;
  }
  close_receive(model);
  model.focus = FocusField::None;
  if (!address.starts_with('/') && address.find(':') != std::string::npos) {
    model.status = "jalando de " + address + "…";
    handle.spawn([address, beacon_author] { return sharing::fetch_by_tcp(address, beacon_author); });
    return;
  }
  if (!sharing::ensure_p2p(model)) {
    model.status = "no se pudo iniciar el nodo libp2p";
    return;
  }
  model.status = "jalando por libp2p de " + address + "…";
  const bool multiaddr = address.starts_with('/');
  handle.spawn([runtime = model.p2p->runtime, node = model.p2p->nodo, address, multiaddr] {
    return sharing::fetch_by_node(runtime, node, address, multiaddr);
  });
}

void on(Model& model, msg::CancelReceive, const Handle&) {
  close_receive(model);
  model.focus = FocusField::None;
  model.status = "recibir cancelado";
}

void on(Model& model, msg::Received m, const Handle& handle) {
  close_receive(model);
  if (!m.bundle) {
    model.status = std::move(m.bundle.error());
    return;
  }
  start_receiving(model, handle, std::move(*m.bundle));
}

}  // namespace vormo_app::handlers
