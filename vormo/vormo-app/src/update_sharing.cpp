// Publishing and receiving notebooks. Publishing exports (off the UI thread)
// and then starts serving, by TCP and then on the node; discovery, fetches and
// the import of what they bring run on threads of their own and come back as
// messages. Serving and starting the node are answered at once, inside the
// update that asked for them.

#include "handlers.hpp"
#include "env/env.hpp"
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

std::string publishing_on_lan(std::string_view address) {
  return "publicando en " + std::string(address) + " (LAN)";
}

// The node's part of publishing: it serves the bundle once, and reserves a
// circuit through VORMO_RELAY when set.
void publish_on_node(Model& model, const effect::node_for::Publishing& publishing, Effects& effects) {
  auto& p2p = *model.p2p;
  if (!p2p.publicado) {
    effects.emplace_back(effect::ServeOnNode{publishing.bundle});
    p2p.publicado = true;
  }
  if (const auto relay = env::get("VORMO_RELAY")) effects.emplace_back(effect::ReachThroughRelay{*relay});
  model.status = publishing_on_lan(publishing.address) + " · libp2p: " + p2p.escucha;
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
  effects.emplace_back(effect::StartNode{effect::node_for::Fetch{address}});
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

// Serves "compartido.vormo" by TCP on bind_addr() and announces it by beacons,
// then on the node (PublishedOnLan, NodeStarted).
void start_publishing(Model& model, Effects& effects) {
  const auto address = sharing::bind_addr();
  if (model.publishing) {
    model.status = "ya publicando en " + address;
    return;
  }
  const auto bundle = sharing::bundle_path();
  if (!bundle) {
    model.status = "sin directorio de datos";
    return;
  }
  std::optional<vormo_share::PublicKey> author;
  if (model.identity) author = model.identity->public_key();
  effects.emplace_back(effect::PublishOnLan{address, *bundle, author});
}

void on(Model& model, effect::PublishedOnLan m, Effects& effects) {
  if (m.refused) {
    model.status = "no se pudo escuchar en " + m.address + ": " + *m.refused;
    return;
  }
  model.publishing = true;
  model.status = publishing_on_lan(m.address);
  effects.emplace_back(effect::StartNode{effect::node_for::Publishing{std::move(m.address), std::move(m.bundle)}});
}

void on(Model& model, effect::NodeStarted m, Effects& effects) {
  if (m.escucha && !model.p2p) model.p2p = modelo::P2p{*m.escucha};
  if (auto* fetch = std::get_if<effect::node_for::Fetch>(&m.then)) {
    if (!m.escucha) {
      model.status = "no se pudo iniciar el nodo libp2p";
      return;
    }
    model.status = "jalando por libp2p de " + fetch->address + "…";
    effects.emplace_back(effect::FetchByNode{fetch->address, fetch->address.starts_with('/')});
  } else if (auto* publishing = std::get_if<effect::node_for::Publishing>(&m.then)) {
    if (m.escucha) {
      publish_on_node(model, *publishing, effects);
    } else {
      model.status = publishing_on_lan(publishing->address);
    }
  }
}

}  // namespace vormo_app::handlers
