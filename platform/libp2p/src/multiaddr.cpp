#include "libp2p/multiaddr.hpp"

#include <arpa/inet.h>

#include <charconv>

#include "libp2p/varint.hpp"

namespace libp2p {
namespace {

// How a value is laid out. Host and Peer vary in size and get a length prefix in binary; the
// others have a size fixed by the kind, and None has no value at all, not even an empty part in
// the text.
enum class ValueKind { None, Ip4, Ip6, Port, Host, Peer };

struct ProtocolInfo {
  Protocol protocol;
  std::string_view name;
  ValueKind kind;
};

// A protocol needs a row here to be parsed, decoded or printed, and info depends on finding it. A
// new ValueKind also needs its cases in the switches below.
constexpr ProtocolInfo PROTOCOLS[] = {
    {Protocol::Ip4, "ip4", ValueKind::Ip4},
    {Protocol::Tcp, "tcp", ValueKind::Port},
    {Protocol::Udp, "udp", ValueKind::Port},
    {Protocol::Ip6, "ip6", ValueKind::Ip6},
    {Protocol::Dns, "dns", ValueKind::Host},
    {Protocol::Dns4, "dns4", ValueKind::Host},
    {Protocol::Dns6, "dns6", ValueKind::Host},
    {Protocol::Dnsaddr, "dnsaddr", ValueKind::Host},
    {Protocol::P2pCircuit, "p2p-circuit", ValueKind::None},
    {Protocol::P2p, "p2p", ValueKind::Peer},
};

const ProtocolInfo* find_code(std::uint64_t code) {
  for (const auto& p : PROTOCOLS) {
    if (static_cast<std::uint64_t>(p.protocol) == code) return &p;
  }
  return nullptr;
}

const ProtocolInfo* find_name(std::string_view name) {
  if (name == "ipfs") name = "p2p";  // the older name of the same protocol
  for (const auto& p : PROTOCOLS) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// For protocols known to have a row: the lookup result is dereferenced without a test. Components
// from parse and from_bytes meet this, because they take their protocol from the table.
const ProtocolInfo& info(Protocol protocol) {
  return *find_code(static_cast<std::uint64_t>(protocol));
}

MultiaddrError error(MultiaddrError::Kind kind, std::string_view detail) {
  return MultiaddrError{kind, std::string(detail)};
}

bool is_fixed_size(ValueKind kind) {
  return kind == ValueKind::None || kind == ValueKind::Ip4 || kind == ValueKind::Ip6 ||
         kind == ValueKind::Port;
}

// The 0 is a true size for None; for Host and Peer it is a placeholder that from_bytes replaces
// with the length read from the input.
std::size_t fixed_size(ValueKind kind) {
  switch (kind) {
    case ValueKind::Ip4:
      return 4;
    case ValueKind::Ip6:
      return 16;
    case ValueKind::Port:
      return 2;
    default:
      return 0;
  }
}

// A binary value is acceptable for its protocol.
bool value_is_valid(ValueKind kind, std::span<const std::uint8_t> value) {
  switch (kind) {
    case ValueKind::Host:
      // A host containing a slash would print as two parts and be read back as a different
      // address.
      return !value.empty() && std::find(value.begin(), value.end(), '/') == value.end();
    case ValueKind::Peer:
      return PeerId::from_bytes(value).has_value();
    default:
      return value.size() == fixed_size(kind);
  }
}

std::expected<std::vector<std::uint8_t>, MultiaddrError> value_from_text(const ProtocolInfo& p,
                                                                         std::string_view text) {
  const auto bad = [&] {
    return std::unexpected(
        error(MultiaddrError::Kind::BadValue, std::string(p.name) + "/" + std::string(text)));
  };
  switch (p.kind) {
    case ValueKind::None:
      return std::vector<std::uint8_t>{};
    case ValueKind::Ip4:
    case ValueKind::Ip6: {
      // inet_pton reads up to a terminating zero, which a string_view into a longer address does
      // not provide.
      const std::string zero_terminated(text);
      std::vector<std::uint8_t> out(fixed_size(p.kind));
      if (inet_pton(p.kind == ValueKind::Ip4 ? AF_INET : AF_INET6, zero_terminated.c_str(), out.data()) !=
          1) {
        return bad();
      }
      return out;
    }
    case ValueKind::Port: {
      unsigned port = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
      // The whole part must be a number up to 65535: "80x" stops before the end and "70000"
      // exceeds the limit. The empty test comes before text[0] so that there is a character to
      // look at. 4001 is 0x0fa1 and is stored as 0x0f, 0xa1.
      if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port > 65535 ||
          text[0] == '+') {
        return bad();
      }
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    }
    case ValueKind::Host:
      if (text.empty()) return bad();
      return std::vector<std::uint8_t>(text.begin(), text.end());
    case ValueKind::Peer: {
      const auto peer = PeerId::parse(text);
      if (!peer) return bad();
      return peer->bytes();
    }
  }
  return bad();
}

}  // namespace

std::string_view to_string(Protocol p) {
  const auto* known = find_code(static_cast<std::uint64_t>(p));
  return known ? known->name : "?";
}

std::string MultiaddrError::to_string() const {
  std::string_view what;
  switch (kind) {
    case Kind::NotAbsolute:
      what = "la dirección no empieza por «/»";
      break;
    case Kind::UnknownProtocol:
      what = "protocolo de dirección desconocido";
      break;
    case Kind::MissingValue:
      what = "falta el valor del protocolo";
      break;
    case Kind::BadValue:
      what = "valor de dirección inválido";
      break;
    case Kind::Truncated:
      what = "dirección binaria truncada";
      break;
  }
  std::string text(what);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

Component Component::ip4(const std::array<std::uint8_t, 4>& address) {
  return {Protocol::Ip4, {address.begin(), address.end()}};
}
Component Component::ip6(const std::array<std::uint8_t, 16>& address) {
  return {Protocol::Ip6, {address.begin(), address.end()}};
}
Component Component::tcp(std::uint16_t port) {
  return {Protocol::Tcp, {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)}};
}
Component Component::udp(std::uint16_t port) {
  return {Protocol::Udp, {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)}};
}
Component Component::p2p(const PeerId& peer) {
  return {Protocol::P2p, peer.bytes()};
}
Component Component::p2p_circuit() {
  return {Protocol::P2pCircuit, {}};
}

// Gives an empty string when the value does not fit its protocol, which is possible for a
// component that did not come from parse or from_bytes.
std::string Component::value_text() const {
  const auto& p = info(protocol);
  switch (p.kind) {
    case ValueKind::None:
      return {};
    case ValueKind::Ip4:
    case ValueKind::Ip6: {
      char text[INET6_ADDRSTRLEN] = {};
      // The size is tested before the call because inet_ntop reads 4 or 16 bytes without knowing
      // how many value holds.
      if (value.size() != fixed_size(p.kind) || inet_ntop(p.kind == ValueKind::Ip4 ? AF_INET : AF_INET6,
                                                          value.data(), text, sizeof text) == nullptr) {
        return {};
      }
      return text;
    }
    case ValueKind::Port:
      return port() ? std::to_string(*port()) : std::string{};
    case ValueKind::Host:
      return std::string(value.begin(), value.end());
    case ValueKind::Peer: {
      const auto peer = PeerId::from_bytes(value);
      return peer ? peer->to_string() : std::string{};
    }
  }
  return {};
}

std::optional<std::uint16_t> Component::port() const {
  if ((protocol != Protocol::Tcp && protocol != Protocol::Udp) || value.size() != 2) return std::nullopt;
  return static_cast<std::uint16_t>((value[0] << 8) | value[1]);
}

std::expected<Multiaddr, MultiaddrError> Multiaddr::parse(std::string_view text) {
  if (!text.starts_with('/')) return std::unexpected(error(MultiaddrError::Kind::NotAbsolute, text));
  std::vector<Component> components;
  std::size_t at = 1;
  while (at < text.size()) {
    const auto next_part = [&] {
      const std::size_t slash = text.find('/', at);
      const std::string_view part =
          text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
      at = slash == std::string_view::npos ? text.size() : slash + 1;
      return part;
    };
    const std::string_view name = next_part();
    const auto* p = find_name(name);
    if (p == nullptr) return std::unexpected(error(MultiaddrError::Kind::UnknownProtocol, name));
    std::vector<std::uint8_t> value;
    if (p->kind != ValueKind::None) {
      // Tells a missing value, as in /tcp, from a bad one; next_part would return an empty part
      // for both.
      if (at >= text.size()) return std::unexpected(error(MultiaddrError::Kind::MissingValue, p->name));
      auto parsed = value_from_text(*p, next_part());
      if (!parsed) return std::unexpected(parsed.error());
      value = std::move(*parsed);
    }
    components.push_back({p->protocol, std::move(value)});
  }
  // "/" alone names no protocol; its empty address would print as "".
  if (components.empty()) return std::unexpected(error(MultiaddrError::Kind::UnknownProtocol, ""));
  return Multiaddr(std::move(components));
}

// Consumes the span from the front, one component per turn: code, then a length for Host and Peer,
// then the value. Empty input gives an address with no components, which parse refuses in text
// form.
std::expected<Multiaddr, MultiaddrError> Multiaddr::from_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<Component> components;
  while (!bytes.empty()) {
    const auto code = varint::decode(bytes);
    if (!code) {
      return std::unexpected(error(code.error() == varint::VarintError::Truncated
                                       ? MultiaddrError::Kind::Truncated
                                       : MultiaddrError::Kind::BadValue,
                                   varint::to_string(code.error())));
    }
    const auto* p = find_code(code->value);
    if (p == nullptr) {
      return std::unexpected(
          error(MultiaddrError::Kind::UnknownProtocol, "código " + std::to_string(code->value)));
    }
    bytes = bytes.subspan(code->size);
    std::size_t size = fixed_size(p->kind);
    if (!is_fixed_size(p->kind)) {
      const auto length = varint::decode(bytes);
      if (!length) return std::unexpected(error(MultiaddrError::Kind::Truncated, p->name));
      bytes = bytes.subspan(length->size);
      // Checked against what is there before anything is copied.
      if (length->value > bytes.size())
        return std::unexpected(error(MultiaddrError::Kind::Truncated, p->name));
      // The cast cannot lose anything, since the length is already known to be no larger than
      // bytes.size().
      size = static_cast<std::size_t>(length->value);
    }
    // Needed for the fixed sizes, which have not been compared with the input yet: an ip4 code
    // followed by three bytes stops here, before first would go out of range.
    if (size > bytes.size()) return std::unexpected(error(MultiaddrError::Kind::Truncated, p->name));
    const auto value = bytes.first(size);
    if (!value_is_valid(p->kind, value))
      return std::unexpected(error(MultiaddrError::Kind::BadValue, p->name));
    components.push_back({p->protocol, std::vector<std::uint8_t>(value.begin(), value.end())});
    bytes = bytes.subspan(size);
  }
  return Multiaddr(std::move(components));
}

std::string Multiaddr::to_string() const {
  std::string text;
  for (const auto& c : components_) {
    text += '/';
    text += libp2p::to_string(c.protocol);
    if (info(c.protocol).kind != ValueKind::None) {
      text += '/';
      text += c.value_text();
    }
  }
  return text;
}

// The length prefix must follow the same rule as in from_bytes, or the reader would take a length
// for the start of a value or the reverse.
std::vector<std::uint8_t> Multiaddr::to_bytes() const {
  std::vector<std::uint8_t> out;
  for (const auto& c : components_) {
    varint::append(out, static_cast<std::uint64_t>(c.protocol));
    if (!is_fixed_size(info(c.protocol).kind)) varint::append(out, c.value.size());
    out.insert(out.end(), c.value.begin(), c.value.end());
  }
  return out;
}

Multiaddr Multiaddr::with(Component component) const {
  auto copy = components_;
  copy.push_back(std::move(component));
  return Multiaddr(std::move(copy));
}

Multiaddr Multiaddr::encapsulated(const Multiaddr& tail) const {
  auto copy = components_;
  copy.insert(copy.end(), tail.components_.begin(), tail.components_.end());
  return Multiaddr(std::move(copy));
}

// Looks at the last component alone. /p2p/A/p2p-circuit/p2p/B gives B, while /p2p/A/p2p-circuit
// gives nothing even though it names a peer.
std::optional<PeerId> Multiaddr::peer_id() const {
  if (components_.empty() || components_.back().protocol != Protocol::P2p) return std::nullopt;
  const auto peer = PeerId::from_bytes(components_.back().value);
  if (!peer) return std::nullopt;
  return *peer;
}

// Removes one trailing p2p component, so /p2p/A/p2p-circuit/p2p/B becomes /p2p/A/p2p-circuit. An
// address made of a single peer id becomes empty.
Multiaddr Multiaddr::without_peer_id() const {
  if (components_.empty() || components_.back().protocol != Protocol::P2p) return *this;
  return Multiaddr(std::vector<Component>(components_.begin(), components_.end() - 1));
}

}  // namespace libp2p
