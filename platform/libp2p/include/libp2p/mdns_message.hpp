#pragma once
// The DNS messages of local-network discovery: a query for the peers'
// service name, and an answer naming one peer with TXT records that carry its
// addresses. Reading trusts nothing in the packet: every count is checked
// against the bytes that are there, and a name may follow at most a few
// compression pointers, each pointing back.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"

namespace libp2p::mdns {

inline constexpr const char* SERVICE_NAME = "_p2p._udp.local";
inline constexpr std::uint16_t TYPE_PTR = 12;
inline constexpr std::uint16_t TYPE_TXT = 16;
inline constexpr std::uint16_t CLASS_IN = 1;
// Compression pointers one name may follow before it is refused.
inline constexpr int MAX_JUMPS = 16;

struct Question {
  std::string name;  // dotted, without the final dot
  std::uint16_t type = TYPE_PTR;
  std::uint16_t klass = CLASS_IN;
  friend bool operator==(const Question&, const Question&) = default;
};

struct Record {
  std::string name;
  std::uint16_t type = TYPE_PTR;
  std::uint16_t klass = CLASS_IN;
  std::uint32_t ttl = 0;
  std::string target;              // of a PTR record
  std::vector<std::string> texts;  // of a TXT record
  friend bool operator==(const Record&, const Record&) = default;
};

struct Message {
  std::uint16_t id = 0;
  bool response = false;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;
};

// The message's bytes, names written out in full. Fails for a label longer
// than 63 bytes, a name longer than 255 or a text longer than 255.
std::expected<std::vector<std::uint8_t>, Error> encode(const Message& message);
// A message from a packet; records other than PTR and TXT keep only their header.
std::expected<Message, Error> decode(std::span<const std::uint8_t> packet);

// The query for every peer: one PTR question for the service name.
Message peers_query();
// The answer naming this node: a PTR record from the service name to
// "<peer_name>.<service name>" and, for each address, a TXT record
// "dnsaddr=<address>/p2p/<id>".
Message peer_answer(const std::string& peer_name, const PeerId& self, const std::vector<Multiaddr>& addresses,
                    std::uint32_t ttl);
// Whether the message asks for the peers of the service name.
bool asks_for_peers(const Message& message);

struct Discovered {
  PeerId peer;
  Multiaddr address;  // without the /p2p part
  std::uint32_t ttl = 0;
};
// The peers and addresses an answer names: the TXT records of every PTR target
// of the service name, those that hold a readable address ending in a peer id.
std::vector<Discovered> peers_in(const Message& message);

}  // namespace libp2p::mdns
