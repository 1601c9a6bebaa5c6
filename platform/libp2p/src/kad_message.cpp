/*
 * Translates Kademlia messages to and from their protobuf form. Peers and records are nested
 * messages, so each has its own pair of helpers, whose bytes the outer encode embeds as fields and
 * the outer decode hands back to them. Decoding skips unknown fields and fields of an unexpected
 * wire type, but a malformed nested message fails the whole decode.
 */
#include "libp2p/kad_message.hpp"

#include "libp2p/protobuf.hpp"

namespace libp2p::kad {
namespace {

Bytes encode_peer(const WirePeer& peer) {
  protobuf::Writer w;
  w.bytes(1, peer.id);
  for (const auto& a : peer.addrs) w.bytes(2, a);
  // The NotConnected state is expressed by leaving the field out, which saves bytes for the common
  // case of a peer merely known about.
  if (peer.connection != ConnectionType::NotConnected)
    w.varint(3, static_cast<std::uint8_t>(peer.connection));
  return w.take();
}

Bytes encode_record(const WireRecord& record) {
  protobuf::Writer w;
  w.bytes(1, record.key);
  w.bytes(2, record.value);
  if (!record.time_received.empty()) w.string(5, record.time_received);
  return w.take();
}

Bytes copy(std::span<const std::uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

std::optional<WirePeer> decode_peer(std::span<const std::uint8_t> bytes) {
  WirePeer peer;
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    // Malformed input gives no peer at all, even if some fields were already read.
    if (!field) return std::nullopt;
    if (!*field) return peer;
    const auto& f = **field;
    if (f.number == 1 && f.type == protobuf::WireType::Bytes) {
      peer.id = copy(f.bytes);
    } else if (f.number == 2 && f.type == protobuf::WireType::Bytes) {
      peer.addrs.push_back(copy(f.bytes));
    } else if (f.number == 3 && f.type == protobuf::WireType::Varint) {
      // An unknown capability reads as "no information".
      peer.connection = f.value <= 3 ? static_cast<ConnectionType>(f.value) : ConnectionType::NotConnected;
    }
  }
}

std::optional<WireRecord> decode_record(std::span<const std::uint8_t> bytes) {
  WireRecord record;
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    if (!field) return std::nullopt;
    if (!*field) return record;
    const auto& f = **field;
    if (f.type != protobuf::WireType::Bytes) continue;
    if (f.number == 1) record.key = copy(f.bytes);
    if (f.number == 2) record.value = copy(f.bytes);
    if (f.number == 5) record.time_received.assign(f.bytes.begin(), f.bytes.end());
  }
}

}  // namespace

Bytes encode(const Message& message) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint8_t>(message.type));
  if (!message.key.empty()) w.bytes(2, message.key);
  if (message.record) w.bytes(3, encode_record(*message.record));
  for (const auto& p : message.closer_peers) w.bytes(8, encode_peer(p));
  for (const auto& p : message.provider_peers) w.bytes(9, encode_peer(p));
  // Widened through a signed type so that a negative level is sign-extended: -1 becomes 64 one
  // bits on the wire, and the narrowing cast in decode takes the low 32 bits and gets -1 back.
  if (message.cluster_level != 0)
    w.varint(10, static_cast<std::uint64_t>(static_cast<std::int64_t>(message.cluster_level)));
  return w.take();
}

std::optional<Message> decode(std::span<const std::uint8_t> bytes) {
  Message message;
  message.type = MessageType::PutValue;  // the default of an absent type
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    if (!field) return std::nullopt;
    if (!*field) return message;
    const auto& f = **field;
    const bool is_bytes = f.type == protobuf::WireType::Bytes;
    if (f.number == 1 && f.type == protobuf::WireType::Varint) {
      // The cast below is valid only for the values 0 to 5. An unknown type fails the message,
      // since there is no neutral type to fall back on as there is for a peer's connection.
      if (f.value > 5) return std::nullopt;
      message.type = static_cast<MessageType>(f.value);
    } else if (f.number == 10 && f.type == protobuf::WireType::Varint) {
      message.cluster_level = static_cast<std::int32_t>(f.value);
    } else if (f.number == 2 && is_bytes) {
      message.key = copy(f.bytes);
    } else if (f.number == 3 && is_bytes) {
      // If the field appears twice, the later record replaces the earlier one.
      message.record = decode_record(f.bytes);
      if (!message.record) return std::nullopt;
    } else if ((f.number == 8 || f.number == 9) && is_bytes) {
      auto peer = decode_peer(f.bytes);
      if (!peer) return std::nullopt;
      (f.number == 8 ? message.closer_peers : message.provider_peers).push_back(std::move(*peer));
    }
  }
}

}  // namespace libp2p::kad
