#pragma once
// The messages of circuit relay v2: HopMessage between a client and the relay
// ("/libp2p/circuit/relay/0.2.0/hop"), StopMessage between the relay and the
// peer a circuit ends at ("/libp2p/circuit/relay/0.2.0/stop"). Each travels as
// one length-prefixed protobuf frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "libp2p/multiaddr.hpp"

namespace libp2p::relay {

inline constexpr const char* HOP_PROTOCOL = "/libp2p/circuit/relay/0.2.0/hop";
inline constexpr const char* STOP_PROTOCOL = "/libp2p/circuit/relay/0.2.0/stop";
// Longer messages are refused before they are read.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 4096;

enum class Status : std::uint32_t {
  Unused = 0,
  Ok = 100,
  ReservationRefused = 200,
  ResourceLimitExceeded = 201,
  PermissionDenied = 202,
  ConnectionFailed = 203,
  NoReservation = 204,
  MalformedMessage = 400,
  UnexpectedMessage = 401,
};
// The protocol's own name: "OK", "RESERVATION_REFUSED", …
std::string_view to_string(Status status);

struct Peer {
  std::vector<std::uint8_t> id;  // a peer id's multihash bytes
  std::vector<Multiaddr> addrs;
  friend bool operator==(const Peer&, const Peer&) = default;
};

struct Reservation {
  std::uint64_t expire = 0;  // Unix seconds
  std::vector<Multiaddr> addrs;
  std::vector<std::uint8_t> voucher;  // a signed envelope; empty when there is none
  friend bool operator==(const Reservation&, const Reservation&) = default;
};

// What the relay allows a circuit; an absent or zero field means no limit.
struct Limit {
  std::optional<std::uint32_t> duration;  // seconds
  std::optional<std::uint64_t> data;      // bytes each way
  friend bool operator==(const Limit&, const Limit&) = default;
};

struct HopMessage {
  enum class Type : std::uint32_t { Reserve = 0, Connect = 1, Status = 2 };
  Type type = Type::Reserve;
  std::optional<Peer> peer;
  std::optional<Reservation> reservation;
  std::optional<Limit> limit;
  std::optional<Status> status;
  friend bool operator==(const HopMessage&, const HopMessage&) = default;
};

struct StopMessage {
  enum class Type : std::uint32_t { Connect = 0, Status = 1 };
  Type type = Type::Connect;
  std::optional<Peer> peer;
  std::optional<Limit> limit;
  std::optional<Status> status;
  friend bool operator==(const StopMessage&, const StopMessage&) = default;
};

std::vector<std::uint8_t> encode(const HopMessage& message);
std::vector<std::uint8_t> encode(const StopMessage& message);
// nullopt for bytes that are not such a message (a missing or unknown type included).
// Addresses that do not parse are skipped.
std::optional<HopMessage> decode_hop(std::span<const std::uint8_t> bytes);
std::optional<StopMessage> decode_stop(std::span<const std::uint8_t> bytes);

}  // namespace libp2p::relay
