/*
 * Drives envelope fetching, serving and discovery between real nodes on loopback, first within
 * this process and then with js-libp2p peers. The fetch tests put their own pause and sometimes
 * their own clock into the fetch limits, so long retry sequences run quickly and the number of
 * pauses tells how many attempts were made. The answering side is either a serving node or a small
 * coroutine that writes raw bytes, for replies that break the framing or stop halfway. Coroutines
 * that touch streams directly run on the executor of the net that owns them. The test thread
 * blocks until such work returns its result, which is what lets many coroutines borrow the test's
 * locals by reference.
 */
#include "vormo_morvane/node.hpp"

#include <gtest/gtest.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "crypto/hex.hpp"
#include "js_peer.hpp"
#include "outside_tool/outside_tool.hpp"
#include "outside_tool/sanitizer.hpp"
#include "peers.hpp"
#include "resident_memory.hpp"

namespace {

using namespace std::chrono_literals;
using libp2p::Multiaddr;
using libp2p::PeerId;
using libp2p_test::reset_peak;
using libp2p_test::resident_kib;
using vormo_morvane::FRAME_CAP;
using vormo_morvane::MorvaneError;
using vormo_morvane::SOBRE_PROTOCOL;
using vormo_morvane::VormoNode;
using vormo_morvane_test::CountedPauses;
using vormo_morvane_test::envelope;
using vormo_morvane_test::listening;
using vormo_morvane_test::Runtime;
using vormo_morvane_test::started;
using vormo_morvane_test::text_of;
using vormo_share::Bytes;

// Peer ids in the two usual textual forms, one carrying its key inline (12D3Koo...) and one a
// SHA-256 hash (Qm...), so the address table below covers both.
const std::string RELAY = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
const std::string TARGET = "QmNnooDu7bfjPFoTZYxMNLWUQJyrVwtbZg5gBMjTezGAJN";

// On the peer's strand, takes every envelope stream and answers it with `reply`
// (raw bytes, maybe no frame at all), then holds it open.
void answer_raw(const VormoNode& peer, Bytes reply) {
  // The net travels into the coroutine as a parameter, which is copied into its frame. The lambda
  // captures nothing because the lambda object itself is gone once this function returns, while
  // the detached coroutine goes on.
  auto net = peer.net();
  asio::co_spawn(
      net->executor(),
      [](std::shared_ptr<tarv_net::MorvaneNet> net, Bytes reply) -> asio::awaitable<void> {
        // Taking the protocol by hand stands in for run_serve, so a peer used here must not be
        // serving it as well.
        auto incoming = net->control().accept(std::string(SOBRE_PROTOCOL));
        if (!incoming) co_return;
        // Each accepted stream is moved in here to outlive its turn of the loop; left in `next` it
        // would be destroyed before the fetcher had finished waiting on it.
        std::vector<libp2p::Stream> held;
        for (;;) {
          auto next = co_await incoming->next();
          if (!next) co_return;
          // An empty reply writes nothing, which makes a peer that accepts and stays silent. A
          // failed write is ignored, so one fetcher that left does not stop the next stream from
          // being answered.
          if (!reply.empty()) (void)co_await next->second.write(reply);
          held.push_back(std::move(next->second));
        }
      }(net, std::move(reply)),
      asio::detached);
}

// A fetching node, and a peer listening on loopback at `address`.
class TwoNodes : public ::testing::Test {
 protected:
  // Waits until the fetcher is connected to the peer.
  void connect() { vormo_morvane_test::connect(runtime, fetcher, address); }

  // The order of these members matters: the nodes are built on the runtime and the address comes
  // from the listening peer. Destruction runs backwards, so both nodes are gone before the runtime
  // they use.
  Runtime runtime;
  const VormoNode fetcher = started(runtime);
  const VormoNode peer = started(runtime);
  const std::string address = listening(runtime, peer);
};
class VormoNodeFetch : public TwoNodes {};
class VormoNodeServe : public TwoNodes {};

TEST(MorvaneError, DisplayTexts) {
  // The kind picks the Spanish prefix and the detail follows it unchanged. Other tests here tell
  // failures apart by these prefixes, so a change of wording breaks them too.
  const std::vector<std::pair<MorvaneError, std::string>> cases = {
      {{MorvaneError::Kind::Nodo, "la multiaddr no trae /p2p/<peer-id>"},
       "nodo libp2p: la multiaddr no trae /p2p/<peer-id>"},
      {{MorvaneError::Kind::Stream, "x"}, "abrir stream: x"},
      {{MorvaneError::Kind::Marco, "largo 67108865 excede el tope"},
       "marco inválido: largo 67108865 excede el tope"},
      {{MorvaneError::Kind::Io, "y"}, "io de red: y"},
      {{MorvaneError::Kind::Sobre, "Serializacion"}, "sobre ilegible: Serializacion"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(to_string(error), text);
}

TEST(PeerFromMultiaddr, TheLastPeerComponentIsThePeer) {
  // An empty second string means no peer is found. With a relay in the path the last /p2p/ wins:
  // the target when one follows p2p-circuit, and the relay itself when the address ends at
  // p2p-circuit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/ip4/127.0.0.1/tcp/4001", ""},
      {"/ip4/127.0.0.1/tcp/4001/p2p/" + TARGET, TARGET},
      {"/ip4/192.0.2.1/tcp/5002/p2p/" + RELAY + "/p2p-circuit/p2p/" + TARGET, TARGET},
      {"/ip4/192.0.2.1/tcp/5002/p2p/" + RELAY + "/p2p-circuit", RELAY},
  };
  for (const auto& [text, peer] : cases) {
    const auto found = vormo_morvane::peer_from_multiaddr(*Multiaddr::parse(text));
    EXPECT_EQ(found ? found->to_string() : "", peer) << text;
  }
}

TEST(VormoNode, ListensWithItsPeerIdAndRefusesBadAddresses) {
  Runtime runtime;
  const auto node = started(runtime);
  const auto address = listening(runtime, node);
  const auto parsed = Multiaddr::parse(address);
  ASSERT_TRUE(parsed.has_value()) << address;
  // The three components are the IP address, the TCP port and the peer id, which the node appends
  // itself so the address can be handed to a fetcher as it is.
  ASSERT_EQ(parsed->components().size(), 3u) << address;
  EXPECT_EQ(parsed->components()[0].value_text(), "127.0.0.1");
  // A reported port of 0 would be the request for a free port echoed back, not the bound one, and
  // nobody could dial it.
  EXPECT_NE(parsed->components()[1].port().value_or(0), 0);
  EXPECT_TRUE(address.ends_with("/p2p/" + node.peer_id().to_string())) << address;

  // The two listens fail at different stages: this text is no multiaddr and fails in parsing,
  // while the UDP address parses and fails at listening, so its message quotes the address.
  const auto bad = runtime.run(node.listen_str("127.0.0.1:7700"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(to_string(bad.error()).starts_with("nodo libp2p: multiaddr inválida: "))
      << to_string(bad.error());
  const auto refused = runtime.run(node.listen_str("/ip4/127.0.0.1/udp/0"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      to_string(refused.error()).starts_with("nodo libp2p: no se pudo escuchar en /ip4/127.0.0.1/udp/0: "));
  // A dial with unreadable text reports its failure directly from the call, with no coroutine to
  // run.
  EXPECT_FALSE(node.dial_str("nada").has_value());
}

TEST_F(VormoNodeFetch, BadAddressesAndPeerIdsFailAtOnceAndDialNothing) {
  // A bare listener plays the dialled host: the kernel completes connections into its backlog
  // without any accept, so a stray dial would leave a trace there.
  asio::ip::tcp::acceptor watcher(runtime.io,
                                  asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Non-blocking, so the accept at the end returns at once when nothing is waiting instead of
  // hanging the test.
  watcher.non_blocking(true);
  const auto bare = "/ip4/127.0.0.1/tcp/" + std::to_string(watcher.local_endpoint().port());

  CountedPauses pauses;
  EXPECT_EQ(text_of(runtime.run(fetcher.fetch_addr_str(bare, pauses.limits()))),
            "nodo libp2p: la multiaddr no trae /p2p/<peer-id>");
  EXPECT_TRUE(text_of(runtime.run(fetcher.fetch_addr_str("127.0.0.1:7700", pauses.limits())))
                  .starts_with("nodo libp2p: multiaddr inválida: "));
  EXPECT_TRUE(text_of(runtime.run(fetcher.fetch_peer_str("no-es-un-par", pauses.limits())))
                  .starts_with("nodo libp2p: peer-id inválido: "));
  // A pause comes only before another attempt, so a count of zero shows that none of the three bad
  // inputs was retried.
  EXPECT_EQ(pauses.count->load(), 0);

  // A dial started by mistake would run in the background; this gives it time to reach the backlog
  // before the look below.
  std::this_thread::sleep_for(300ms);
  asio::error_code none_waiting;
  asio::ip::tcp::socket dialled(runtime.io);
  watcher.accept(dialled, none_waiting);
  // would_block means the backlog is empty. Success here would mean the fetch dialled an address
  // it had already refused for lacking a peer id.
  EXPECT_EQ(none_waiting, asio::error::would_block);
}

TEST_F(VormoNodeFetch, APeerThatDoesNotServeFailsAllSixtyOneAttempts) {
  CountedPauses pauses;
  // There is no connect() first: given an address, the fetch dials by itself. The connection then
  // works but the protocol is not served, so the failure is at opening the stream.
  const auto fetched = runtime.run(fetcher.fetch_addr_str(address, pauses.limits()));
  EXPECT_TRUE(text_of(fetched).starts_with("abrir stream: ")) << text_of(fetched);
  // Pauses lie between attempts, so 60 of them mean 61 attempts.
  EXPECT_EQ(pauses.count->load(), 60);
}

TEST_F(VormoNodeFetch, AnEmptyProviderFailsEveryAttemptWithIo) {
  connect();
  // A null envelope means there is nothing to serve. The stream does open, so the fetcher fails
  // while reading (io de red) and not while opening, and that kind of failure is retried as well.
  peer.run_serve([] { return nullptr; });
  CountedPauses pauses;
  const auto fetched = runtime.run(fetcher.fetch_addr_str(address, pauses.limits()));
  EXPECT_TRUE(text_of(fetched).starts_with("io de red: ")) << text_of(fetched);
  EXPECT_EQ(pauses.count->load(), 60);
}

TEST_F(VormoNodeFetch, ALengthOverTheCapIsRefusedAfterOneAttempt) {
  connect();
  // The prefix is four bytes, big-endian: 4 * 16,777,216 + 1. The fetcher has to refuse on the
  // prefix alone, since waiting for a body would end in a stall instead.
  answer_raw(peer, Bytes{0x04, 0x00, 0x00, 0x01});  // 67,108,865, and no body
  CountedPauses pauses;
  EXPECT_EQ(text_of(runtime.run(fetcher.fetch_addr_str(address, pauses.limits()))),
            "marco inválido: largo 67108865 excede el tope");
  // No pause: a bad frame is taken as the peer's settled answer, unlike a refused stream or a
  // silent one, which are asked again.
  EXPECT_EQ(pauses.count->load(), 0);
}

TEST_F(VormoNodeFetch, ASilentPeerCostsTheStallAndRetriesEndWithinTheTotal) {
  connect();
  answer_raw(peer, Bytes{0x00, 0x00});  // half a prefix, then silence
  // Each pause stands for an attempt that stalled the full 10 s.
  auto clock = std::make_shared<env::FakeClock>();
  CountedPauses pauses;
  auto limits = pauses.limits();
  // The stall limit runs in real time, even though the total is measured on the fake clock set
  // below, so it is kept short.
  limits.stall = 200ms;
  limits.clock = clock;
  // Replaces the real sleep. The clock and the counter are held through shared pointers, so copies
  // of the limits still act on the same two objects.
  limits.sleep = [clock, count = pauses.count](std::chrono::milliseconds pause) -> asio::awaitable<void> {
    ++*count;
    clock->advance(pause + 10s);
    co_return;
  };
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(text_of(runtime.run(fetcher.fetch_addr_str(address, limits))),
            "io de red: el par no mandó nada en 200 ms");
  // Attempts at 0, 10.1 and 20.2 s; the third pause ends past 30 s, so no fourth.
  EXPECT_EQ(pauses.count->load(), 3);
  // Three attempts each waited out a real 200 ms stall, so less than 600 ms would mean that one of
  // them gave up early.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 3 * 200ms);
}

// A refused attempt is asked again after a pause that doubles up to 1 s, for
// as long as the fetch's total allows, not only for the first 6 s.
TEST_F(VormoNodeFetch, RetriesBackOffAndGoOnUntilTheTotal) {
  connect();
  auto clock = std::make_shared<env::FakeClock>();
  auto pauses = std::make_shared<std::vector<std::chrono::milliseconds>>();
  // Default limits here, because the test is about the real retry count, pause lengths and total;
  // only the clock and the sleep are replaced.
  vormo_morvane::FetchLimits limits;
  limits.clock = clock;
  limits.sleep = [clock, pauses](std::chrono::milliseconds pause) -> asio::awaitable<void> {
    pauses->push_back(pause);
    // Time moves by the pause alone, so on this clock an attempt costs nothing and the sum of the
    // pauses is the whole time spent.
    clock->advance(pause);
    co_return;
  };
  const auto fetched = runtime.run(fetcher.fetch_addr_str(address, limits));
  EXPECT_TRUE(text_of(fetched).starts_with("abrir stream: ")) << text_of(fetched);
  std::vector<std::chrono::milliseconds> expected{100ms, 200ms, 400ms, 800ms};
  expected.resize(expected.size() + 28, 1s);  // 1.5 s, then 28 s more; 0.5 s is left, too little
  // That makes 32 pauses and 29.5 s. Another pause of 1 s would end at 30.5 s, past the total of
  // 30 s, so the fetch gives up without sleeping again.
  EXPECT_EQ(*pauses, expected);
}

// A fetch given an address dials it again before a retry: nothing listens
// there at first, and once the first pause has passed the peer does.
TEST_F(VormoNodeFetch, AnAddressWhoseFirstDialFailedIsDialledAgain) {
  const VormoNode late = started(runtime);
  const auto served = std::make_shared<const Bytes>(vormo_morvane_test::bytes_of(envelope(3, "tarde")));
  // Serving is set up before the node listens, so the first connection that gets through already
  // finds the protocol answered.
  late.run_serve([served] { return served; });
  // Binding to port 0 gets a free port number from the kernel, needed now because the address has
  // to be known before anyone listens on it.
  asio::ip::tcp::acceptor free(runtime.io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string listen = "/ip4/127.0.0.1/tcp/" + std::to_string(free.local_endpoint().port());
  // Closed so that the first dial is refused and the late node can bind the same port afterwards.
  free.close();
  auto pauses = std::make_shared<int>(0);
  vormo_morvane::FetchLimits limits;
  // The retry pause doubles as the moment to start listening, which fixes the order without real
  // waiting: failed dial, listen, second dial. Borrowing the late node is enough since run blocks
  // until the fetch is over.
  limits.sleep = [&late, listen, pauses](std::chrono::milliseconds) -> asio::awaitable<void> {
    // The captured string is const inside this lambda, so a local copy is made for listen_str to
    // take over.
    std::string at = listen;
    if (++*pauses == 1) (void)co_await late.listen_str(std::move(at));
  };
  const auto fetched =
      runtime.run(fetcher.fetch_addr_str(listen + "/p2p/" + late.peer_id().to_string(), limits));
  ASSERT_TRUE(fetched.has_value()) << text_of(fetched);
  EXPECT_EQ(*fetched, envelope(3, "tarde"));
  // One pause means the second attempt succeeded. A fetch that dialled only once would keep
  // failing and pause again.
  EXPECT_EQ(*pauses, 1);
}

// A peer that announces a frame and then sends one byte of it every `every`, at most 40.
void trickle(const VormoNode& peer, std::chrono::milliseconds every) {
  auto net = peer.net();
  asio::co_spawn(
      net->executor(),
      [](std::shared_ptr<tarv_net::MorvaneNet> net,
         std::chrono::milliseconds every) -> asio::awaitable<void> {
        auto incoming = net->control().accept(std::string(SOBRE_PROTOCOL));
        if (!incoming) co_return;
        // Takes a single stream, which is enough because the test expects one attempt. A retry
        // would find nobody answering.
        auto next = co_await incoming->next();
        if (!next) co_return;
        auto& stream = next->second;
        // Announces 0x00000100 = 256 bytes, while at most 40 follow, so the frame stays incomplete
        // however long the fetcher waits.
        const Bytes prefix{0x00, 0x00, 0x01, 0x00};
        if (!co_await stream.write(prefix)) co_return;
        asio::steady_timer tick(co_await asio::this_coro::executor);
        for (int i = 0; i < 40; ++i) {
          tick.expires_after(every);
          co_await tick.async_wait(asio::use_awaitable);
          const Bytes one{0x01};
          // A failed write means the fetcher has given up the stream, and the trickle ends with
          // it.
          if (!co_await stream.write(one)) co_return;
        }
      }(net, every),
      asio::detached);
}

TEST_F(VormoNodeFetch, AnAttemptThatNeverStallsStillEndsAtTheTotal) {
  connect();
  trickle(peer, 500ms);
  CountedPauses pauses;
  auto limits = pauses.limits();
  // Twice the 500 ms between bytes, so each byte arrives before the stall limit and only the total
  // can end the attempt. The trickle could last 40 * 0.5 = 20 s, well past the 3 s allowed.
  limits.stall = 1s;
  limits.total = 3s;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(text_of(runtime.run(fetcher.fetch_addr_str(address, limits))),
            "io de red: el sobre no llegó en 3 s");
  const auto took = std::chrono::steady_clock::now() - began;
  // This runs on the real clock. The lower bound shows the total was used and not the 1 s stall;
  // the upper one shows that arriving bytes do not extend it.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4s);
  EXPECT_EQ(pauses.count->load(), 0);
}

TEST_F(VormoNodeFetch, AnEnvelopeOfExactlyTheCapPassesOneByteMoreIsNotSent) {
  connect();
  // The body's length varint takes 4 bytes at this size, 1 when empty.
  const auto overhead = vormo_morvane_test::bytes_of(envelope(1, "nota", "")).size() + 3;
  // The filler makes up the rest, so the sealed envelope comes out at exactly the cap; the
  // assertion below checks this before anything is sent.
  const auto full = envelope(1, "nota", std::string(FRAME_CAP - overhead, 'x'));
  auto served = std::make_shared<const Bytes>(vormo_morvane_test::bytes_of(full));
  ASSERT_EQ(served->size(), FRAME_CAP);
  // One trailing byte puts it over the cap. Its content does not matter, as the length alone must
  // stop it.
  auto over = std::make_shared<Bytes>(*served);
  over->push_back(0);
  // Shared and atomic, because the provider reads it while serving and the test changes it between
  // the two fetches.
  auto which = std::make_shared<std::atomic<int>>(0);
  peer.run_serve(
      [served, over = std::shared_ptr<const Bytes>(over), which] { return *which == 0 ? served : over; });
  CountedPauses pauses;
  auto limits = pauses.limits();
  // No retries, so each fetch below shows the outcome of a single attempt.
  limits.retries = 0;
  const auto fetched = runtime.run(fetcher.fetch_addr_str(address, limits));
  ASSERT_TRUE(fetched.has_value()) << text_of(fetched);
  EXPECT_EQ(*fetched, full);
  *which = 1;
  // The kind of failure tells which side stopped it: had the server sent the oversized length, the
  // fetcher would report a bad frame (marco inválido) instead of an io error.
  EXPECT_TRUE(text_of(runtime.run(fetcher.fetch(peer.peer_id(), limits))).starts_with("io de red: "));
}

TEST_F(VormoNodeServe, ServesTheProvidersCurrentBytesAndOnlyTheFirstServe) {
  connect();
  // The provider may load the pointer on another thread while the test stores a new one. Each load
  // keeps its own bytes alive, so a swap does not pull them from under a stream being written.
  auto current = std::make_shared<std::atomic<std::shared_ptr<const Bytes>>>(
      std::make_shared<const Bytes>(vormo_morvane_test::bytes_of(envelope(2, "primera"))));
  peer.run_serve([current] { return current->load(); });
  // A second serve must change nothing. If it took over, the first fetch would receive these three
  // bytes and fail to parse.
  peer.run_serve([] { return std::make_shared<const Bytes>(Bytes{1, 2, 3}); });
  CountedPauses pauses;
  auto limits = pauses.limits();
  limits.retries = 0;

  const auto first = runtime.run(fetcher.fetch_addr_str(address, limits));
  ASSERT_TRUE(first.has_value()) << text_of(first);
  EXPECT_EQ(first->bundle.notes.at(0).title, "primera");
  EXPECT_TRUE(vormo_share::open(*first).has_value());

  // Connected now, the peer id alone reaches it; bytes that are no envelope are told apart.
  current->store(std::make_shared<const Bytes>(Bytes{0x01, 0x02}));
  // The frame itself is well formed, so the transfer succeeds and the failure belongs to the
  // envelope inside it.
  EXPECT_EQ(text_of(runtime.run(fetcher.fetch_peer_str(peer.peer_id().to_string(), limits))),
            "sobre ilegible: Serializacion");
}

// Opens `count` envelope streams from `from` to `to` and holds them unread, one
// after another, on from's strand; an open the server refused at once is empty.
using Held = std::vector<std::optional<libp2p::Stream>>;
Held hold_streams(Runtime& runtime, const VormoNode& from, const VormoNode& to, int count) {
  auto net = from.net();
  // The peer id and the net are passed as parameters, not captured, so they live in the
  // coroutine's frame after this lambda object is gone.
  auto opening = [](std::shared_ptr<tarv_net::MorvaneNet> net, PeerId to,
                    int count) -> asio::awaitable<Held> {
    Held held;
    auto control = net->control();
    for (int i = 0; i < count; ++i) {
      std::string protocol(SOBRE_PROTOCOL);
      auto stream = co_await control.open_stream(to, std::move(protocol));
      // A refused open still takes up an entry, so index i stays the i-th stream asked for and the
      // caps can be checked by position.
      held.push_back(stream ? std::optional(std::move(*stream)) : std::nullopt);
    }
    co_return held;
  }(net, to.peer_id(), count);
  return runtime.run(net->executor(), std::move(opening));
}

// What each held stream gives first: "frame" when a length prefix comes, else why not.
std::vector<std::string> first_reads(Runtime& runtime, const VormoNode& from, Held& held) {
  // Borrowing the vector is enough here: the run call below blocks until the coroutine is done,
  // and the streams must stay with the caller, still held.
  auto reading = [](Held& held) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    for (auto& stream : held) {
      if (!stream) {
        out.push_back("reset while opening");
        continue;
      }
      std::array<std::uint8_t, 4> prefix{};
      // A server that turned a stream away may show it only now, as a failed read, even when the
      // open itself succeeded. That is why both outcomes count as no frame.
      auto read = co_await stream->read_exactly(prefix);
      out.push_back(read ? "frame" : read.error().to_string());
    }
    co_return out;
  }(held);
  return runtime.run(from.net()->executor(), std::move(reading));
}

void drop_on_strand(Runtime& runtime, const VormoNode& from, Held held) {
  // Takes the streams by value, so they are reset on the strand they were opened on and the caller
  // cannot use them afterwards.
  auto dropping = [](Held held) -> asio::awaitable<void> {
    for (auto& stream : held) {
      if (stream) stream->reset();
    }
    co_return;
  }(std::move(held));
  runtime.run(from.net()->executor(), std::move(dropping));
}

// Two envelope streams per peer and three in all: past them a stream is reset
// unanswered; once the held ones end, a fetch is served again.
TEST_F(VormoNodeServe, StreamsPastThePeerAndTotalCapsAreResetUnanswered) {
  connect();
  // A second node has its own peer id and so its own count per peer, while both share the total.
  const auto other = started(runtime);
  vormo_morvane_test::connect(runtime, other, address);
  peer.run_serve([bytes = std::make_shared<const Bytes>(
                      vormo_morvane_test::bytes_of(envelope(3, "tope")))] { return bytes; },
                 vormo_morvane::ServeLimits{2, 3});
  // The order of these two calls decides who is refused. The fetcher's third stream breaks the cap
  // of 2 per peer, leaving 2 held. The other node's first makes 3 in all; its second is within its
  // own cap but would be the fourth, so the total refuses it.
  auto mine = hold_streams(runtime, fetcher, peer, 3);
  auto theirs = hold_streams(runtime, other, peer, 2);
  ASSERT_EQ(mine.size(), 3u);
  ASSERT_EQ(theirs.size(), 2u);
  const auto mine_read = first_reads(runtime, fetcher, mine);
  const auto theirs_read = first_reads(runtime, other, theirs);
  EXPECT_EQ(mine_read.at(0), "frame");
  EXPECT_EQ(mine_read.at(1), "frame");
  EXPECT_NE(mine_read.at(2), "frame") << "past the cap per peer";
  EXPECT_EQ(theirs_read.at(0), "frame");
  EXPECT_NE(theirs_read.at(1), "frame") << "past the cap in all";

  drop_on_strand(runtime, fetcher, std::move(mine));
  drop_on_strand(runtime, other, std::move(theirs));
  // Retries stay on here: the server may not have seen the resets yet, and an attempt refused in
  // the meantime is made again within the 5 s.
  vormo_morvane::FetchLimits limits;
  limits.total = 5s;
  const auto fetched = runtime.run(fetcher.fetch_peer_str(peer.peer_id().to_string(), limits));
  EXPECT_TRUE(fetched.has_value()) << text_of(fetched);
}

TEST(VormoNodeDiscover, TheOnlyProviderFindsNobody) {
  Runtime runtime;
  const auto node = started(runtime);
  (void)listening(runtime, node);
  node.anunciar();
  // The node has announced itself, so an empty result shows that it leaves its own id out of what
  // it finds.
  EXPECT_TRUE(runtime.run(node.descubrir()).empty());
}

// --- two nodes and a js peer ---

class VormoNodeJs : public libp2p_test::JsPeerTest {
 protected:
  Runtime runtime;
};

// Discovery promises no order, so the ids are compared as sorted text.
std::vector<std::string> sorted_texts(const std::vector<PeerId>& peers) {
  std::vector<std::string> out;
  for (const auto& p : peers) out.push_back(p.to_string());
  std::ranges::sort(out);
  return out;
}

TEST_F(VormoNodeJs, TwoNodesAndAJsPeerPublishDiscoverAndFetch) {
  const auto a = started(runtime);
  const auto b = started(runtime);
  const auto a_address = listening(runtime, a);
  const auto b_address = listening(runtime, b);
  const auto served_a = std::make_shared<const Bytes>(vormo_morvane_test::bytes_of(envelope(10, "de a")));
  const auto served_b = std::make_shared<const Bytes>(vormo_morvane_test::bytes_of(envelope(11, "de b")));
  a.run_serve([served_a] { return served_a; });
  b.run_serve([served_b] { return served_b; });
  b.add_peer(a.peer_id(), *Multiaddr::parse(a_address));
  // Only b is told where the other node is, and it makes the connection. The test gives a no
  // address for b, yet a has to find it and fetch from it below.
  ASSERT_TRUE(b.dial_str(a_address).has_value());
  // The provider key is raw bytes, and hex carries it through the JSON command unchanged.
  const std::string key_hex =
      crypto::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(vormo_morvane::PROVIDER_KEY.data()),
                               vormo_morvane::PROVIDER_KEY.size()));
  const auto js_envelope = crypto::to_hex(vormo_morvane_test::bytes_of(envelope(12, "de js")));

  // Commands are built outside the coroutine: g++ 12 mishandles initializer lists inside one.
  nlohmann::json serve = {{"cmd", "serveSobre"}, {"hex", js_envelope}};
  std::vector<nlohmann::json> commands{serve};
  for (const auto& to : {a_address, b_address}) {
    // The js peer announces itself to each node directly, so both can find it without asking the
    // other.
    commands.push_back({{"cmd", "addProvider"}, {"addr", to}, {"key", key_hex}});
  }

  struct Seen {
    std::string js_peer;
    std::vector<std::string> by_a, by_b, titles;
    std::string problem;
  };
  CountedPauses pauses;
  const auto limits = pauses.limits();
  // The lambda is a temporary and its coroutine reads the captures through it. It lives until the
  // end of the full expression, which comes after run has returned; a detached coroutine could not
  // be written this way.
  const auto seen = runtime.run([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto js = co_await libp2p_test::JsPeer::start();
    if (!js) {
      out.problem = js.error();
      co_return out;
    }
    out.js_peer = (*js)->peer_id();
    for (const auto& command : commands) {
      const auto answered = co_await (*js)->command(command);
      // A failed command is noted but does not stop the rest. The assertion after the run reports
      // the last one noted.
      if (!answered.value("ok", false)) out.problem = answered.dump();
    }
    a.anunciar();
    b.anunciar();
    // Until both nodes see both others, for a few seconds.
    for (int i = 0; i < 60; ++i) {
      out.by_a = sorted_texts(co_await a.descubrir());
      out.by_b = sorted_texts(co_await b.descubrir());
      // Two is the full set for each: the other node and the js peer, without itself.
      if (out.by_a.size() == 2 && out.by_b.size() == 2) break;
      co_await tarv_net_test::sleep_for(100ms);
    }
    // Each node fetches from each provider it found, by peer id alone.
    for (const auto* node : {&a, &b}) {
      for (const auto& provider : node == &a ? out.by_a : out.by_b) {
        const auto fetched = co_await node->fetch_peer_str(provider, limits);
        const bool opens = fetched && vormo_share::open(*fetched).has_value();
        // A failed fetch puts its error text where the title would be, so the final comparison
        // shows what went wrong.
        out.titles.push_back(opens ? fetched->bundle.notes.at(0).title : text_of(fetched));
      }
    }
    co_return out;
  }());
  ASSERT_EQ(seen.problem, "");
  // The ids are new in each run, so the expected order cannot be written down and is sorted the
  // same way as the results.
  auto sorted_pair = [](std::string x, std::string y) {
    std::vector<std::string> both{std::move(x), std::move(y)};
    std::ranges::sort(both);
    return both;
  };
  EXPECT_EQ(seen.by_a, sorted_pair(b.peer_id().to_string(), seen.js_peer));
  EXPECT_EQ(seen.by_b, sorted_pair(a.peer_id().to_string(), seen.js_peer));
  auto titles = seen.titles;
  std::ranges::sort(titles);
  // Four fetches in all: a gets "de b", b gets "de a", and both get "de js", which is why it
  // stands twice.
  EXPECT_EQ(titles, (std::vector<std::string>{"de a", "de b", "de js", "de js"}));
}

// Thirty envelope streams of a stock js peer that never reads them share the
// one read of a 4 MiB bundle file: together they add less than two envelopes
// of resident memory, and an honest fetch still gets the envelope meanwhile.
TEST_F(VormoNodeJs, ThirtyPausedStreamsShareOneReadOfTheEnvelope) {
  constexpr std::size_t ENVELOPE_BYTES = 4u << 20;
  constexpr int PAUSED = 30;
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto file = dir.path() / "compartido.vormo";
  // The 110 bytes leave room for the envelope's other fields, so the file comes out near 4 MiB;
  // the bounds below do not need it exact.
  const auto sealed = envelope(4, "grande", std::string(ENVELOPE_BYTES - 110, 'x'));
  const auto bytes = vormo_morvane_test::bytes_of(sealed);
  // The stream is a temporary, closed and flushed at the end of the statement, so the file is
  // complete before the server reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto server = started(runtime);
  const auto fetcher = started(runtime);
  const auto address = listening(runtime, server);
  // The provider works on a copy of this object, yet the read count is checked on the original, so
  // copies must share one cache and one counter.
  const vormo_share::net::EnvelopeFile served(file);
  // Room for all of them, and for the honest fetch beside.
  server.run_serve([served] { return served.current(); }, vormo_morvane::ServeLimits{PAUSED, PAUSED + 1});
  // Each stream's first window is sent as it opens, so the last ones open after
  // some 7 MB went out: seconds in an unoptimised sanitizer build.
  const auto hold = libp2p_test::hold_streams_command(address, std::string(SOBRE_PROTOCOL), PAUSED, 60s);
  const auto release = libp2p_test::release_streams_command();
  const auto dial = libp2p_test::dial_command(address);

  struct Seen {
    std::size_t before_kib = 0, peak_kib = 0;
    nlohmann::json held;
    std::string fetched;
  };
  const auto seen = runtime.run([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto js = co_await libp2p_test::JsPeer::start();
    if (!js) {
      out.fetched = js.error();
      co_return out;
    }
    // Connected first: the connection's own buffers are not the streams'.
    (void)co_await (*js)->command(dial);
    co_await tarv_net_test::sleep_for(300ms);
    out.before_kib = resident_kib("VmRSS");
    // The high-water mark covers the life of the process; without the reset, building the envelope
    // above would already be in it and hide what the streams add.
    reset_peak();
    out.held = co_await (*js)->command(hold);
    co_await tarv_net_test::sleep_for(500ms);  // the server fills what the windows take
    // Read before the honest fetch, because the fetcher lives in this process too and its own copy
    // of the envelope would count as the server's.
    out.peak_kib = resident_kib("VmHWM");
    const auto fetched = co_await fetcher.fetch_addr_str(address);
    out.fetched = fetched && *fetched == sealed ? "the envelope" : text_of(fetched);
    (void)co_await (*js)->command(release);
    co_return out;
  }());
  EXPECT_EQ(seen.held.value("opened", 0), PAUSED) << seen.held.dump();
  EXPECT_EQ(seen.fetched, "the envelope");
  // One read serves the 30 paused streams and the honest fetch alike; a cache kept per stream
  // would show up here as 31.
  EXPECT_EQ(served.reads(), 1u);
  RecordProperty("resident_added_kib", std::to_string(seen.peak_kib - seen.before_kib));
  if (!outside_tool::UNDER_SANITIZER) {  // a sanitizer's own bookkeeping swamps the figure
    // The bound is 8192 KiB. Thirty streams with a copy each would add about 120 MiB, so it
    // separates shared bytes from copied ones with plenty of margin.
    EXPECT_LT(seen.peak_kib - seen.before_kib, 2 * ENVELOPE_BYTES / 1024)
        << seen.before_kib << " KiB before, " << seen.peak_kib << " KiB at the peak";
  }
}

// --- hostile loads from stock js peers ---

// A load of stock peers, started as one crowd, and what it does to the node.
struct CrowdLoad {
  const char* name;
  int peers;
  // A function and not a finished command, because each load runs against a new server whose
  // address is not known until it listens.
  std::function<nlohmann::json(const std::string& address)> command;
};

// Each honest fetch is by a node of its own, new to the server: dial, Noise,
// Yamux, fetch; within 10 s, not its whole 30.
asio::awaitable<std::expected<std::chrono::milliseconds, std::string>> fetch_as_newcomer(
    Runtime& runtime, std::string address, const vormo_share::SignedBundle& expected) {
  // Made before the clock starts, so creating the node is not timed. It is destroyed on return, so
  // the next fetch again comes from an unknown peer id.
  const auto newcomer = started(runtime);
  vormo_morvane::FetchLimits limits;
  limits.total = 10s;
  const auto began = std::chrono::steady_clock::now();
  const auto fetched = co_await newcomer.fetch_addr_str(address, limits);
  // An envelope that arrives but differs from the one served counts as a failure too.
  if (!fetched || *fetched != expected) co_return std::unexpected(text_of(fetched));
  co_return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
}

std::string min_median(std::vector<std::chrono::milliseconds> times) {
  if (times.empty()) return "-";
  std::ranges::sort(times);
  // The median is the element at size / 2: for 12, 15, 20, 22 and 90 the result is "12/20 ms".
  // With an even count it is the upper of the two in the middle.
  return std::to_string(times.front().count()) + "/" + std::to_string(times[times.size() / 2].count()) +
         " ms";
}

// Beside each load, five fetches by new peers all succeed, and the server's
// own dial out still gets through: 130 stock peers that dial once and then do
// nothing but their upkeep, and 8 stock peers holding 4 envelope streams each
// unread, re-opened whenever one is reset.
TEST_F(VormoNodeJs, NewPeersFetchAndTheServerDialsOutBesideEachLoad) {
  const std::vector<CrowdLoad> loads = {
      {"130 idle stock peers", 130,
       [](const std::string& at) { return libp2p_test::crowd_dial_command(at); }},
      {"8 peers x 4 paused envelope streams", 8,
       [](const std::string& at) {
         return libp2p_test::crowd_hold_command(at, std::string(SOBRE_PROTOCOL), 4);
       }},
  };
  constexpr int FETCHES = 5;
  const auto sealed = envelope(5, "carga", std::string(1u << 20, 'x'));
  const auto served = std::make_shared<const Bytes>(vormo_morvane_test::bytes_of(sealed));
  for (const auto& load : loads) {
    tarv_net::NodeSettings settings;
    // Shortened so that the 600 ms wait after the crowd has arrived outlasts it, and the loaded
    // fetches meet the server past that period.
    settings.grace_period = 300ms;
    auto server = VormoNode::standalone(runtime.executor(), std::move(settings));
    ASSERT_TRUE(server.has_value());
    const auto address = listening(runtime, *server);
    server->run_serve([served] { return served; });
    // A node that only listens and contacts nobody, so a connection between it and the server can
    // only come from the server's dial.
    const auto outsider = started(runtime);
    const auto outsider_address = listening(runtime, outsider);
    struct Seen {
      std::vector<std::chrono::milliseconds> unloaded, loaded;
      std::vector<std::string> failures;
      nlohmann::json loaded_by;
      bool dialled_out = false;
    };
    const auto seen = runtime.run(
        runtime.executor(),
        [&]() -> asio::awaitable<Seen> {
          Seen out;
          for (int i = 0; i < FETCHES; ++i) {
            // A failure without load only leaves a time out of the report; the checks after the
            // run are on the fetches beside the load.
            if (auto took = co_await fetch_as_newcomer(runtime, address, sealed))
              out.unloaded.push_back(*took);
          }
          auto crowd = co_await libp2p_test::JsCrowd::start(load.peers);
          if (!crowd) {
            out.failures.push_back(crowd.error());
            co_return out;
          }
          // The crowd's answer is not checked here but kept for the failure message, where it
          // tells whether the load was really in place.
          out.loaded_by = co_await (*crowd)->command(load.command(address));
          co_await tarv_net_test::sleep_for(600ms);  // past the grace period
          for (int i = 0; i < FETCHES; ++i) {
            auto took = co_await fetch_as_newcomer(runtime, address, sealed);
            if (took) {
              out.loaded.push_back(*took);
            } else {
              // The loop goes on after a failure, so the report tells one refused fetch from five.
              out.failures.push_back(took.error());
            }
          }
          (void)server->dial_str(outsider_address);
          // Looked for at the outsider's end, by the server's id: a dial that merely started
          // proves nothing, while a connection listed there has got through.
          const auto from_server = [&](const std::vector<tarv_net::Conexion>& all) {
            return std::ranges::any_of(all, [&](const auto& c) { return c.peer_id == server->peer_id(); });
          };
          out.dialled_out =
              from_server(co_await tarv_net_test::connections_once(outsider.net(), from_server));
          (void)co_await (*crowd)->command(libp2p_test::crowd_command("release"));
          co_return out;
        }(),
        120s);  // fetches refused to the end would take 10 s each
    EXPECT_TRUE(seen.failures.empty()) << load.name << ": " << ::testing::PrintToString(seen.failures);
    EXPECT_EQ(seen.loaded.size(), std::size_t{FETCHES}) << load.name << " " << seen.loaded_by.dump();
    EXPECT_TRUE(seen.dialled_out) << load.name;
    RecordProperty(std::string(load.name) + ": fetch unloaded, loaded (min/median)",
                   min_median(seen.unloaded) + ", " + min_median(seen.loaded));
  }
}

}  // namespace

// Through a relay the node reports the circuit address as given: it names the
// relay's peer id already. A relay that refuses reservations fails the listen.
TEST_F(VormoNodeJs, ListeningThroughARelayGivesTheCircuitAddressUnchanged) {
  const auto node = started(runtime);
  const std::vector<std::string> serving{"--relay"}, refusing{"--relay-refuse"};
  struct Seen {
    std::string circuit, listened, refused_at, refused;
  };
  const auto seen = runtime.run([&]() -> asio::awaitable<Seen> {
    auto relay = co_await libp2p_test::JsPeer::start(serving);
    auto refuser = co_await libp2p_test::JsPeer::start(refusing);
    // When a js peer does not start, its error goes into the field that should hold the address,
    // so the comparison after the run prints the cause.
    if (!relay || !refuser) co_return Seen{"", relay ? refuser.error() : relay.error(), "", ""};
    Seen out;
    // The relay's own address already ends in its peer id, so adding the suffix gives a complete
    // circuit address.
    out.circuit = (*relay)->addresses().at(0) + "/p2p-circuit";
    const auto listened = co_await node.listen_str(out.circuit);
    out.listened = listened ? *listened : to_string(listened.error());
    out.refused_at = (*refuser)->addresses().at(0) + "/p2p-circuit";
    const auto refused = co_await node.listen_str(out.refused_at);
    // If the listen succeeded by mistake, the address would land here and fail the comparison with
    // the expected error.
    out.refused = refused ? *refused : to_string(refused.error());
    co_return out;
  }());
  // Makes sure the address does carry an id before it is compared; otherwise an unchanged result
  // would not show that the node refrains from adding its own.
  EXPECT_TRUE(seen.circuit.find("/p2p/") != std::string::npos) << seen.circuit;
  EXPECT_EQ(seen.listened, seen.circuit);
  // The message quotes the address asked for and ends with the relay's own status, so a refused
  // reservation can be told from a relay that could not be reached.
  EXPECT_EQ(seen.refused, "nodo libp2p: no se pudo escuchar en " + seen.refused_at +
                              ": el relé no dio servicio: reserva rechazada (RESERVATION_REFUSED)");
}
