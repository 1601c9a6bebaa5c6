#pragma once
// The Kademlia DHT's wire message ("/ipfs/kad/1.0.0"): one protobuf Message
// per request and per response. Peer ids and addresses stay as bytes here;
// the behaviour reads them and skips those it cannot.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace libp2p::kad {

using Bytes = std::vector<std::uint8_t>;

enum class MessageType : std::uint8_t {
  PutValue = 0,
  GetValue = 1,
  AddProvider = 2,
  GetProviders = 3,
  FindNode = 4,
  Ping = 5,
};

enum class ConnectionType : std::uint8_t {
  NotConnected = 0,
  Connected = 1,
  CanConnect = 2,
  CannotConnect = 3
};

struct WirePeer {
  Bytes id;                                                  // field 1: the peer id's multihash
  std::vector<Bytes> addrs;                                  // field 2: binary multiaddresses
  ConnectionType connection = ConnectionType::NotConnected;  // field 3
  friend bool operator==(const WirePeer&, const WirePeer&) = default;
};

struct WireRecord {
  Bytes key;                  // field 1
  Bytes value;                // field 2
  std::string time_received;  // field 5, RFC 3339; empty when absent
  friend bool operator==(const WireRecord&, const WireRecord&) = default;
};

struct Message {
  MessageType type = MessageType::Ping;  // field 1
  std::int32_t cluster_level = 0;        // field 10, unused
  Bytes key;                             // field 2
  std::optional<WireRecord> record;      // field 3
  std::vector<WirePeer> closer_peers;    // field 8
  std::vector<WirePeer> provider_peers;  // field 9
  friend bool operator==(const Message&, const Message&) = default;
};

// Fields in number order; the type always, other fields only when set.
Bytes encode(const Message& message);
// Unknown fields are skipped; nullopt for malformed bytes or an unknown type.
std::optional<Message> decode(std::span<const std::uint8_t> bytes);

}  // namespace libp2p::kad
