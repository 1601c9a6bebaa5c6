// Publishing and receiving: the handlers, the fetch threads, and two
// notebooks sharing over loopback inside a network of the test's own.

#include <gtest/gtest.h>

#include <thread>

#include "js_peer.hpp"
#include "notebook.hpp"
#include "private_network.hpp"
#include "runtime.hpp"
#include "vormo_app/node_runtime.hpp"
#include "vormo_app/publishing.hpp"
#include "vormo_morvane/node.hpp"
#include "vormo_share/net.hpp"

namespace {

using namespace std::chrono_literals;
using fesky_core::identity::Keypair;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Msg;
using vormo_app::modelo::PeerInfo;
using vormo_test::Notebook;
namespace msg = vormo_app::modelo::msg;
namespace sharing = vormo_app::sharing;
namespace fs = std::filesystem;

// Repeats one number across the whole 32-byte seed, so the same number gives the same pair again.
// Tests rely on this to name an author: the envelope of `envelope_by(1)` is compared with
// `key(1).public_key()`.
Keypair key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(seed);
  return Keypair::from_seed(bytes);
}

// Author, note and time are fixed, so two calls with the same seed describe the same note. The
// import test needs that to make its second envelope a duplicate.
vormo_share::SignedBundle envelope_by(std::uint8_t seed) {
  return *vormo_share::seal(key(seed), {{"uno", "cuerpo", {}}}, 1'700'000'000);
}

// What a message that crosses the network may take to come back.
constexpr std::chrono::seconds NETWORK_WAIT = 20s;

std::string status_of(const Notebook& nb) {
  return nb.model.status.value_or("");
}

TEST(SharingAddresses, TheEnvironmentOrTheDefault) {
  {
    // An empty fake environment hides variables set on the machine running the test. The block
    // ends its scope before the second environment is installed.
    env::ScopedEnv none{env::FakeEnv{}};
    EXPECT_EQ(sharing::bind_addr(), "127.0.0.1:7700");
    EXPECT_EQ(sharing::peer_addr(), "127.0.0.1:7700");
  }
  env::ScopedEnv set{env::FakeEnv{{"VORMO_BIND", " 0.0.0.0:7800"}, {"VORMO_PEER", "192.168.1.5:7700"}}};
  EXPECT_EQ(sharing::bind_addr(), " 0.0.0.0:7800");  // used as set, untrimmed
  EXPECT_EQ(sharing::peer_addr(), "192.168.1.5:7700");
}

TEST(SharingUpdate, ReceivePanelStatusesAndTheRelaysOutcome) {
  Notebook nb;
  // Opened by hand, because a discovery result counts only while the panel is open; the late
  // result further down is dropped for that reason.
  nb.model.receive_open = true;
  nb.send(msg::DiscoveryResult{});
  EXPECT_EQ(status_of(nb), "ningún par en la LAN — escribe una dirección y jala");
  nb.send(msg::DiscoveryResult{{PeerInfo{"a:1", "a", std::nullopt}, PeerInfo{"b:2", "b", std::nullopt}}});
  EXPECT_EQ(status_of(nb), "2 pares en la red — elige uno o escribe una dirección");
  EXPECT_EQ(nb.model.peers.size(), 2u);

  nb.send(msg::CancelReceive{});
  EXPECT_EQ(status_of(nb), "recibir cancelado");
  EXPECT_FALSE(nb.model.receive_open);
  EXPECT_TRUE(nb.model.peers.empty());
  EXPECT_EQ(nb.model.focus, FocusField::None);
  // Late: the panel is closed, the list is dropped.
  nb.send(msg::DiscoveryResult{{PeerInfo{"c:3", "c", std::nullopt}}});
  // Had the late result been taken, the list would hold "c:3" and the status would count the
  // peers. Both must stay as the cancel left them.
  EXPECT_TRUE(nb.model.peers.empty());
  EXPECT_EQ(status_of(nb), "recibir cancelado");

  nb.send(msg::RelayReachable{"/ip4/192.0.2.1/tcp/4001/p2p/R/p2p-circuit"});
  EXPECT_EQ(status_of(nb), "alcanzable vía relay: /ip4/192.0.2.1/tcp/4001/p2p/R/p2p-circuit");
  // The message carries either the circuit's address or an error text. Both end in the status,
  // each behind its own prefix.
  nb.send(msg::RelayReachable{std::unexpected("nodo libp2p: reserva rechazada")});
  EXPECT_EQ(status_of(nb), "falló reservar circuito: nodo libp2p: reserva rechazada");
}

TEST(SharingUpdate, SubmittingTrimsTheAddressAndAnEmptyOneFetchesNothing) {
  Notebook nb;
  nb.model.receive_input.set_text("   ");
  nb.send(msg::ReceiveSubmit{});
  EXPECT_EQ(status_of(nb), "escribe una dirección host:puerto");
  nb.model.receive_input.set_text("  192.168.1.5:7700 ");
  nb.send(msg::ReceiveSubmit{});
  // Two submits were made but only one message is in the sink, so the blank one queued nothing.
  // The address has lost its spaces by now, and the test does not pass the Fetch on.
  EXPECT_EQ(nb.sink.messages(), (std::vector<Msg>{msg::Fetch{"192.168.1.5:7700"}}));
}

TEST(SharingUpdate, ReceivedEnvelopesAreVerifiedThenImportedOnce) {
  Notebook nb;
  nb.model.receive_open = true;
  // A fetch that failed arrives as the same message as one that worked, with the error in place of
  // the envelope. Its text is shown unchanged, and the panel closes here too.
  nb.send_settled(msg::Received{std::unexpected("no se pudo recibir de x:1: io de red: Connection refused")});
  EXPECT_EQ(status_of(nb), "no se pudo recibir de x:1: io de red: Connection refused");
  EXPECT_FALSE(nb.model.receive_open);

  auto tampered = envelope_by(4);
  // Changing the title after sealing, from "uno" to "unos", leaves a signature that no longer
  // matches. This runs before the intact envelope, whose count of 1 received then also shows that
  // the refused one left nothing behind.
  tampered.bundle.notes[0].title = "unos";
  nb.send_settled(msg::Received{tampered});
  EXPECT_EQ(status_of(nb), "firma inválida — sobre rechazado");
  EXPECT_EQ(nb.model.store.notes().size(), 0u);

  nb.send_settled(msg::Received{envelope_by(4)});
  EXPECT_EQ(status_of(nb), "recibidas 1 · omitidas 0 (ya existían)");
  // The same note a second time is counted as skipped, 0 received and 1 omitted, and the order
  // list must not gain a second entry for it.
  nb.send_settled(msg::Received{envelope_by(4)});
  EXPECT_EQ(status_of(nb), "recibidas 0 · omitidas 1 (ya existían)");
  EXPECT_EQ(nb.model.order.size(), 1u);
}

TEST(SharingUpdate, PublishingWithoutAnIdentityAsksForItAndABusyPortIsTold) {
  Notebook nb;
  // Without an identity, publishing opens the unlock panel and keeps the Publish message in
  // `after_unlock`, so the request is not lost while the user unlocks.
  nb.send_settled(msg::Publish{});
  EXPECT_TRUE(nb.model.unlock_open);
  EXPECT_EQ(nb.model.after_unlock, std::optional<Msg>(msg::Publish{}));

  vormo_test::DataHome home;
  // Port 0 lets the system pick a free port. The listener stays in scope to the end of the test,
  // and holding that port is what makes the notebook's own bind fail.
  auto taken = vormo_share::net::TcpListener::bind("127.0.0.1:0");
  ASSERT_TRUE(taken.has_value());
  const auto busy = "127.0.0.1:" + std::to_string(taken->port());
  env::ScopedEnv bind{env::FakeEnv{{"XDG_DATA_HOME", home.scratch.path().string()}, {"VORMO_BIND", busy}}};
  Notebook with_key;
  with_key.model.identity = key(5);
  with_key.note("una");
  with_key.send_settled(msg::Publish{});
  EXPECT_EQ(status_of(with_key), "no se pudo escuchar en " + busy + ": Address already in use");
  EXPECT_FALSE(with_key.model.publishing);
}

// A TCP server on loopback that serves `body` to one connection.
struct OneServe {
  // Members are initialised in this order and it matters: the listener must be bound before
  // `address` reads its port, and both must exist before the thread starts using the listener.
  vormo_share::net::TcpListener listener = *vormo_share::net::TcpListener::bind("127.0.0.1:0");
  std::string address = "127.0.0.1:" + std::to_string(listener.port());
  std::thread thread;
  explicit OneServe(vormo_share::Bytes body)
      : thread([this, body = std::move(body)] { (void)vormo_share::net::serve_once(listener, body); }) {}
  // Joining here keeps the listener alive until the serving thread has returned; a thread
  // destroyed while still joinable would end the program. Each server in these tests gets its one
  // connection.
  ~OneServe() { thread.join(); }
};

TEST(SharingFetch, AnEnvelopeByAnotherAuthorThanTheBeaconsIsRefused) {
  const auto by_a = *envelope_by(1).to_bytes();
  const auto a = key(1).public_key();
  const auto c = key(3).public_key();
  const vormo_share::PublicKey nobody{};
  auto tampered = envelope_by(1);
  tampered.bundle.notes[0].body = "otro";
  // Names the envelope's author first and the beacon's second. Here `a` sealed the envelope and
  // the beacon claims `c`.
  const auto mismatch = "el autor del sobre (de:" + vormo_share::hex8(a) +
                        ") no es el de la baliza (de:" + vormo_share::hex8(c) + ") — sobre rechazado";

  // One fetch: the bytes served, the author the beacon announced (unset when there was no beacon),
  // and either "sobre" or the whole error text.
  struct Case {
    vormo_share::Bytes served;
    std::optional<vormo_share::PublicKey> beacon;
    std::string expected;  // "sobre" when the envelope comes through
  };
  const std::vector<Case> cases = {
      {by_a, c, mismatch},
      {by_a, a, "sobre"},
      {by_a, nobody, "sobre"},  // a sender with no identity names nobody
      {by_a, std::nullopt, "sobre"},
      // A bad signature proves no author: it comes through, to be refused as such.
      {*tampered.to_bytes(), c, "sobre"},
  };
  for (const auto& [served, beacon, expected] : cases) {
    OneServe server(served);
    // Called directly, the fetch returns its message on this thread, so no sink or wait is needed.
    // `std::get` throws if the message is of another kind.
    const auto got = std::get<msg::Received>(sharing::fetch_by_tcp(server.address, beacon));
    EXPECT_EQ(got.bundle ? "sobre" : got.bundle.error(), expected);
  }

  // Picked from the list, the peer's beacon author goes with the fetch; the text stands alone.
  OneServe server(by_a);
  Notebook nb;
  nb.model.receive_open = true;
  // The Fetch message carries only an address, so the author `c` can reach the check only through
  // this entry. The update must find it before it empties the list, which is checked to be empty
  // right after.
  nb.model.peers = {PeerInfo{server.address, "LAN · vormo", c}};
  nb.send(msg::Fetch{" " + server.address});
  EXPECT_EQ(status_of(nb), "jalando de " + server.address + "…");
  EXPECT_TRUE(nb.model.peers.empty());
  // The fetch runs on its own thread and answers through the sink. The test waits for that first
  // answer, then puts it through the update step itself.
  const auto received = nb.sink.nth_of<msg::Received>(1, NETWORK_WAIT);
  ASSERT_TRUE(received.has_value());
  nb.send(*received);
  EXPECT_EQ(status_of(nb), mismatch);
  EXPECT_EQ(nb.model.store.notes().size(), 0u);
}

TEST(SharingFetch, AnUnreachableTcpPeerIsNamedInTheStatus) {
  auto closed = vormo_share::net::TcpListener::bind("127.0.0.1:0");
  const auto address = "127.0.0.1:" + std::to_string(closed->port());
  // Assigning an error destroys the listener held in the `expected`, which frees the port. The
  // address then names a port nobody listens on, so the connection is refused at once.
  closed = std::unexpected(vormo_share::IoError{});  // closes it
  const auto got = std::get<msg::Received>(sharing::fetch_by_tcp(address, std::nullopt));
  EXPECT_EQ(got.bundle.error(), "no se pudo recibir de " + address + ": io de red: Connection refused");
}

// --- in a network of the test's own ---

TEST(SharingStart, VormoBootstrapStartsTheNodeAtStart) {
  const outside_tool::ScratchDir data{TEST_BINARY_DIR};
  std::string escucha, peer;
  const bool ran = vormo_share_testing::run_in_private_network([&] {
    const env::ScopedEnv scope(env::FakeEnv{{"XDG_DATA_HOME", data.path().string()},
                                            {"VORMO_BOOTSTRAP", "no es una dirección"},
                                            {"MORVANE_NO_MDNS", "1"}});
    vormo_app::StartSeams seams;
    seams.connect = [] { return vormo_app::modelo::Embedder::local(); };
    vormo_app::Side side;
    const auto model = vormo_app::start(vormo_app::estado::Handle::loop_less(), side, seams);
    // Leaving early keeps both strings empty, so a node that did not start fails the prefix check
    // below.
    if (!model.p2p || !side.node) return;
    escucha = model.p2p->escucha;
    peer = side.node->node->peer_id().to_string();
  });
  if (!ran) GTEST_SKIP() << "a network namespace of the test's own needs root";
  // The only interface is loopback; a bootstrap address that does not parse is ignored.
  EXPECT_TRUE(escucha.starts_with("/ip4/127.0.0.1/tcp/")) << escucha;
  EXPECT_TRUE(escucha.ends_with("/p2p/" + peer)) << escucha;
}

// --- two notebooks in a network of their own ---

// A data folder and the variables of one side, installed while it acts.
struct Side {
  // Declared before the notebook, so it is destroyed after it and the folder outlives whatever the
  // notebook still has running there.
  outside_tool::ScratchDir home{TEST_BINARY_DIR};
  Notebook nb;
  // Both sides live in one process, so the variables are built here but installed by the caller,
  // only around that side's steps. Separate data folders keep the two notebooks apart.
  env::FakeEnv vars(std::initializer_list<std::pair<const std::string, std::string>> extra = {}) const {
    env::FakeEnv fake{{"XDG_DATA_HOME", home.path().string()}, {"MORVANE_NO_MDNS", "1"}};
    for (const auto& [name, value] : extra) fake.set(name, value);
    return fake;
  }
  // The bundle that publishing leaves on disk. The end-to-end test edits it after publishing and
  // the next LAN fetch receives the edited bytes, so it is read when served, not kept from the
  // time of publishing.
  fs::path bundle() const { return home.path() / "vormo" / "compartido.vormo"; }
};

// Starts the notebook's node as the program's start does; true when it runs.
bool start_node(Notebook& nb) {
  // Runs the effect directly instead of sending a message. Success shows in the model, where `p2p`
  // is set once the node listens.
  vormo_app::run_effects(nb.model, {vormo_app::effect::StartNode{}}, nb.side, nb.sink.handle());
  return nb.model.p2p.has_value();
}

// What the second notebook saw, for the test's own thread to check.
struct Seen {
  std::vector<std::string> statuses;
  std::vector<PeerInfo> peers;
};

TEST(SharingEndToEnd, PublishDiscoverFetchAndRefuse) {
  Side a, b;
  a.nb.model.identity = key(1);
  for (const auto* title : {"uno", "dos", "tres"}) a.nb.note(title);
  b.nb.model.identity = key(2);
  std::string a_peer;
  Seen seen;

  const bool ran = vormo_share_testing::run_in_private_network([&] {
    {
      env::ScopedEnv scope{a.vars({{"VORMO_BIND", "127.0.0.1:0"}})};
      a.nb.send_settled(msg::Publish{});
      seen.statuses.push_back(status_of(a.nb));
      a.nb.send_settled(msg::Publish{});
      seen.statuses.push_back(status_of(a.nb));
    }
    if (!a.nb.model.p2p || !a.nb.side.node) return;
    a_peer = a.nb.side.node->node->peer_id().to_string();

    // The second node bootstraps from the first one's listening address, which gives it a way into
    // the DHT. That address exists only once the first notebook has published.
    env::ScopedEnv scope{b.vars({{"VORMO_BOOTSTRAP", a.nb.model.p2p->escucha}})};
    if (!start_node(b.nb)) return;
    b.nb.send(msg::OpenReceive{});
    seen.statuses.push_back(status_of(b.nb));
    if (const auto found = b.nb.sink.nth_of<msg::DiscoveryResult>(1, NETWORK_WAIT)) b.nb.send(*found);
    // Copied now because the first fetch empties the model's list, while the addresses are still
    // needed for later fetches and checks.
    seen.peers = b.nb.model.peers;
    seen.statuses.push_back(status_of(b.nb));

    // Each fetch, then its result through the update step.
    std::size_t fetches = 0;
    // Records two statuses, one on asking and one after the result. The sink counts results from
    // its beginning, so the counter must grow: waiting for number 1 again would return the first
    // fetch's envelope.
    auto fetch = [&](std::string address) {
      b.nb.send(msg::Fetch{std::move(address)});
      seen.statuses.push_back(status_of(b.nb));
      if (const auto got = b.nb.sink.nth_of<msg::Received>(++fetches, NETWORK_WAIT)) b.nb.send_settled(*got);
      seen.statuses.push_back(status_of(b.nb));
    };
    if (seen.peers.size() != 2) return;
    const auto lan = seen.peers[0].addr;
    fetch(lan);
    fetch(seen.peers[1].addr);

    const auto original = vormo_test::read_file(a.bundle());
    auto tampered = original;
    const auto at = std::search(tampered.begin(), tampered.end(), std::begin("dos"), std::end("dos") - 1);
    if (at == tampered.end()) return;
    *at = 'D';
    // "dos" becomes "Dos", the same length, so the file still decodes and the refusal comes from
    // the signature rather than from parsing.
    vormo_test::write_file(a.bundle(), tampered);
    fetch(lan);
  });
  if (!ran) GTEST_SKIP() << "a network namespace of the test's own needs root";

  // Checks wait until the network run is over. An early return inside it leaves this empty, and
  // the statuses printed show how far it got.
  ASSERT_FALSE(a_peer.empty()) << ::testing::PrintToString(seen.statuses);
  ASSERT_GE(seen.statuses.size(), 2u);
  EXPECT_TRUE(seen.statuses[0].starts_with("publicando en 127.0.0.1:0 (LAN) · libp2p: /ip4/127.0.0.1/tcp/"))
      << seen.statuses[0];
  EXPECT_TRUE(seen.statuses[0].ends_with("/p2p/" + a_peer)) << seen.statuses[0];
  EXPECT_EQ(seen.statuses[1], "ya publicando en 127.0.0.1:0");

  ASSERT_EQ(seen.peers.size(), 2u) << ::testing::PrintToString(seen.statuses);
  const auto& lan = seen.peers[0];
  EXPECT_TRUE(lan.addr.starts_with("127.0.0.1:")) << lan.addr;
  EXPECT_EQ(lan.label, "LAN · vormo · de:" + vormo_share::hex8(key(1).public_key()) + " · " + lan.addr);
  EXPECT_EQ(lan.author, std::optional(key(1).public_key()));
  // A peer found through the DHT is known only by its peer id: the label shows the id's last 8
  // characters, and there is no author to hold an envelope to.
  EXPECT_EQ(seen.peers[1], (PeerInfo{a_peer, "DHT · …" + a_peer.substr(a_peer.size() - 8), std::nullopt}));

  // The first two statuses belong to the publisher. The other eight are the receiver's: two for
  // the search, then two for each of three fetches. The second fetch brings the same notes by
  // libp2p, so all 3 are omitted.
  EXPECT_EQ(std::vector<std::string>(seen.statuses.begin() + 2, seen.statuses.end()),
            (std::vector<std::string>{
                "buscando pares (LAN + DHT)… o escribe una dirección",
                "2 pares en la red — elige uno o escribe una dirección",
                "jalando de " + lan.addr + "…",
                "recibidas 3 · omitidas 0 (ya existían)",
                "jalando por libp2p de " + a_peer + "…",
                "recibidas 0 · omitidas 3 (ya existían)",
                "jalando de " + lan.addr + "…",
                "firma inválida — sobre rechazado",
            }));
}

// --- publishing through a js relay, in a network of the test's own ---

class SharingRelay : public libp2p_test::JsPeerTest {};

// One notebook publishes through a relay that serves, another through one that
// refuses reservations; each shows the outcome of its relay task.
TEST_F(SharingRelay, PublishingShowsTheCircuitOrTheFailedReservation) {
  Side served, refused;
  served.nb.model.identity = key(1);
  refused.nb.model.identity = key(2);
  const std::vector<std::string> serving_flags{"--relay"}, refusing_flags{"--relay-refuse"};
  std::string circuit, refusing_circuit, problem;
  std::vector<std::string> statuses;

  const bool ran = vormo_share_testing::run_in_private_network([&] {
    // Declared before the two relays, so it is destroyed after them.
    tarv_net_test::Runtime runtime;
    auto serving = runtime.run(libp2p_test::JsPeer::start(serving_flags));
    auto refusing = runtime.run(libp2p_test::JsPeer::start(refusing_flags));
    if (!serving || !refusing) {
      problem = serving ? refusing.error() : serving.error();
      return;
    }
    circuit = (*serving)->addresses().at(0) + "/p2p-circuit";
    refusing_circuit = (*refusing)->addresses().at(0) + "/p2p-circuit";
    // The sides take turns, the served one first, which fixes the order of the statuses compared
    // at the end.
    for (auto* side : {&served, &refused}) {
      const auto& relay = (side == &served ? *serving : *refusing)->addresses().at(0);
      env::ScopedEnv scope{side->vars({{"VORMO_BIND", "127.0.0.1:0"}, {"VORMO_RELAY", relay}})};
      if (!start_node(side->nb)) return;
      side->nb.side.relay_settling = 0ms;
      side->nb.send_settled(msg::Publish{});
      // If no outcome arrives in time, the status stays the one publishing left, and the
      // comparison below shows it.
      if (const auto reached = side->nb.sink.nth_of<msg::RelayReachable>(1, NETWORK_WAIT))
        side->nb.send(*reached);
      statuses.push_back(status_of(side->nb));
    }
  });
  if (!ran) GTEST_SKIP() << "a network namespace of the test's own needs root";

  // Checked first, because a relay that did not start leaves `statuses` empty; this way the
  // failure shows the relay's own error.
  ASSERT_EQ(problem, "");
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "alcanzable vía relay: " + circuit,
                          "falló reservar circuito: nodo libp2p: no se pudo escuchar en " + refusing_circuit +
                              ": el relé no dio servicio: reserva rechazada (RESERVATION_REFUSED)",
                      }));
}

}  // namespace
