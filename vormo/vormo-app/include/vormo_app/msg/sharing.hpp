#pragma once
// Exporting, importing, publishing and receiving notebooks, and the passphrase
// overlay. Msg takes them at 40 to 51, in this order.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vormo_app/msg/family.hpp"
#include "vormo_share/bundle.hpp"

namespace vormo_app::modelo {

// A peer in the receive panel.
struct PeerInfo {
  std::string addr;   // what Msg::Fetch carries when the peer is picked
  std::string label;  // what the panel shows
  // The author a local-network beacon named (32 zero bytes from a sender with
  // no identity); the fetched envelope must be by the same author. None for
  // peers found in the DHT.
  std::optional<vormo_share::PublicKey> author;
  bool operator==(const PeerInfo&) const = default;
};

namespace msg {

struct Export {
  bool operator==(const Export&) const = default;
};
struct Import {
  bool operator==(const Import&) const = default;
};
struct Publish {
  bool operator==(const Publish&) const = default;
};
struct OpenReceive {
  bool operator==(const OpenReceive&) const = default;
};
struct DiscoveryResult {
  std::vector<PeerInfo> peers;
  bool operator==(const DiscoveryResult&) const = default;
};
struct Fetch {
  std::string addr;
  bool operator==(const Fetch&) const = default;
};
// Fetches from the typed address.
struct ReceiveSubmit {
  bool operator==(const ReceiveSubmit&) const = default;
};
struct CancelReceive {
  bool operator==(const CancelReceive&) const = default;
};
// What a fetch brought: the envelope, or the error's text.
struct Received {
  std::expected<vormo_share::SignedBundle, std::string> bundle;
  bool operator==(const Received&) const = default;
};
// Unlocks with the typed passphrase.
struct UnlockSubmit {
  bool operator==(const UnlockSubmit&) const = default;
};
struct UnlockCancel {
  bool operator==(const UnlockCancel&) const = default;
};
// How reserving a circuit through the relay went: the address the node is
// reachable at, or the failure's text.
struct RelayReachable {
  std::expected<std::string, std::string> outcome;
  bool operator==(const RelayReachable&) const = default;
};

using SharingMessages = Family<Export, Import, Publish, OpenReceive, DiscoveryResult, Fetch, ReceiveSubmit, CancelReceive, Received, UnlockSubmit, UnlockCancel, RelayReachable>;

}  // namespace msg
}  // namespace vormo_app::modelo
