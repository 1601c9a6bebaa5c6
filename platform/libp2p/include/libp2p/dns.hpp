#pragma once
// Addresses with names: /dns, /dns4 and /dns6 stand for the IP addresses their
// host resolves to; /dnsaddr/<name> for the addresses in the TXT records of
// "_dnsaddr.<name>" (each "dnsaddr=<multiaddress>"), kept only when they end
// with what follows the /dnsaddr component, and resolved again when they hold
// names themselves. Resolution is bounded in lookups and records, so records
// that point at each other end.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/transport.hpp"

namespace libp2p {

inline constexpr std::size_t MAX_DNS_LOOKUPS = 32;  // per address resolved
inline constexpr std::size_t MAX_TXT_RECORDS = 16;  // addresses taken from one dnsaddr lookup

enum class IpFamily { Any, V4, V6 };

// Where names are looked up; tests give a scripted one.
class DnsResolver {
 public:
  virtual ~DnsResolver() = default;
  // The addresses of `host` as ip4 and ip6 components, in the resolver's order.
  virtual asio::awaitable<std::expected<std::vector<Component>, Error>> lookup_ip(std::string host,
                                                                                  IpFamily family) = 0;
  // The TXT records of `name`, the strings of each record joined.
  virtual asio::awaitable<std::expected<std::vector<std::string>, Error>> lookup_txt(std::string name) = 0;
};

struct SystemResolverOptions {
  // Each lookup answers within this or fails with Timeout.
  std::chrono::milliseconds limit{10'000};
  // The server TXT queries go to, as /ip4/…/udp/…; the system's configuration when unset.
  std::optional<Multiaddr> nameserver;
};

// The operating system's resolver: host names through getaddrinfo (asio's
// resolver, off the caller's thread), TXT records through libresolv on a
// thread of its own. Fails when the resolver configuration cannot be read.
std::expected<std::shared_ptr<DnsResolver>, Error> system_resolver(asio::any_io_executor executor,
                                                                   SystemResolverOptions options = {});

// Whether `address` has a dns, dns4, dns6 or dnsaddr component.
bool has_name(const Multiaddr& address);

// Every address `address` stands for, in order, without names; an address
// without names is its own result. Fails when nothing resolves.
asio::awaitable<std::expected<std::vector<Multiaddr>, Error>> resolve(std::shared_ptr<DnsResolver> resolver,
                                                                      Multiaddr address);

// The TXT records of a DNS answer message, the strings of each record joined.
std::expected<std::vector<std::string>, Error> txt_records(std::span<const std::uint8_t> answer);

// `inner` with names resolved before dialling: each resolved address is tried
// in turn. Listening goes to `inner` unchanged.
std::unique_ptr<Transport> dns_transport(std::unique_ptr<Transport> inner,
                                         std::shared_ptr<DnsResolver> resolver);

}  // namespace libp2p
