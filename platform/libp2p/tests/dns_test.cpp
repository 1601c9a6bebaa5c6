/*
 * Tests how multiaddresses with names in them are turned into plain addresses, at three depths:
 * the expansion itself, the parsing of raw TXT replies, and a resolver that asks the system or a
 * real server. The expansion tests run each coroutine on a local io_context against a table-driven
 * resolver, then read that resolver's log, so the number of queries is pinned along with the
 * addresses. The parser tests assemble DNS messages byte by byte and damage some of them. The
 * server test starts dnsmasq on a free loopback port and retries both the port and the query until
 * an answer comes.
 */
#include "libp2p/dns.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <map>
#include <memory>
#include <optional>

#include "async_support.hpp"
#include "outside_tool/child_process.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using libp2p::Multiaddr;
using libp2p_test::run_async;

// The two ids must differ: boot.test holds a record for PEER_B that a query ending in PEER_A has
// to drop.
const std::string PEER_A = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
const std::string PEER_B = "QmNnooDu7bfjPFoTZYxMNLWUQJyrVwtbZg5gBMjTezGAJN";

// Answers from tables; counts every lookup.
class ScriptedResolver final : public libp2p::DnsResolver {
 public:
  std::map<std::string, std::vector<std::string>> hosts;  // host -> ip4/ip6 texts
  std::map<std::string, std::vector<std::string>> txt;    // name -> records
  // Names in the order they were asked, IP and TXT lookups together. A name is logged before its
  // table is searched, so failed lookups count too.
  std::vector<std::string> asked;

  asio::awaitable<std::expected<std::vector<libp2p::Component>, libp2p::Error>> lookup_ip(
      std::string host, libp2p::IpFamily family) override {
    asked.push_back(host);
    const auto it = hosts.find(host);
    // This text comes back inside the message that FailuresSayWhatWasAsked compares, so the
    // wording here and there must change together.
    if (it == hosts.end())
      co_return std::unexpected(libp2p::Error{libp2p::ErrorKind::Dns, host + ": Unknown host"});
    std::vector<libp2p::Component> out;
    for (const auto& ip : it->second) {
      // IPv6 text has a colon and dotted IPv4 text does not, which is enough to tell the table
      // entries apart.
      const bool v6 = ip.find(':') != std::string::npos;
      if ((family == libp2p::IpFamily::V4 && v6) || (family == libp2p::IpFamily::V6 && !v6)) continue;
      // The parse result is used unchecked, so the host table must hold valid IP text.
      out.push_back(Multiaddr::parse((v6 ? "/ip6/" : "/ip4/") + ip)->components().at(0));
    }
    co_return out;
  }

  // Hands back the records as they stand, unrelated ones included, and expects the name with its
  // "_dnsaddr." prefix already in place. Adding the prefix and filtering the records are thereby
  // left to resolve().
  asio::awaitable<std::expected<std::vector<std::string>, libp2p::Error>> lookup_txt(
      std::string name) override {
    asked.push_back(name);
    const auto it = txt.find(name);
    if (it == txt.end())
      co_return std::unexpected(libp2p::Error{libp2p::ErrorKind::Dns, name + ": Unknown host"});
    co_return it->second;
  }
};

// One row of the resolve table. The order of the expected addresses matters, since the lists are
// compared element by element.
struct ResolveCase {
  std::string name;
  std::string address;
  std::vector<std::string> expected;  // empty: resolving fails
  std::size_t lookups;
};

// Builds a new resolver on every call, so the log of one test case never leaks into the count of
// the next.
std::shared_ptr<ScriptedResolver> scripted_world() {
  auto r = std::make_shared<ScriptedResolver>();
  r->hosts["a.test"] = {"1.2.3.4", "2001:db8::1"};
  r->hosts["host.test"] = {"10.0.0.5"};
  // Asked for PEER_A, these five records give three addresses: the first leads to sjc.test and its
  // two addresses, the second ends in another peer, the third lacks the prefix, the fourth is no
  // address, and the fifth goes through host.test. That takes three lookups: boot.test, sjc.test
  // and host.test.
  r->txt["_dnsaddr.boot.test"] = {
      "dnsaddr=/dnsaddr/sjc.test/tcp/4001/p2p/" + PEER_A,
      "dnsaddr=/ip4/147.75.83.83/tcp/4001/p2p/" + PEER_B,
      "otra=/ip4/9.9.9.9/tcp/1/p2p/" + PEER_A,  // not a dnsaddr record
      "dnsaddr=no es una dirección",
      "dnsaddr=/dns4/host.test/tcp/5/p2p/" + PEER_A,
  };
  // Both records end in /tcp/4001/p2p/ and PEER_A, so they match the short suffix /p2p/A as well
  // as the longer one that includes the port.
  r->txt["_dnsaddr.sjc.test"] = {
      "dnsaddr=/ip4/147.75.69.143/tcp/4001/p2p/" + PEER_A,
      "dnsaddr=/ip6/2604:1380:1000:6000::1/tcp/4001/p2p/" + PEER_A,
  };
  // This record and the ping/pong pair below never reach an IP address, so nothing but the lookup
  // limit ends their expansion.
  r->txt["_dnsaddr.loop.test"] = {"dnsaddr=/dnsaddr/loop.test"};
  r->txt["_dnsaddr.ping.test"] = {"dnsaddr=/dnsaddr/pong.test"};
  r->txt["_dnsaddr.pong.test"] = {"dnsaddr=/dnsaddr/ping.test"};
  // Twenty records have to be more than MAX_TXT_RECORDS for the limit to show. If the limit is
  // raised to twenty or more, add records here.
  for (int i = 0; i < 20; ++i)
    r->txt["_dnsaddr.many.test"].push_back("dnsaddr=/ip4/10.1.0." + std::to_string(i) + "/tcp/1");
  return r;
}

TEST(Resolve, NamesGiveWayToWhatTheyStandFor) {
  // The records that survive the limit are the first ones in the order the resolver returned them,
  // starting at 10.1.0.0.
  std::vector<std::string> many;
  for (std::size_t i = 0; i < libp2p::MAX_TXT_RECORDS; ++i)
    many.push_back("/ip4/10.1.0." + std::to_string(i) + "/tcp/1");
  // The last number in a row is the exact count of lookups. The two loops must stop after
  // MAX_DNS_LOOKUPS names have been asked, and a dnsaddr whose single lookup leaves no matching
  // record is a failure, not an empty success.
  const std::vector<ResolveCase> cases = {
      {"no name", "/ip4/1.2.3.4/tcp/1", {"/ip4/1.2.3.4/tcp/1"}, 0},
      {"dns4 keeps what is around it",
       "/dns4/a.test/tcp/1/p2p/" + PEER_A,
       {"/ip4/1.2.3.4/tcp/1/p2p/" + PEER_A},
       1},
      {"dns6", "/dns6/a.test/tcp/1", {"/ip6/2001:db8::1/tcp/1"}, 1},
      {"dns takes both families in order",
       "/dns/a.test/tcp/1",
       {"/ip4/1.2.3.4/tcp/1", "/ip6/2001:db8::1/tcp/1"},
       1},
      // Only records ending in /p2p/A are kept; the nested dnsaddr and dns4 resolve in their turn.
      {"dnsaddr suffix and nesting",
       "/dnsaddr/boot.test/p2p/" + PEER_A,
       {"/ip4/147.75.69.143/tcp/4001/p2p/" + PEER_A, "/ip6/2604:1380:1000:6000::1/tcp/4001/p2p/" + PEER_A,
        "/ip4/10.0.0.5/tcp/5/p2p/" + PEER_A},
       3},
      {"dnsaddr with a longer suffix",
       "/dnsaddr/sjc.test/tcp/4001/p2p/" + PEER_A,
       {"/ip4/147.75.69.143/tcp/4001/p2p/" + PEER_A, "/ip6/2604:1380:1000:6000::1/tcp/4001/p2p/" + PEER_A},
       1},
      {"dnsaddr whose records all differ in suffix", "/dnsaddr/sjc.test/p2p/" + PEER_B, {}, 1},
      {"a record pointing at itself", "/dnsaddr/loop.test", {}, libp2p::MAX_DNS_LOOKUPS},
      {"two records pointing at each other", "/dnsaddr/ping.test", {}, libp2p::MAX_DNS_LOOKUPS},
      {"records past the limit are dropped", "/dnsaddr/many.test", many, 1},
      {"an unknown name", "/dns4/nadie.test/tcp/1", {}, 1},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    auto resolver = scripted_world();
    const auto result = run_async(io, libp2p::resolve(resolver, *Multiaddr::parse(c.address)));
    std::vector<std::string> got;
    // On failure the list stays empty, which is what a row for a failing address expects.
    if (result) {
      for (const auto& a : *result) got.push_back(a.to_string());
    }
    EXPECT_EQ(got, c.expected) << c.name;
    // Tells an error from a success with no addresses, which the comparison above cannot do.
    EXPECT_EQ(result.has_value(), !c.expected.empty()) << c.name;
    EXPECT_EQ(resolver->asked.size(), c.lookups) << c.name;
  }
}

// Pins the whole message: a failed lookup must carry the resolver's own text with the host, and a
// hit limit must name the address. The resolver can serve both calls because its log is not
// checked here.
TEST(Resolve, FailuresSayWhatWasAsked) {
  asio::io_context io;
  auto resolver = scripted_world();
  const auto unknown = run_async(io, libp2p::resolve(resolver, *Multiaddr::parse("/dns4/nadie.test/tcp/1")));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().to_string(), "la resolución de nombres falló: nadie.test: Unknown host");
  const auto loop = run_async(io, libp2p::resolve(resolver, *Multiaddr::parse("/dnsaddr/loop.test")));
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().to_string(),
            "la resolución de nombres falló: demasiadas consultas para /dnsaddr/loop.test");
}

// --- TXT answers ---

// A DNS answer to a TXT query for "_dnsaddr.a.test", built field by field.
class Answer {
 public:
  // The count goes into the header as given and is not compared with the records added later, so
  // callers must follow it with that many record() calls.
  explicit Answer(std::uint16_t answers) {
    // Six 16-bit fields: id, flags, then the counts of questions, answers, authority and
    // additional records. Together they take 12 bytes, and record() depends on that size.
    u16(0x1234), u16(0x8180), u16(1), u16(answers), u16(0), u16(0);  // header
    // Type 16 is TXT and class 1 is IN.
    name("_dnsaddr.a.test"), u16(16), u16(1);                        // question
  }
  Answer& record(std::uint16_t type, const std::vector<std::uint8_t>& data) {
    // A compression pointer: the two top bits mark it and the rest is the offset 12, where the
    // question's name starts right after the header.
    bytes_.push_back(0xc0), bytes_.push_back(0x0c);  // the question's name
    // Type, class IN, a 32-bit time to live written as two halves, and the length of the data that
    // follows.
    u16(type), u16(1), u16(0), u16(3600), u16(static_cast<std::uint16_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  // Lays out TXT data as strings with a one-byte length before each, so a part may have at most
  // 255 bytes. {"ab", "c"} becomes 02 61 62 01 63.
  static std::vector<std::uint8_t> strings(const std::vector<std::string>& parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
      out.push_back(static_cast<std::uint8_t>(p.size()));
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // Network byte order, high byte first: 0x8180 is written as 81 80.
  void u16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  // Writes each label behind its length and ends with a zero byte: "a.test" becomes 01 'a' 04 't'
  // 'e' 's' 't' 00. For the last label find() gives npos, so substr() takes the rest and the loop
  // ends.
  void name(std::string_view dotted) {
    while (!dotted.empty()) {
      const auto dot = dotted.find('.');
      const auto label = dotted.substr(0, dot);
      bytes_.push_back(static_cast<std::uint8_t>(label.size()));
      bytes_.insert(bytes_.end(), label.begin(), label.end());
      dotted = dot == std::string_view::npos ? "" : dotted.substr(dot + 1);
    }
    bytes_.push_back(0);
  }
  std::vector<std::uint8_t> bytes_;
};

// The strings of one record are joined with nothing between them, so an address may be split
// anywhere, even in the middle of an IP. Separate records stay separate and keep their order.
TEST(TxtRecords, ReadsEachRecordWithItsStringsJoined) {
  // The count includes the CNAME, which the parser has to step over by its length to reach the
  // last record.
  Answer answer(3);
  answer.record(16, Answer::strings({"dnsaddr=/ip4/1.2.3.4/tcp/1"}))
      .record(5, {0xc0, 0x0c})  // a CNAME among them is passed over
      .record(16, Answer::strings({"dnsaddr=/ip4/5.6", ".7.8/tcp/2"}));
  const auto records = libp2p::txt_records(answer.bytes());
  ASSERT_TRUE(records.has_value()) << records.error().to_string();
  EXPECT_EQ(*records, (std::vector<std::string>{"dnsaddr=/ip4/1.2.3.4/tcp/1", "dnsaddr=/ip4/5.6.7.8/tcp/2"}));
}

// Three kinds of damage: a string that overruns its record, a record that overruns the message,
// and a message too short for the 12-byte header.
TEST(TxtRecords, RefusesBrokenAnswers) {
  Answer overlong(1);
  // The string claims nine bytes and three follow, although the record's own length is right.
  overlong.record(16, {0x09, 'd', 'n', 's'});  // a string longer than its record
  EXPECT_FALSE(libp2p::txt_records(overlong.bytes()).has_value());
  Answer whole(1);
  whole.record(16, Answer::strings({"dnsaddr=/ip4/1.2.3.4/tcp/1"}));
  auto cut = whole.bytes();
  // The record still declares its full length, so the data now ends five bytes before it should.
  cut.resize(cut.size() - 5);  // the message ends inside the record
  EXPECT_FALSE(libp2p::txt_records(cut).has_value());
  EXPECT_FALSE(libp2p::txt_records(std::vector<std::uint8_t>(5, 0)).has_value());
}

// --- the system's resolver ---

// A loopback port free for UDP and TCP alike when asked: dnsmasq listens on both,
// and gives up when either is taken.
std::uint16_t free_dns_port() {
  // The port is left at zero for the UDP bind, so the kernel picks one and getsockname() writes it
  // back into address. The TCP bind then tries that same number while the UDP socket still holds
  // it. If TCP is taken, the loop starts over with a new pick.
  for (;;) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool both = ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(tcp);
    ::close(udp);
    // Both sockets are closed by now, so the port is merely likely to be free. The caller copes
    // with losing it by starting again.
    if (both) return ntohs(address.sin_port);
  }
}

// With WNOHANG waitpid() returns 0 while the child runs and its pid once it has ended. That call
// also reaps the child, so a second call for the same child no longer returns true.
bool exited(const outside_tool::ChildProcess& child) {
  int status = 0;
  return ::waitpid(child.pid(), &status, WNOHANG) == child.pid();
}

TEST(SystemResolver, ReadsTxtRecordsFromARealServer) {
  // dnsmasq lives in /usr/sbin, which may be off the PATH of a user other than root.
  const std::string dnsmasq = outside_tool::missing("dnsmasq") ? "/usr/sbin/dnsmasq" : "dnsmasq";
  // A machine without dnsmasq fails this test instead of skipping it.
  if (const auto why = outside_tool::missing(dnsmasq)) FAIL() << *why;
  const std::string record = "dnsaddr=/ip4/127.0.0.1/tcp/4001/p2p/" + PEER_A;
  asio::io_context io;
  std::shared_ptr<libp2p::DnsResolver> resolver;
  std::optional<outside_tool::ChildProcess> server;
  // Starts as an empty list, which counts as success, but the first lookup overwrites it before
  // anything reads it.
  std::expected<std::vector<std::string>, libp2p::Error> records;
  // Another program may take the port between asking and dnsmasq's bind; then it
  // exits at once and the server starts again on another port.
  for (int start = 0; start < 5; ++start) {
    const auto port = std::to_string(free_dns_port());
    // The empty configuration, --no-resolv and --no-hosts keep the machine's own DNS setup out of
    // the answers. The same name given twice makes two TXT records under it.
    auto started = outside_tool::ChildProcess::start(
        {dnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
         "--pid-file=", "--user=root", "--port=" + port, "--listen-address=127.0.0.1", "--bind-interfaces",
         "--txt-record=_dnsaddr.nodo.prueba," + record, "--txt-record=_dnsaddr.nodo.prueba,otra cosa"});
    ASSERT_TRUE(started.has_value()) << started.error();
    // Replacing the value destroys the ChildProcess of the previous round first.
    server.emplace(std::move(*started));
    libp2p::SystemResolverOptions options;
    options.limit = std::chrono::milliseconds(2000);
    options.nameserver = *Multiaddr::parse("/ip4/127.0.0.1/udp/" + port);
    auto made = libp2p::system_resolver(io.get_executor(), options);
    ASSERT_TRUE(made.has_value());
    resolver = std::move(*made);
    for (int attempt = 0; attempt < 50; ++attempt) {  // until the server is up
      records = run_async(io, resolver->lookup_txt("_dnsaddr.nodo.prueba"));
      // A dead server will never answer, so this leaves the inner loop at once and the outer one
      // tries another port.
      if (records || exited(*server)) break;
      ::usleep(50'000);
    }
    if (records) break;
  }
  ASSERT_TRUE(records.has_value()) << records.error().to_string();
  // The server may return the records in either order.
  std::ranges::sort(*records);
  EXPECT_EQ(*records, (std::vector<std::string>{record, "otra cosa"}));

  // The same two records now go through the expansion: "otra cosa" lacks the dnsaddr prefix, so
  // the address comes first.
  const auto resolved = run_async(io, libp2p::resolve(resolver, *Multiaddr::parse("/dnsaddr/nodo.prueba")));
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->at(0).to_string(), "/ip4/127.0.0.1/tcp/4001/p2p/" + PEER_A);

  // With no upstream servers configured, dnsmasq cannot find this name elsewhere.
  const auto missing = run_async(io, resolver->lookup_txt("_dnsaddr.nadie.prueba"));
  EXPECT_FALSE(missing.has_value());
}

TEST(SystemResolver, FindsLocalhostThroughTheHostsFile) {
  asio::io_context io;
  auto resolver = libp2p::system_resolver(io.get_executor());
  ASSERT_TRUE(resolver.has_value());
  const auto ips = run_async(io, (*resolver)->lookup_ip("localhost", libp2p::IpFamily::V4));
  ASSERT_TRUE(ips.has_value()) << ips.error().to_string();
  ASSERT_EQ(ips->size(), 1u);
  EXPECT_EQ(ips->front().value_text(), "127.0.0.1");
}

}  // namespace
