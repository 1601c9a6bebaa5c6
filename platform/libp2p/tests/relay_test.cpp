// The relay and hole-punching messages against hand-written bytes, and the
// relay server's request counters staying bounded.

#include "libp2p/relay.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "crypto/hex.hpp"
#include "libp2p/dcutr.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/swarm.hpp"
#include "libp2p/tcp.hpp"

namespace {

using libp2p::Multiaddr;
using libp2p::relay::HopMessage;
using libp2p::relay::Status;
using libp2p::relay::StopMessage;

// Dereferenced without a check, so the argument must be valid hex.
std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

const Multiaddr LOOPBACK_4001 = *Multiaddr::parse("/ip4/127.0.0.1/tcp/4001");
// The same address as bytes: ip4 127.0.0.1, tcp 4001.
constexpr std::string_view LOOPBACK_4001_HEX = "047f000001060fa1";

TEST(RelayMessage, EncodesAsTheProtocolWritesIt) {
  // Left at its defaults, which make it a RESERVE request.
  HopMessage reserve;
  HopMessage connect;
  connect.type = HopMessage::Type::Connect;
  connect.peer = libp2p::relay::Peer{{1, 2, 3}, {}};
  HopMessage granted;
  granted.type = HopMessage::Type::Status;
  granted.reservation = libp2p::relay::Reservation{1'700'000'000, {LOOPBACK_4001}, {}};
  granted.limit = libp2p::relay::Limit{120, 131072};
  granted.status = Status::Ok;
  StopMessage stop;
  stop.peer = libp2p::relay::Peer{{1, 2, 3}, {}};
  // The data limit is left out, so the encoded limit below holds the duration alone: 0878, two
  // bytes.
  stop.limit = libp2p::relay::Limit{120, std::nullopt};

  // In the granted case, 1a10 opens a 16-byte reservation: 6 bytes of expiry time and 10 for the
  // address with its tag and length. The limit takes 6 bytes, 120 as 78 and 131072 as 80 80 08.
  // The status closes the message as 2864, that is, the value 100.
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      // A RESERVE is its type alone, written although it is the zero value.
      {libp2p::relay::encode(reserve), "0800"},
      {libp2p::relay::encode(connect),
       "0801"
       "1205"
       "0a03010203"},
      {libp2p::relay::encode(granted), std::string("0802") + "1a10" + "0880e2cfaa06" + "1208" +
                                           std::string(LOOPBACK_4001_HEX) + "2206" + "0878" + "10808008" +
                                           "2864"},
      {libp2p::relay::encode(stop),
       "0800"
       "1205"
       "0a03010203"
       "1a02"
       "0878"},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(crypto::to_hex(bytes), expected);

  // Compares whole structs, so a field dropped by either direction would show.
  EXPECT_EQ(libp2p::relay::decode_hop(libp2p::relay::encode(granted)), granted);
  EXPECT_EQ(libp2p::relay::decode_stop(libp2p::relay::encode(stop)), stop);
  EXPECT_EQ(libp2p::relay::to_string(Status::ReservationRefused), "RESERVATION_REFUSED");
}

TEST(RelayMessage, RefusesWhatIsNotAMessage) {
  // The short reservation announces 5 bytes and supplies 2. In the last row field 1 is present but
  // tagged as length-delimited, so it must not pass for a type of zero.
  const std::pair<std::string, std::string> hops[] = {
      {"", "no type"},
      {"0803", "an unknown type"},
      {"0802"
       "1a05"
       "0801",
       "a reservation cut short"},
      {"0a00", "the type as bytes"},
  };
  for (const auto& [bytes, why] : hops) EXPECT_EQ(libp2p::relay::decode_hop(hex(bytes)), std::nullopt) << why;
  // The value 2 is a valid type for a hop message but not for a stop message.
  EXPECT_EQ(libp2p::relay::decode_stop(hex("0802")), std::nullopt);
  // An address that does not parse is skipped, the rest is kept.
  const auto kept =
      libp2p::relay::decode_hop(hex("0801"
                                    "1206"
                                    "0a0101"
                                    "1201ff"));
  // The peer takes 6 bytes: 0a0101 is a one-byte id and 1201ff an address whose varint code is cut
  // short. A bad address must not cost the message its peer.
  ASSERT_TRUE(kept && kept->peer);
  EXPECT_TRUE(kept->peer->addrs.empty());
}

TEST(HolePunchMessage, EncodesConnectAndSyncAndRefusesOtherTypes) {
  using libp2p::dcutr::HolePunch;
  EXPECT_EQ(crypto::to_hex(libp2p::dcutr::encode(HolePunch{HolePunch::Type::Connect, {LOOPBACK_4001}})),
            "0864"
            "1208" +
                std::string(LOOPBACK_4001_HEX));
  // Sync is 300, which takes two varint bytes: ac 02. Connect is 100, a single byte 64.
  EXPECT_EQ(crypto::to_hex(libp2p::dcutr::encode(HolePunch{HolePunch::Type::Sync, {}})), "08ac02");
  const auto connect =
      libp2p::dcutr::decode(hex("0864"
                                "1208" +
                                std::string(LOOPBACK_4001_HEX)));
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->addrs, std::vector<Multiaddr>{LOOPBACK_4001});
  EXPECT_EQ(libp2p::dcutr::decode(hex("0865")), std::nullopt);
  // An address without a type is refused; the missing field does not default to Connect.
  EXPECT_EQ(libp2p::dcutr::decode(hex("1208" + std::string(LOOPBACK_4001_HEX))), std::nullopt);
}

// The same seed number gives the same peer, which lets the relay test come back later as a peer it
// has already used.
libp2p::Identity identity(std::uint8_t seed) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(seed);
  return std::make_shared<const crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair(bytes));
}

// A RESERVE from a new peer each time; the relay's answer.
asio::awaitable<std::string> reserve_as(Multiaddr relay, std::uint8_t seed) {
  // The parameters are taken by value, so they live in the coroutine frame across every
  // suspension. Failures are returned as text, which puts the reason straight into the final
  // comparison.
  auto connection = co_await libp2p::dial_tcp(co_await asio::this_coro::executor, relay, identity(seed));
  if (!connection) co_return connection.error().to_string();
  auto stream = co_await connection->open_stream(libp2p::relay::HOP_PROTOCOL);
  if (!stream) co_return stream.error().to_string();
  const auto request = libp2p::relay::encode(HopMessage{});
  (void)co_await libp2p::write_frame(*stream, request);
  // The answer is limited to 4096 bytes and five seconds, so a silent relay gives an error text
  // instead of a hang.
  auto frame = co_await libp2p::read_frame_within(*stream, 4096, std::chrono::seconds(5), "answer");
  if (!frame) co_return frame.error().to_string();
  const auto answer = libp2p::relay::decode_hop(*frame);
  // A reply without a status reads as Unused, and "?" stands for a frame that did not decode.
  co_return answer ? std::string(libp2p::relay::to_string(answer->status.value_or(Status::Unused))) : "?";
}

TEST(RelayServer, RequestCountersAreDroppedOnceTheirWindowPasses) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  libp2p::relay::ServerConfig config;
  // A window that outlasts eight handshakes even in a sanitizer build on a busy machine.
  config.per_peer = {1, std::chrono::milliseconds(4000)};
  // One request per peer is allowed in a window, but a thousand per address, so eight peers
  // sharing the loopback address stay far from the address limit.
  config.per_ip = {1000, std::chrono::milliseconds(4000)};
  auto server = std::make_unique<libp2p::relay::Server>(strand, identity(200), config);
  // Taken before the swarm receives ownership below; the pointer is usable only as long as the
  // swarm keeps the server alive.
  auto* view = server.get();
  // The swarm has the same identity as the server, and its seed 200 lies outside the 1 to 8 used
  // by the clients.
  auto swarm = std::make_shared<libp2p::Swarm>(strand, identity(200), libp2p::tcp_transport(strand),
                                               std::move(server));
  // Port 0 lets the system choose a free port, so the real address has to come from an event.
  auto listener = swarm->listen_on(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
  ASSERT_TRUE(listener);
  // Named, so that what it captures outlives the coroutine.
  auto script = [&]() -> asio::awaitable<std::vector<std::string>> {
    Multiaddr relay;
    // The address starts out empty and the loop passes over other events until the listener
    // reports where it is bound.
    while (relay.empty()) {
      auto event = co_await swarm->next_event();
      if (auto* added = std::get_if<libp2p::NewListenAddr>(&event)) relay = added->address;
    }
    // Dialling needs to know which peer should answer, so the relay's id is added to the address.
    relay = relay.with(libp2p::Component::p2p(swarm->local_peer_id()));
    std::vector<std::string> out;
    // The requests run one after another, and their answers are ignored because only the counters
    // they leave behind matter here.
    for (std::uint8_t seed = 1; seed <= 8; ++seed) (void)co_await reserve_as(relay, seed);
    out.push_back(std::to_string(view->rate_entries()) + " counters");
    // Waits 100 ms longer than the 4000 ms window, so the earlier counters have expired by then.
    asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(4100));
    co_await pause.async_wait(asio::use_awaitable);
    // Peer 1 used up its single request before the pause, so an OK now shows that a new window has
    // begun.
    out.push_back(co_await reserve_as(relay, 1));
    out.push_back(std::to_string(view->rate_entries()) + " counters");
    co_return out;
  };
  auto future = asio::co_spawn(strand, script(), asio::use_future);
  // The main thread blocks on the future below, so the context has to run on a thread of its own.
  std::thread runner([&] { io.run_for(std::chrono::seconds(30)); });
  const auto outcome = future.get();
  // Stopping comes before joining: the swarm may still have work pending, and run_for would
  // otherwise go on until its 30 seconds are over.
  io.stop();
  runner.join();
  // Eight peers and one address; after the window, the one peer that asked again and its address.
  EXPECT_EQ(outcome, (std::vector<std::string>{"9 counters", "OK", "2 counters"}));
}

}  // namespace
