// Name resolution: the resolving of addresses with names, the operating
// system's resolver behind the DnsResolver seam, and the transport that
// resolves before it dials.
//
// Sections:
//   resolve          - names replaced by what they stand for, bounded
//   txt_records      - reading TXT records out of a DNS answer
//   SystemResolver   - getaddrinfo through asio, TXT through libresolv on a worker thread
//   DnsTransport     - resolve, then dial each address in turn

#include "libp2p/dns.hpp"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "libp2p/event.hpp"

namespace libp2p {
namespace {

Error dns_error(std::string detail) {
  return Error{ErrorKind::Dns, std::move(detail)};
}

bool is_name(Protocol p) {
  return p == Protocol::Dns || p == Protocol::Dns4 || p == Protocol::Dns6 || p == Protocol::Dnsaddr;
}

// The leftmost name, so an address with several names is resolved from left to right, one per
// lookup.
std::optional<std::size_t> first_name(const Multiaddr& address) {
  const auto& c = address.components();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (is_name(c[i].protocol)) return i;
  }
  return std::nullopt;
}

// The size is compared first, since stepping back further than the start would be invalid. An
// empty suffix fits every address.
bool ends_with(const Multiaddr& address, std::span<const Component> suffix) {
  const auto& c = address.components();
  return c.size() >= suffix.size() && std::equal(suffix.begin(), suffix.end(), c.end() - suffix.size());
}

Multiaddr joined(std::span<const Component> a, std::span<const Component> b,
                 std::span<const Component> c = {}) {
  std::vector<Component> all(a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  return Multiaddr(std::move(all));
}

// Only Dns4 and Dns6 tie the answer to one family; a plain Dns name may give both.
IpFamily family_of(Protocol p) {
  if (p == Protocol::Dns4) return IpFamily::V4;
  if (p == Protocol::Dns6) return IpFamily::V6;
  return IpFamily::Any;
}

// The TXT records of a name are looked up under this prefix, and only those that start with the
// second text carry an address.
constexpr std::string_view DNSADDR_PREFIX = "_dnsaddr.";
constexpr std::string_view DNSADDR_RECORD = "dnsaddr=";

}  // namespace

bool has_name(const Multiaddr& address) {
  return first_name(address).has_value();
}

// --- resolve ---

// Depth first and in order: what one name resolves to takes its place at the
// front of the work list, so results keep the order the records gave.
asio::awaitable<std::expected<std::vector<Multiaddr>, Error>> resolve(std::shared_ptr<DnsResolver> resolver,
                                                                      Multiaddr address) {
  std::deque<Multiaddr> work;
  work.push_back(std::move(address));
  std::vector<Multiaddr> out;
  // Reported only if no address at all comes out; a name that fails beside others that resolve
  // goes unmentioned.
  std::optional<Error> last_error;
  // Counts lookups over the whole call, not per name: a dnsaddr record may point to further names,
  // or back to itself, and would otherwise never end.
  std::size_t lookups = 0;
  while (!work.empty()) {
    Multiaddr next = std::move(work.front());
    work.pop_front();
    const auto at = first_name(next);
    if (!at) {
      // Without names left the address is finished. Different records may lead to the same one,
      // which is kept once.
      if (std::ranges::find(out, next) == out.end()) out.push_back(std::move(next));
      continue;
    }
    if (lookups == MAX_DNS_LOOKUPS) {
      last_error = dns_error("demasiadas consultas para " + next.to_string());
      // Stops the search but keeps the addresses found so far.
      break;
    }
    ++lookups;
    const auto& c = next.components();
    // Both are views into `next`, which must stay unmoved until the end of this round. For
    // /dns4/example.org/tcp/4001 the prefix is empty and the suffix is /tcp/4001.
    const auto prefix = std::span(c).first(*at);
    const auto suffix = std::span(c).subspan(*at + 1);
    const Component& name = c[*at];
    std::vector<Multiaddr> found;
    if (name.protocol == Protocol::Dnsaddr) {
      // /dnsaddr/example.org asks for the records of _dnsaddr.example.org.
      const std::string domain = std::string(DNSADDR_PREFIX) + name.value_text();
      auto records = co_await resolver->lookup_txt(domain);
      if (!records) {
        last_error = records.error();
        // A failed lookup drops only this address; the others in the list still get their turn.
        continue;
      }
      for (const auto& record : *records) {
        if (!record.starts_with(DNSADDR_RECORD)) continue;
        auto target = Multiaddr::parse(std::string_view(record).substr(DNSADDR_RECORD.size()));
        // What follows the name works as a filter: /dnsaddr/example.org/p2p/X takes only records
        // that end in /p2p/X. Records that do not parse are passed over.
        if (!target || !ends_with(*target, suffix)) continue;
        // The limit counts the records accepted, not those skipped above.
        if (found.size() == MAX_TXT_RECORDS) break;
        // The suffix is not added again, because the target already ends with it.
        found.push_back(joined(prefix, target->components()));
      }
      if (found.empty())
        last_error = dns_error("ningún registro de " + domain + " sirve para " + next.to_string());
    } else {
      auto ips = co_await resolver->lookup_ip(name.value_text(), family_of(name.protocol));
      if (!ips) {
        last_error = ips.error();
        continue;
      }
      for (const auto& ip : *ips) {
        const std::span<const Component> one(&ip, 1);
        found.push_back(joined(prefix, one, suffix));
      }
      if (found.empty()) last_error = dns_error(name.value_text() + " no tiene direcciones");
    }
    // With A, B waiting, if A gives A1 and A2 the list becomes A1, A2, B. The results go through
    // the loop again, since they may still hold names.
    work.insert(work.begin(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  if (out.empty()) co_return std::unexpected(last_error.value_or(dns_error("nada que resolver")));
  co_return out;
}

// --- txt_records ---

std::expected<std::vector<std::string>, Error> txt_records(std::span<const std::uint8_t> answer) {
  // Only an index into `answer`, which must outlive it.
  ns_msg message;
  if (ns_initparse(answer.data(), static_cast<int>(answer.size()), &message) != 0) {
    return std::unexpected(dns_error("respuesta DNS mal formada"));
  }
  std::vector<std::string> out;
  const int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, i, &record) != 0)
      return std::unexpected(dns_error("registro DNS mal formado"));
    // An answer may also hold other records, such as the CNAME that led to the text; they are
    // skipped and are no error.
    if (ns_rr_type(record) != ns_t_txt || ns_rr_class(record) != ns_c_in) continue;
    // Character strings: a length byte, then that many bytes; they must fill the record exactly.
    std::span<const std::uint8_t> data(ns_rr_rdata(record), ns_rr_rdlen(record));
    // The strings of one record are joined without a separator: 3 "abc" 2 "de" gives "abcde".
    std::string text;
    while (!data.empty()) {
      const std::size_t length = data[0];
      // The length byte itself counts too: a length of 5 needs 6 bytes, so with 5 left the answer
      // is rejected.
      if (length + 1 > data.size()) return std::unexpected(dns_error("registro TXT mal formado"));
      text.append(reinterpret_cast<const char*>(data.data() + 1), length);
      data = data.subspan(length + 1);
    }
    out.push_back(std::move(text));
  }
  return out;
}

// --- SystemResolver ---

namespace {

// The outcome of a lookup that completes elsewhere, awaited with a time limit.
template <class T>
struct Pending {
  // Held by both the waiter and the completion, so an answer that comes after the time limit still
  // has somewhere to go.
  explicit Pending(const asio::any_io_executor& executor) : ready(executor) {}
  Event ready;
  std::optional<T> result;
};

template <class T>
asio::awaitable<T> await_within(asio::any_io_executor executor, std::shared_ptr<Pending<T>> pending,
                                std::chrono::milliseconds limit, std::string what) {
  // The deadline only wakes the loop; the loop then tells a result from a timeout. If both are
  // there, the result wins.
  Deadline deadline(executor, limit, [pending] { pending->ready.notify(); });
  while (!pending->result && !deadline.fired()) co_await pending->ready.wait();
  if (!pending->result) co_return std::unexpected(Error{ErrorKind::Timeout, std::move(what)});
  co_return std::move(*pending->result);
}

using IpResult = std::expected<std::vector<Component>, Error>;
using TxtResult = std::expected<std::vector<std::string>, Error>;

// Accepts exactly an IPv4 address and a UDP port, and gives nothing for any other form.
std::optional<sockaddr_in> server_of(const std::optional<Multiaddr>& nameserver) {
  if (!nameserver) return std::nullopt;
  const auto& c = nameserver->components();
  if (c.size() != 2 || c[0].protocol != Protocol::Ip4 || c[1].protocol != Protocol::Udp || !c[1].port())
    return std::nullopt;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(*c[1].port());
  // Copied as it stands, since both sides hold the four bytes in network order; only the port
  // needs htons.
  std::memcpy(&server.sin_addr, c[0].value.data(), 4);
  return server;
}

// Blocks until there is an answer or the tries run out, so it runs on the worker thread. Its
// resolver state is local and shared with no other query.
TxtResult query_txt(const std::string& name, const std::optional<sockaddr_in>& server, int seconds) {
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0)
    return std::unexpected(dns_error("no se pudo leer la configuración del resolvedor"));
  if (server) {
    state.nsaddr_list[0] = *server;
    state.nscount = 1;
    // Frees the extension entry that goes with the replaced server; free does nothing on null. The
    // pointer is cleared so that res_nclose does not free it a second time.
    std::free(state._u._ext.nsaddrs[0]);
    state._u._ext.nsaddrs[0] = nullptr;
  }
  // Two tries, each with half the time allowed.
  state.retry = 2;
  // Whole seconds, rounded down but at least one: 5 gives 2 per try, and 1 gives 1. The waiter's
  // own limit is kept by await_within.
  state.retrans = std::max(1, seconds / 2);
  std::vector<std::uint8_t> answer(NS_MAXMSG);
  const int n =
      res_nquery(&state, name.c_str(), ns_c_in, ns_t_txt, answer.data(), static_cast<int>(answer.size()));
  // Read before res_nclose, while the state is still valid.
  const int failure = state.res_h_errno;
  res_nclose(&state);
  if (n < 0) return std::unexpected(dns_error(name + ": " + hstrerror(failure)));
  // The returned length is capped at the buffer size, so the view never reaches past the buffer.
  return txt_records(
      std::span(answer).first(std::min<std::size_t>(static_cast<std::size_t>(n), answer.size())));
}

// Address lookups are asynchronous through asio; TXT queries block and go to a worker thread.
// Either way the result is written on the executor and await_within sets the time limit.
class SystemResolver final : public DnsResolver {
 public:
  SystemResolver(asio::any_io_executor executor, SystemResolverOptions options)
      : executor_(std::move(executor)),
        limit_(options.limit),
        server_(server_of(options.nameserver)),
        alive_(std::make_shared<Alive>()) {}

  // After the flag is cleared under the lock, no worker job posts to the executor any more. Queued
  // jobs are dropped, but join waits for a query already running.
  ~SystemResolver() override {
    {
      std::lock_guard lock(alive_->mutex);
      alive_->yes = false;
    }
    txt_worker_.stop();
    txt_worker_.join();
  }

  asio::awaitable<IpResult> lookup_ip(std::string host, IpFamily family) override {
    auto pending = std::make_shared<Pending<IpResult>>(executor_);
    // The callback holds the resolver too, because destroying it would cancel the lookup.
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(executor_);
    auto done = [pending, resolver, host](const asio::error_code& ec,
                                          const asio::ip::tcp::resolver::results_type& results) {
      if (ec) {
        pending->result = std::unexpected(dns_error(host + ": " + ec.message()));
      } else {
        std::vector<Component> ips;
        for (const auto& entry : results) {
          const auto ip = entry.endpoint().address();
          auto c = ip.is_v4() ? Component::ip4(ip.to_v4().to_bytes()) : Component::ip6(ip.to_v6().to_bytes());
          // The same address may come up in several entries; it is kept once, in the order
          // received.
          if (std::ranges::find(ips, c) == ips.end()) ips.push_back(std::move(c));
        }
        pending->result = std::move(ips);
      }
      pending->ready.notify();
    };
    // No AI_ADDRCONFIG: it hides loopback answers on hosts with loopback only.
    const auto flags = asio::ip::resolver_base::numeric_service;
    if (family == IpFamily::V4) {
      resolver->async_resolve(asio::ip::tcp::v4(), host, "0", flags, done);
    } else if (family == IpFamily::V6) {
      resolver->async_resolve(asio::ip::tcp::v6(), host, "0", flags, done);
    } else {
      resolver->async_resolve(host, "0", flags, done);
    }
    co_return co_await await_within(executor_, pending, limit_, "resolución de " + host);
  }

  asio::awaitable<TxtResult> lookup_txt(std::string name) override {
    auto pending = std::make_shared<Pending<TxtResult>>(executor_);
    // Milliseconds to whole seconds, at least one: 2500 gives 2, and 400 gives 1.
    const int seconds = static_cast<int>(std::max<std::int64_t>(1, limit_.count() / 1000));
    // The job captures copies and not `this`, so it does not touch the resolver's members.
    asio::post(txt_worker_, [pending, name, server = server_, seconds, executor = executor_, alive = alive_] {
      auto result = query_txt(name, server, seconds);
      std::lock_guard lock(alive->mutex);
      // The lock is still held while posting below, so the destructor cannot finish in between.
      if (!alive->yes) return;
      // The result goes back to the executor, where the waiter reads it, so `pending` needs no
      // lock.
      asio::post(executor, [pending, result = std::move(result)]() mutable {
        pending->result = std::move(result);
        pending->ready.notify();
      });
    });
    co_return co_await await_within(executor_, pending, limit_, "registros TXT de " + name);
  }

 private:
  // Whether answers may still be posted to the executor.
  struct Alive {
    std::mutex mutex;
    bool yes = true;
  };

  asio::any_io_executor executor_;
  std::chrono::milliseconds limit_;
  std::optional<sockaddr_in> server_;
  std::shared_ptr<Alive> alive_;
  // A single thread, so TXT queries run one after another, and time spent in the queue counts
  // against the limit of the lookup.
  asio::thread_pool txt_worker_{1};
};

}  // namespace

std::expected<std::shared_ptr<DnsResolver>, Error> system_resolver(asio::any_io_executor executor,
                                                                   SystemResolverOptions options) {
  // A trial run, so that an unreadable configuration is reported here and not at the first TXT
  // query.
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) {
    return std::unexpected(Error{ErrorKind::Io, "no se pudo leer la configuración del resolvedor"});
  }
  res_nclose(&state);
  // server_of gives the same empty result for no server and for one it cannot use; this check
  // tells them apart, so that the system's servers do not silently take the place of the one asked
  // for.
  if (options.nameserver && !server_of(options.nameserver)) {
    return std::unexpected(
        Error{ErrorKind::UnsupportedAddress, "servidor de nombres " + options.nameserver->to_string()});
  }
  return std::make_shared<SystemResolver>(std::move(executor), std::move(options));
}

// --- DnsTransport ---

namespace {

class DnsTransport final : public Transport {
 public:
  DnsTransport(std::unique_ptr<Transport> inner, std::shared_ptr<DnsResolver> resolver)
      : inner_(std::move(inner)), resolver_(std::move(resolver)) {}

  asio::awaitable<std::expected<Connection, Error>> dial(Multiaddr address, Identity identity,
                                                         ConnectionOptions options) override {
    // Addresses without names go straight to the inner transport and cost no lookup.
    if (!has_name(address)) co_return co_await inner_->dial(std::move(address), std::move(identity), options);
    auto resolved = co_await resolve(resolver_, address);
    if (!resolved) co_return std::unexpected(resolved.error());
    std::optional<Error> last_error;
    for (const auto& target : *resolved) {
      // One at a time in the order resolved; the first connection ends the loop. Identity and
      // options are copied, as a later target may need them again.
      auto connection = co_await inner_->dial(target, identity, options);
      if (connection) co_return connection;
      // Keeps the kind of the error and puts the address tried before its text.
      last_error = Error{connection.error().kind, target.to_string() + ": " + connection.error().to_string()};
    }
    // Set whenever this is reached: resolve never succeeds with an empty list, so at least one
    // dial has failed.
    co_return std::unexpected(*last_error);
  }

  std::expected<std::unique_ptr<TransportListener>, Error> listen(const Multiaddr& address, Identity identity,
                                                                  ConnectionOptions options) override {
    // Names are not resolved for listening; the address goes on as given.
    return inner_->listen(address, std::move(identity), std::move(options));
  }

 private:
  std::unique_ptr<Transport> inner_;
  std::shared_ptr<DnsResolver> resolver_;
};

}  // namespace

std::unique_ptr<Transport> dns_transport(std::unique_ptr<Transport> inner,
                                         std::shared_ptr<DnsResolver> resolver) {
  return std::make_unique<DnsTransport>(std::move(inner), std::move(resolver));
}

}  // namespace libp2p
