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
void on(Model& model, msg::Publish, Effects& effects) {
  if (!model.identity) {
    estado::start_unlock(model, msg::Publish{});
    return;
  }
  start_export(model, ExportThen::Publish, effects);
}

void on(Model& model, msg::RelayReachable m, Effects&) {
  model.status =
      m.outcome ? "alcanzable vía relay: " + *m.outcome : "falló reservar circuito: " + m.outcome.error();
}

void on(Model& model, msg::OpenReceive, Effects& effects) {
  model.receive_open = true;
  model.peers.clear();
  if (model.receive_input.is_empty()) model.receive_input.set_text(sharing::peer_addr());
  model.focus = FocusField::Receive;
  model.status = "buscando pares (LAN + DHT)… o escribe una dirección";
  std::optional<vormo_share::PublicKey> own;
  if (model.identity) own = model.identity->public_key();
  effects.emplace_back(effect::DiscoverPeers{own});
}

// A result that comes after the panel was closed is dropped.
void on(Model& model, msg::DiscoveryResult m, Effects&) {
  if (!model.receive_open) return;
  model.status = m.peers.empty() ? "ningún par en la LAN — escribe una dirección y jala"
                                 : std::to_string(m.peers.size()) +
                                       " pares en la red — elige uno o escribe una dirección";
  model.peers = std::move(m.peers);
}

void on(Model& model, msg::ReceiveSubmit, Effects& effects) {
  const std::string address(unicode::trim_white_space(model.receive_input.text()));
  if (address.empty()) {
    model.status = "escribe una dirección host:puerto";
    return;
  }
  effects.emplace_back(effect::Post{msg::Fetch{address}});
}

void on(Model& model, msg::Fetch m, Effects& effects) {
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
    effects.emplace_back(effect::FetchByTcp{address, beacon_author});
    return;
  }
  if (!sharing::ensure_p2p(model)) {
    model.status = "no se pudo iniciar el nodo libp2p";
    return;
  }
  model.status = "jalando por libp2p de " + address + "…";
  effects.emplace_back(effect::FetchByNode{address, address.starts_with('/')});
}

void on(Model& model, msg::CancelReceive, Effects&) {
  close_receive(model);
  model.focus = FocusField::None;
  model.status = "recibir cancelado";
}

void on(Model& model, msg::Received m, Effects& effects) {
  close_receive(model);
  if (!m.bundle) {
    model.status = std::move(m.bundle.error());
    return;
  }
  start_receiving(model, std::move(*m.bundle), effects);
}

}  // namespace vormo_app::handlers
