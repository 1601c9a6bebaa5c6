#pragma once
// What the node's DHT gives and takes: a peer found by a closest-peers query,
// and the 33-byte DHT key form.

#include <cstdint>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"

namespace tarv_net {

struct DiscoveredPeer {
  libp2p::PeerId peer_id;
  std::vector<libp2p::Multiaddr> addrs;  // in the order the query reported them
  friend bool operator==(const DiscoveredPeer&, const DiscoveredPeer&) = default;
};

// The five kinds of DHT key: four plain ones, and one carrying a number.
namespace record_kind {
struct First {
  friend bool operator==(First, First) = default;
};
struct Second {
  friend bool operator==(Second, Second) = default;
};
struct Third {
  friend bool operator==(Third, Third) = default;
};
struct Fourth {
  friend bool operator==(Fourth, Fourth) = default;
};
struct Numbered {
  std::uint8_t number = 0;
  friend bool operator==(Numbered, Numbered) = default;
  COMPACT_FIELDS(number)
};
}  // namespace record_kind

using RecordKind = std::variant<record_kind::First, record_kind::Second, record_kind::Third,
                                record_kind::Fourth, record_kind::Numbered>;

struct DhtKey {
  crypto::Hash digest;
  RecordKind kind;
  std::vector<std::uint8_t> extra;  // left out of the byte form

  // The kind byte (0x01 to 0x04, or 0x80 | the number), then the digest: 33 bytes.
  std::vector<std::uint8_t> to_bytes() const;
};

}  // namespace tarv_net
