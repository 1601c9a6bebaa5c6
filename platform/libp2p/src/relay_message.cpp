/*
 * Translates relay messages to and from protobuf bytes, for the hop side and for the stop side.
 * The encoders build each nested part with a writer of its own and embed the result as a bytes
 * field. The decoders mirror that: each_field walks the fields, a lambda stores the ones it knows,
 * and nested repeats the walk for an embedded message. No state is kept between calls, and a
 * decoder that fails returns nullopt rather than a half-filled message. Field numbers have to
 * agree between an encoder and its decoder.
 */
#include "libp2p/relay_message.hpp"

#include "libp2p/protobuf.hpp"

namespace libp2p::relay {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode_peer(const Peer& peer) {
  protobuf::Writer w;
  w.bytes(1, peer.id);
  for (const auto& a : peer.addrs) w.bytes(2, a.to_bytes());
  return w.take();
}

Bytes encode_reservation(const Reservation& reservation) {
  protobuf::Writer w;
  w.varint(1, reservation.expire);
  for (const auto& a : reservation.addrs) w.bytes(2, a.to_bytes());
  // An empty voucher counts as none and is left out; decode_reservation then leaves its voucher
  // empty too.
  if (!reservation.voucher.empty()) w.bytes(3, reservation.voucher);
  return w.take();
}

Bytes encode_limit(const Limit& limit) {
  protobuf::Writer w;
  // An unset value is skipped, so decode_limit leaves it unset as well instead of reading a
  // number.
  if (limit.duration) w.varint(1, *limit.duration);
  if (limit.data) w.varint(2, *limit.data);
  return w.take();
}

// Calls `on_field` for each field; false when the bytes are not a message or `on_field` refuses one.
template <class OnField>
bool each_field(std::span<const std::uint8_t> bytes, OnField on_field) {
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    // The result has two layers: an empty outer one means malformed bytes, an empty inner one the
    // end of the input.
    if (!field) return false;
    if (!*field) return true;
    if (!on_field(**field)) return false;
  }
}

bool is_bytes(const protobuf::Field& f) {
  return f.type == protobuf::WireType::Bytes;
}
bool is_varint(const protobuf::Field& f) {
  return f.type == protobuf::WireType::Varint;
}

// An address that does not parse is dropped without failing the message, so one unfamiliar address
// does not cost the peer the others.
void add_address(std::vector<Multiaddr>& out, std::span<const std::uint8_t> bytes) {
  if (auto a = Multiaddr::from_bytes(bytes)) out.push_back(std::move(*a));
}

// Unknown numbers, and known ones with another wire type, are skipped because the lambda always
// returns true. A repeated id replaces the earlier one, while addresses add up. Without field 1
// the id stays empty, so the caller has to validate it.
std::optional<Peer> decode_peer(std::span<const std::uint8_t> bytes) {
  Peer peer;
  const bool ok = each_field(bytes, [&](const protobuf::Field& f) {
    if (f.number == 1 && is_bytes(f)) peer.id.assign(f.bytes.begin(), f.bytes.end());
    if (f.number == 2 && is_bytes(f)) add_address(peer.addrs, f.bytes);
    return true;
  });
  if (!ok) return std::nullopt;
  return peer;
}

std::optional<Reservation> decode_reservation(std::span<const std::uint8_t> bytes) {
  Reservation reservation;
  const bool ok = each_field(bytes, [&](const protobuf::Field& f) {
    if (f.number == 1 && is_varint(f)) reservation.expire = f.value;
    if (f.number == 2 && is_bytes(f)) add_address(reservation.addrs, f.bytes);
    if (f.number == 3 && is_bytes(f)) reservation.voucher.assign(f.bytes.begin(), f.bytes.end());
    return true;
  });
  if (!ok) return std::nullopt;
  return reservation;
}

std::optional<Limit> decode_limit(std::span<const std::uint8_t> bytes) {
  Limit limit;
  const bool ok = each_field(bytes, [&](const protobuf::Field& f) {
    if (f.number == 1 && is_varint(f)) limit.duration = static_cast<std::uint32_t>(f.value);
    if (f.number == 2 && is_varint(f)) limit.data = f.value;
    return true;
  });
  if (!ok) return std::nullopt;
  return limit;
}

// A nested message of type T into `slot`; false when it does not decode.
template <class T, class Decode>
bool nested(std::optional<T>& slot, const protobuf::Field& f, Decode decode) {
  // A wrong wire type here refuses the whole outer message, which is stricter than the skipping
  // inside decode_peer and its siblings. When the field is repeated, the later message replaces
  // the slot and is not merged into it.
  if (!is_bytes(f)) return false;
  slot = decode(f.bytes);
  return slot.has_value();
}

}  // namespace

std::string_view to_string(Status status) {
  switch (status) {
    case Status::Unused:
      return "UNUSED";
    case Status::Ok:
      return "OK";
    case Status::ReservationRefused:
      return "RESERVATION_REFUSED";
    case Status::ResourceLimitExceeded:
      return "RESOURCE_LIMIT_EXCEEDED";
    case Status::PermissionDenied:
      return "PERMISSION_DENIED";
    case Status::ConnectionFailed:
      return "CONNECTION_FAILED";
    case Status::NoReservation:
      return "NO_RESERVATION";
    case Status::MalformedMessage:
      return "MALFORMED_MESSAGE";
    case Status::UnexpectedMessage:
      return "UNEXPECTED_MESSAGE";
  }
  // Reached for numbers outside the enum, which the decoders do not filter out of the status
  // field. With no default in the switch, compilers can warn about an enumerator that has no name
  // yet.
  return "UNKNOWN";
}

std::vector<std::uint8_t> encode(const HopMessage& message) {
  protobuf::Writer w;
  // Written unconditionally, because decode_hop refuses a message without a type.
  w.varint(1, static_cast<std::uint32_t>(message.type));
  if (message.peer) w.bytes(2, encode_peer(*message.peer));
  if (message.reservation) w.bytes(3, encode_reservation(*message.reservation));
  if (message.limit) w.bytes(4, encode_limit(*message.limit));
  if (message.status) w.varint(5, static_cast<std::uint32_t>(*message.status));
  return w.take();
}

// Stop messages carry no reservation, so limit and status are fields 3 and 4 here, not 4 and 5 as
// in a hop message.
std::vector<std::uint8_t> encode(const StopMessage& message) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint32_t>(message.type));
  if (message.peer) w.bytes(2, encode_peer(*message.peer));
  if (message.limit) w.bytes(3, encode_limit(*message.limit));
  if (message.status) w.varint(4, static_cast<std::uint32_t>(*message.status));
  return w.take();
}

std::optional<HopMessage> decode_hop(std::span<const std::uint8_t> bytes) {
  HopMessage message;
  // Tells a received type from the one `message` starts with: bytes without field 1 pass
  // each_field but must still be refused.
  bool typed = false;
  const bool ok = each_field(bytes, [&](const protobuf::Field& f) {
    switch (f.number) {
      case 1:
        // The range is checked before the cast, so only 0, 1 and 2 become a type; a 3 ends the
        // walk and the result is nullopt.
        if (!is_varint(f) || f.value > 2) return false;
        message.type = static_cast<HopMessage::Type>(f.value);
        typed = true;
        return true;
      case 2:
        return nested(message.peer, f, decode_peer);
      case 3:
        return nested(message.reservation, f, decode_reservation);
      case 4:
        return nested(message.limit, f, decode_limit);
      case 5:
        if (!is_varint(f)) return false;
        message.status = static_cast<Status>(f.value);
        return true;
      default:
        return true;
    }
  });
  if (!ok || !typed) return std::nullopt;
  return message;
}

std::optional<StopMessage> decode_stop(std::span<const std::uint8_t> bytes) {
  StopMessage message;
  bool typed = false;
  const bool ok = each_field(bytes, [&](const protobuf::Field& f) {
    switch (f.number) {
      case 1:
        // A stop message has one type fewer, so 2, which decode_hop takes, is refused here.
        if (!is_varint(f) || f.value > 1) return false;
        message.type = static_cast<StopMessage::Type>(f.value);
        typed = true;
        return true;
      case 2:
        return nested(message.peer, f, decode_peer);
      case 3:
        return nested(message.limit, f, decode_limit);
      case 4:
        if (!is_varint(f)) return false;
        message.status = static_cast<Status>(f.value);
        return true;
      default:
        return true;
    }
  });
  if (!ok || !typed) return std::nullopt;
  return message;
}

}  // namespace libp2p::relay
