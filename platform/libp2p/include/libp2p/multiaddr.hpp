#pragma once
// Multiaddresses: self-describing network addresses such as
// "/ip4/127.0.0.1/tcp/4001/p2p/12D3KooW...", in text and in binary
// (protocol code as a varint, then the value). Only the protocols this node
// speaks are known; any other code or name is refused.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libp2p/peer_id.hpp"

namespace libp2p {

enum class Protocol : std::uint32_t {
  Ip4 = 4,
  Tcp = 6,
  Udp = 273,
  Ip6 = 41,
  Dns = 53,
  Dns4 = 54,
  Dns6 = 55,
  Dnsaddr = 56,
  P2pCircuit = 290,
  P2p = 421,
};
std::string_view to_string(Protocol p);

struct MultiaddrError {
  enum class Kind {
    NotAbsolute,      // text that does not begin with "/"
    UnknownProtocol,  // a name or code outside the known protocols
    MissingValue,     // a protocol whose value is absent
    BadValue,         // a value that does not parse or has the wrong size
    Truncated,        // binary input ending inside a component
  };
  Kind kind;
  std::string detail;  // the protocol or text at fault
  std::string to_string() const;
};

// One protocol and its value in binary form (the bytes after the code, without
// the length prefix of variable-size values).
struct Component {
  Protocol protocol;
  std::vector<std::uint8_t> value;

  static Component ip4(const std::array<std::uint8_t, 4>& address);
  static Component ip6(const std::array<std::uint8_t, 16>& address);
  static Component tcp(std::uint16_t port);
  static Component udp(std::uint16_t port);
  static Component p2p(const PeerId& peer);
  static Component p2p_circuit();

  // The value's text form ("127.0.0.1", "4001", a peer id, a host name); empty when the protocol has none.
  std::string value_text() const;
  // The port of a tcp or udp component.
  std::optional<std::uint16_t> port() const;

  friend auto operator<=>(const Component&, const Component&) = default;
};

class Multiaddr {
 public:
  Multiaddr() = default;
  explicit Multiaddr(std::vector<Component> components) : components_(std::move(components)) {}

  static std::expected<Multiaddr, MultiaddrError> parse(std::string_view text);
  static std::expected<Multiaddr, MultiaddrError> from_bytes(std::span<const std::uint8_t> bytes);

  std::string to_string() const;
  std::vector<std::uint8_t> to_bytes() const;

  const std::vector<Component>& components() const { return components_; }
  bool empty() const { return components_.empty(); }

  // This address followed by `component` / by `tail`.
  [[nodiscard]] Multiaddr with(Component component) const;
  [[nodiscard]] Multiaddr encapsulated(const Multiaddr& tail) const;
  // The peer id of a final /p2p component.
  std::optional<PeerId> peer_id() const;
  // This address without a final /p2p component.
  [[nodiscard]] Multiaddr without_peer_id() const;

  friend auto operator<=>(const Multiaddr&, const Multiaddr&) = default;

 private:
  std::vector<Component> components_;
};

}  // namespace libp2p
