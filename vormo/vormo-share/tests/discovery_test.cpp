#include "vormo_share/discovery.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "crypto/hex.hpp"
#include "outside_tool/sanitizer.hpp"
#include "private_network.hpp"
#include "test_bytes.hpp"

namespace {

using vormo_share_testing::hex;
using namespace std::chrono_literals;
using vormo_share::Bytes;
using vormo_share::discovery::Beacon;
using vormo_share::discovery::BEACON_PORT;
using vormo_share::discovery::PeerVisto;
using vormo_share::discovery::SocketAddress;
using vormo_share_testing::run_in_private_network;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes MAGIC = hex("56524d4f");
const Bytes ZERO_KEY(32, 0);

vormo_share::PublicKey key_of(std::uint8_t fill) {
  vormo_share::PublicKey key{};
  key.fill(fill);
  return key;
}

SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  SocketAddress address;
  address.ip[0] = a;
  address.ip[1] = b;
  address.ip[2] = c;
  address.ip[3] = d;
  address.port = port;
  return address;
}

// Sends `datagram` to 127.0.0.1:7701 from a socket bound to `source` (a loopback address).
void send_from(const char* source, const Bytes& datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(BEACON_PORT);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(
      ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
      static_cast<ssize_t>(datagram.size()));
  ::close(fd);
}

TEST(Beacon, EncodesAsMagicAndCompactFields) {
  const Beacon beacon{{}, 7700, "vormo"};
  const Bytes expected = concat({MAGIC, ZERO_KEY, hex("943c05"), {'v', 'o', 'r', 'm', 'o'}});
  EXPECT_EQ(beacon.encode(), expected);
  EXPECT_EQ(beacon.encode().size(), 44u);
  EXPECT_EQ(Beacon::decode(expected), beacon);
}

TEST(Beacon, DecodeDropsForeignAndBrokenDatagrams) {
  const struct {
    const char* what;
    Bytes datagram;
    std::optional<Beacon> expected;
  } cases[] = {
      {"3 bytes", hex("56524d"), std::nullopt},
      {"wrong magic", concat({hex("56524d50"), ZERO_KEY, hex("943c05"), {'v', 'o', 'r', 'm', 'o'}}),
       std::nullopt},
      {"key cut short", concat({MAGIC, Bytes(31, 0)}), std::nullopt},
      {"name cut short", concat({MAGIC, ZERO_KEY, hex("943c05"), {'v', 'o'}}), std::nullopt},
      {"port over 16 bits", concat({MAGIC, ZERO_KEY, hex("80800400")}), std::nullopt},
      {"name not UTF-8", concat({MAGIC, ZERO_KEY, hex("0101ff")}), std::nullopt},
      {"largest port", concat({MAGIC, ZERO_KEY, hex("ffff0300")}), Beacon{{}, 65535, ""}},
      {"extra bytes after the name", concat({MAGIC, ZERO_KEY, hex("0102c3b1ffff")}), Beacon{{}, 1, "ñ"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Beacon::decode(c.datagram), c.expected) << c.what;
}

TEST(Beacon, AddressesPrintAsFetchTakesThem) {
  EXPECT_EQ(v4(192, 168, 1, 20, 7700).to_string(), "192.168.1.20:7700");
  SocketAddress v6;
  v6.family = SocketAddress::Family::V6;
  v6.ip = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  v6.port = 80;
  EXPECT_EQ(v6.to_string(), "[fe80::1]:80");
}

// The tests below use the fixed port. In a namespace of their own they are
// alone with it; without one they run serially on this machine's loopback, and
// those that announce (and so broadcast) are skipped.

TEST(BeaconPortTiming, AnnouncesAreHeardThroughLoopbackOncePerAddress) {
  const bool ran = run_in_private_network([] {
    auto socket = vormo_share::discovery::bind_balizas();
    ASSERT_TRUE(socket.has_value()) << socket.error().text;
    const Beacon one{key_of(1), 7700, "vormo"};
    ASSERT_TRUE(vormo_share::discovery::anunciar(one).has_value());
    ASSERT_TRUE(vormo_share::discovery::anunciar(one).has_value());  // a new source port, the same entry
    ASSERT_TRUE(vormo_share::discovery::anunciar(Beacon{key_of(2), 7800, "vormo"}).has_value());
    const auto heard = vormo_share::discovery::escuchar_en(*socket, 300ms);
    EXPECT_EQ(heard, (std::vector<PeerVisto>{{one, v4(127, 0, 0, 1, 7700)},
                                             {Beacon{key_of(2), 7800, "vormo"}, v4(127, 0, 0, 1, 7800)}}));
  });
  if (!ran) GTEST_SKIP() << "announcing broadcasts; it runs only as root, in a network namespace of its own";
}

TEST(BeaconPortTiming, ListeningKeepsTheFirstBeaconPerAddressAndDropsTheRest) {
  const auto body = [] {
    auto socket = vormo_share::discovery::bind_balizas();
    ASSERT_TRUE(socket.has_value()) << socket.error().text;
    const Beacon first{key_of(1), 7700, "vormo"};
    send_from("127.0.0.1", first.encode());
    send_from("127.0.0.1", Beacon{key_of(9), 7700, "otro"}.encode());  // same address: the first wins
    send_from("127.0.0.1", hex("56524d"));
    send_from("127.0.0.1", Beacon{key_of(3), 7900, std::string(3000, 'n')}.encode());  // too long
    send_from("127.0.0.2", first.encode());  // another address of the machine: an entry of its own
    const Beacon other_port{key_of(1), 7800, "vormo"};
    send_from("127.0.0.1", other_port.encode());

    const auto heard = vormo_share::discovery::escuchar_en(*socket, 300ms);
    EXPECT_EQ(heard, (std::vector<PeerVisto>{{first, v4(127, 0, 0, 1, 7700)},
                                             {first, v4(127, 0, 0, 2, 7700)},
                                             {other_port, v4(127, 0, 0, 1, 7800)}}));
    EXPECT_EQ(heard.at(0).beacon.author, key_of(1));

    send_from("127.0.0.1", first.encode());
    EXPECT_TRUE(vormo_share::discovery::escuchar_en(*socket, 0ms).empty());
  };
  if (!run_in_private_network(body)) body();
}

// Sends beacons while `listening` runs, pausing a moment every few dozen (every
// few under a sanitizer's slower listener): a listener that starts late or is
// held up on a busy machine must not find its buffer overrun, which drops
// datagrams.
void paced_send(const std::vector<std::pair<std::string, Beacon>>& beacons) {
  const std::size_t burst = outside_tool::UNDER_SANITIZER ? 5 : 25;
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    send_from(beacons[i].first.c_str(), beacons[i].second.encode());
    if (i % burst == burst - 1) std::this_thread::sleep_for(1ms);
  }
}

// Beacons from 3 loopback addresses, ten ports each, then from 300 addresses,
// one port each: the list keeps the last four ports per address, stops at its
// cap, and makes room by displacing the addresses that hold the most entries,
// the least recently heard first.
TEST(BeaconPortTiming, AFloodOfSendersFillsTheListOnlyToItsCaps) {
  const auto body = [] {
    auto socket = vormo_share::discovery::bind_balizas();
    ASSERT_TRUE(socket.has_value()) << socket.error().text;
    std::vector<std::pair<std::string, Beacon>> many_ports, many_hosts;
    for (int host = 1; host <= 3; ++host) {
      for (std::uint16_t port = 7000; port < 7010; ++port)
        many_ports.emplace_back("127.0.1." + std::to_string(host), Beacon{key_of(1), port, "vormo"});
    }
    for (int host = 0; host < 300; ++host) {
      const std::string source = (host < 250 ? "127.0.2." : "127.0.3.") + std::to_string(host % 250 + 1);
      many_hosts.emplace_back(source, Beacon{key_of(2), 7700, "vormo"});
    }
    // Heard while sent, so that the socket's buffer never has to hold them all.
    auto listening =
        std::async(std::launch::async, [&] { return vormo_share::discovery::escuchar_en(*socket, 800ms); });
    paced_send(many_ports);
    paced_send(many_hosts);
    const auto heard = listening.get();
    ASSERT_EQ(heard.size(), vormo_share::discovery::MAX_PEERS_HEARD);
    // 12 entries held by three hosts and 300 by one each: 56 gave way, first
    // those of the three hosts, then the oldest of the rest.
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const PeerVisto& p) { return p.from.ip[2] == 1; }), 0);
    EXPECT_EQ(heard.front().from.to_string(), "127.0.2.45:7700");
    EXPECT_EQ(heard.back().from.to_string(), "127.0.3.50:7700");

    // Alone, one host keeps its last four ports.
    auto alone = std::async(std::launch::async, [&] { return vormo_share::discovery::escuchar_en(*socket, 300ms); });
    paced_send(many_ports);
    const auto ports = alone.get();
    ASSERT_EQ(ports.size(), 3 * vormo_share::discovery::MAX_PORTS_PER_HOST);
    EXPECT_EQ(ports.front().from.to_string(), "127.0.1.1:7006");
    EXPECT_EQ(ports.back().from.to_string(), "127.0.1.3:7009");
  };
  if (!run_in_private_network(body)) body();
}

// Spoofed beacons from 64 addresses, four ports each, fill the list; an
// honest sender's one beacon after them is listed, and stays listed while the
// flood repeats itself and goes on from a hundred new addresses: those
// holding the most entries give way, not the one heard least recently.
TEST(BeaconPortTiming, AnHonestBeaconHeardAfterAFloodIsListed) {
  const auto body = [] {
    auto socket = vormo_share::discovery::bind_balizas();
    ASSERT_TRUE(socket.has_value()) << socket.error().text;
    std::vector<std::pair<std::string, Beacon>> flood, more;
    for (std::uint16_t port = 6000; port < 6004; ++port) {
      for (int host = 1; host <= 64; ++host)
        flood.emplace_back("127.0.4." + std::to_string(host), Beacon{key_of(3), port, "vormo"});
    }
    for (int host = 1; host <= 100; ++host)
      more.emplace_back("127.0.6." + std::to_string(host), Beacon{key_of(3), 7700, "vormo"});
    const Beacon honest{key_of(4), 7700, "vormo"};
    auto listening =
        std::async(std::launch::async, [&] { return vormo_share::discovery::escuchar_en(*socket, 800ms); });
    paced_send(flood);
    send_from("127.0.5.1", honest.encode());
    paced_send(flood);
    paced_send(more);
    const auto heard = listening.get();
    EXPECT_EQ(heard.size(), vormo_share::discovery::MAX_PEERS_HEARD);
    EXPECT_TRUE(std::ranges::find(heard, PeerVisto{honest, v4(127, 0, 5, 1, 7700)}) != heard.end())
        << "the honest sender is not listed";
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [](const PeerVisto& p) { return p.from.ip[2] == 6; }),
              100);
  };
  if (!run_in_private_network(body)) body();
}

TEST(BeaconPortTiming, DiscoveringWhileThePortIsHeldFailsAtBind) {
  const auto body = [] {
    auto holder = vormo_share::discovery::bind_balizas();
    ASSERT_TRUE(holder.has_value()) << holder.error().text;
    const auto start = std::chrono::steady_clock::now();
    const auto found = vormo_share::discovery::descubrir(2s);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().code, EADDRINUSE);
    EXPECT_EQ(found.error().text, std::strerror(EADDRINUSE));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // nothing was listened for

    holder = std::unexpected(vormo_share::IoError{});  // closing the holder frees the port
    EXPECT_TRUE(vormo_share::discovery::descubrir(0ms).has_value());
  };
  if (!run_in_private_network(body)) body();
}

}  // namespace
