// The AutoNAT message, which addresses a server may dial back, and the
// status a client draws from the answers.
//
//   message Message { optional MessageType type = 1; optional Dial dial = 2;
//                     optional DialResponse dialResponse = 3; }
//   message Dial { optional PeerInfo peer = 1; }
//   message PeerInfo { optional bytes id = 1; repeated bytes addrs = 2; }
//   message DialResponse { optional ResponseStatus status = 1;
//                          optional string statusText = 2; optional bytes addr = 3; }

#include <algorithm>

#include "libp2p/autonat.hpp"
#include "libp2p/protobuf.hpp"

namespace libp2p::autonat {
namespace {

constexpr std::uint64_t DIAL = 0;
constexpr std::uint64_t DIAL_RESPONSE = 1;

// The cast is reached only for the listed codes. Another number gives nullopt, and
// decode_response() then rejects the whole message.
std::optional<ResponseStatus> status_of(std::uint64_t value) {
  switch (value) {
    case 0:
    case 100:
    case 101:
    case 200:
    case 300:
      return static_cast<ResponseStatus>(value);
    default:
      return std::nullopt;
  }
}

// The fields of one message, or nullopt when it does not parse.
std::optional<std::vector<protobuf::Field>> fields_of(std::span<const std::uint8_t> bytes) {
  std::vector<protobuf::Field> fields;
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    if (!field) return std::nullopt;
    // The reader tells an error, the end of input (an empty optional) and a field apart. Fields
    // read before an error are discarded.
    if (!*field) return fields;
    fields.push_back(**field);
  }
}

// A repeated PeerInfo replaces the one before, while one that does not parse or lacks a valid id
// fails the whole request. With no PeerInfo the result is nullopt, which serve() answers with
// BadRequest.
std::optional<DialRequest> decode_dial(std::span<const std::uint8_t> bytes) {
  auto dial = fields_of(bytes);
  if (!dial) return std::nullopt;
  std::optional<DialRequest> request;
  for (const auto& f : *dial) {
    if (f.number != 1 || f.type != protobuf::WireType::Bytes) continue;
    auto info = fields_of(f.bytes);
    if (!info) return std::nullopt;
    std::optional<PeerId> peer;
    std::vector<Multiaddr> addresses;
    for (const auto& g : *info) {
      if (g.type != protobuf::WireType::Bytes) continue;
      if (g.number == 1) {
        auto id = PeerId::from_bytes(g.bytes);
        if (!id) return std::nullopt;
        peer = std::move(*id);
      } else if (g.number == 2) {
        // An address that does not parse is skipped, so a client may list kinds unknown here and
        // still have the others considered.
        if (auto a = Multiaddr::from_bytes(g.bytes)) addresses.push_back(std::move(*a));
      }
    }
    if (!peer) return std::nullopt;
    request = DialRequest{std::move(*peer), std::move(addresses)};
  }
  return request;
}

std::optional<DialResponse> decode_response(std::span<const std::uint8_t> bytes) {
  auto fields = fields_of(bytes);
  if (!fields) return std::nullopt;
  DialResponse response;
  bool has_status = false;
  for (const auto& f : *fields) {
    if (f.number == 1 && f.type == protobuf::WireType::Varint) {
      auto status = status_of(f.value);
      if (!status) return std::nullopt;
      response.status = *status;
      has_status = true;
    } else if (f.number == 2 && f.type == protobuf::WireType::Bytes) {
      response.status_text.assign(f.bytes.begin(), f.bytes.end());
    } else if (f.number == 3 && f.type == protobuf::WireType::Bytes) {
      // An unreadable address leaves the field empty but keeps the status; take_outcome() then
      // counts an Ok without an address as no evidence.
      if (auto a = Multiaddr::from_bytes(f.bytes)) response.address = std::move(*a);
    }
  }
  if (!has_status) return std::nullopt;
  return response;
}

// Looks at the first component only, so an address that starts with a name gives nullopt.
// Returning the whole component lets a comparison cover the protocol as well as the value.
std::optional<Component> ip_of(const Multiaddr& address) {
  if (address.empty()) return std::nullopt;
  const auto& first = address.components().front();
  if (first.protocol != Protocol::Ip4 && first.protocol != Protocol::Ip6) return std::nullopt;
  return first;
}

DialResponse refusal(ResponseStatus status, std::string text) {
  return DialResponse{status, std::move(text), std::nullopt};
}

}  // namespace

std::string_view to_string(ResponseStatus status) {
  switch (status) {
    case ResponseStatus::Ok:
      return "OK";
    case ResponseStatus::DialError:
      return "E_DIAL_ERROR";
    case ResponseStatus::DialRefused:
      return "E_DIAL_REFUSED";
    case ResponseStatus::BadRequest:
      return "E_BAD_REQUEST";
    case ResponseStatus::InternalError:
      return "E_INTERNAL_ERROR";
  }
  return "E_INTERNAL_ERROR";
}

// Nested messages are built from the inside out, as the enclosing field needs their finished
// bytes: PeerInfo, then Dial, then Message.
std::vector<std::uint8_t> encode(const Message& message) {
  protobuf::Writer w;
  if (const auto* request = std::get_if<DialRequest>(&message)) {
    protobuf::Writer info;
    info.bytes(1, request->peer.bytes());
    for (const auto& a : request->addresses) info.bytes(2, a.to_bytes());
    protobuf::Writer dial;
    dial.bytes(1, info.data());
    w.varint(1, DIAL).bytes(2, dial.data());
  } else {
    const auto& response = std::get<DialResponse>(message);
    protobuf::Writer body;
    body.varint(1, static_cast<std::uint64_t>(response.status));
    if (!response.status_text.empty()) body.string(2, response.status_text);
    if (response.address) body.bytes(3, response.address->to_bytes());
    w.varint(1, DIAL_RESPONSE).bytes(3, body.data());
  }
  return w.take();
}

std::optional<Message> decode(std::span<const std::uint8_t> bytes) {
  auto fields = fields_of(bytes);
  if (!fields) return std::nullopt;
  std::optional<std::uint64_t> type;
  std::optional<std::span<const std::uint8_t>> dial, response;
  for (const auto& f : *fields) {
    if (f.number == 1 && f.type == protobuf::WireType::Varint) type = f.value;
    if (f.number == 2 && f.type == protobuf::WireType::Bytes) dial = f.bytes;
    if (f.number == 3 && f.type == protobuf::WireType::Bytes) response = f.bytes;
  }
  // A missing type equals neither constant, so a message must state its type even though DIAL is
  // 0. The body must match as well: type 0 with only a dialResponse gives nullopt.
  if (type == DIAL && dial) {
    if (auto request = decode_dial(*dial)) return Message{std::move(*request)};
  } else if (type == DIAL_RESPONSE && response) {
    if (auto answer = decode_response(*response)) return Message{std::move(*answer)};
  }
  return std::nullopt;
}

std::expected<std::vector<Multiaddr>, DialResponse> dial_back_addresses(const DialRequest& request,
                                                                        const PeerId& requester,
                                                                        const Multiaddr& observed,
                                                                        std::size_t limit) {
  // Through a relay the requester's own IP cannot be known.
  if (is_relayed(observed))
    return std::unexpected(refusal(ResponseStatus::DialRefused, "relayed connection"));
  // The id in the request is only a claim; `requester` comes from the connection the stream
  // arrived on.
  if (request.peer != requester)
    return std::unexpected(refusal(ResponseStatus::BadRequest, "peer id mismatch"));
  const auto seen_ip = ip_of(observed);
  std::vector<Multiaddr> out;
  for (const auto& address : request.addresses) {
    // Counts accepted addresses, so those skipped below do not use up the limit.
    if (out.size() >= limit) break;
    // Another IP would make this node dial a third host for the requester.
    if (!seen_ip || ip_of(address) != seen_ip || is_relayed(address)) continue;
    // Only the IP had to match; the port may differ, as an outgoing connection is often seen on
    // another port than the listening one. If the observed address has no leading IP, nothing gets
    // this far and the request is refused.
    const auto named = address.peer_id();
    if (named && *named != requester) continue;
    // Completing the address before the search makes its forms with and without the peer id equal,
    // so it is dialled once.
    auto full = named ? address : address.with(Component::p2p(requester));
    if (std::ranges::find(out, full) == out.end()) out.push_back(std::move(full));
  }
  if (out.empty()) return std::unexpected(refusal(ResponseStatus::DialRefused, "no dialable addresses"));
  return out;
}

std::string to_string(const NatStatus& status) {
  if (const auto* open = std::get_if<Public>(&status)) return "Public(" + open->address.to_string() + ")";
  return std::holds_alternative<Private>(status) ? "Private" : "Unknown";
}

// Returns the old status only when the kind changes. At Public with confidence 2, two Private
// votes lower it to 1 and 0, and the third flips the status, leaving confidence at 0. At
// confidence 0 a single contrary vote is enough.
std::optional<NatStatus> StatusTracker::report(const NatStatus& reported) {
  if (std::holds_alternative<Unknown>(reported)) return std::nullopt;
  if (reported == status_) {
    confidence_ = std::min(confidence_ + 1, max_);
    return std::nullopt;
  }
  // Another public address is no change of kind: it is adopted, confidence stays as it was, and
  // take_outcome() reports no StatusChanged.
  if (std::holds_alternative<Public>(reported) && std::holds_alternative<Public>(status_)) {
    status_ = reported;
    return std::nullopt;
  }
  if (confidence_ > 0) {
    --confidence_;
    return std::nullopt;
  }
  auto old = std::exchange(status_, reported);
  return old;
}

}  // namespace libp2p::autonat
