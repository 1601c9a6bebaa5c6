#pragma once
// What an update step asks of the world, as values. A handler changes the model
// and appends its effects; once every handler of the message has run and the
// model is final, the update runs them in the order they were appended
// (`run_effects`, effects.cpp). A menu command runs its message inside the same
// update, its effects joining the same list.
//
// Some effects are answered at once: their outcome decides what the same
// update shows, so the runner takes their answer in (`step` on an Answer)
// before the frame, and runs the effects it asks for right after it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crypto/secret_bytes.hpp"
#include "vormo_app/export_job.hpp"
#include "vormo_app/msg.hpp"
#include "vormo_app/redaccion.hpp"
#include "vormo_share/bundle.hpp"

namespace vormo_app::effect {

// Hands the notebook, as the update leaves it, to the saver.
struct Save {
  bool operator==(const Save&) const = default;
};
// Embeds `text` for the note on the embedding worker; the values come back as
// msg::EmbeddingReady with `generation`.
struct Embed {
  std::uint64_t nota = 0;
  std::uint64_t generation = 0;
  std::string text;
  bool operator==(const Embed&) const = default;
};
// Sends the note's checkpoint, as the update leaves the note, to the event bus.
struct Checkpoint {
  std::uint64_t nota = 0;
  bool operator==(const Checkpoint&) const = default;
};
// Starts the weaving thread of the cord with its message; it answers msg::WeaveResult.
struct Weave {
  std::uint64_t cuerda = 0;
  std::string mensaje;
  bool operator==(const Weave&) const = default;
};
// Starts looking for peers on the local network and, with a node, in the DHT;
// the peers come back as msg::DiscoveryResult. `own` is left out of them.
struct DiscoverPeers {
  std::optional<vormo_share::PublicKey> own;
  bool operator==(const DiscoverPeers&) const = default;
};
// Fetches a bundle from host:port over plain TCP; it answers msg::Received.
struct FetchByTcp {
  std::string address;
  std::optional<vormo_share::PublicKey> beacon_author;  // the author a beacon named
  bool operator==(const FetchByTcp&) const = default;
};
// Fetches a bundle through the started node from a peer id or a multiaddress;
// it answers msg::Received.
struct FetchByNode {
  std::string address;
  bool multiaddr = false;
  bool operator==(const FetchByNode&) const = default;
};
// Reserves a circuit through the relay on the started node; it answers msg::RelayReachable.
struct ReachThroughRelay {
  std::string relay;
  bool operator==(const ReachThroughRelay&) const = default;
};
// Seals and writes the job's bundle on a worker; it answers msg::Exported
// with `publish`.
struct Export {
  sharing::ExportJob job;
  bool publish = false;
  bool operator==(const Export&) const = default;
};
// Where an import's bundle comes from: the bundle file, or a fetched envelope.
using ImportSource = std::variant<std::filesystem::path, vormo_share::SignedBundle>;
// Reads and checks import `run`'s bundle on a worker; it answers msg::ImportOpened.
struct OpenImport {
  std::uint64_t run = 0;
  ImportSource source;
  bool operator==(const OpenImport&) const = default;
};
// Merges import `run`'s prepared work on a worker, posting msg::ImportProgress
// as it goes; it answers msg::ImportFinished.
struct MergeImport {
  std::uint64_t run = 0;
  std::shared_ptr<sharing::ImportWork> work;
  bool operator==(const MergeImport&) const = default;
};
// Derives the key of the identity in `folder` from the passphrase on a
// worker; it answers msg::Unlocked with `attempt`.
struct DeriveKey {
  std::uint64_t attempt = 0;
  std::filesystem::path folder;
  std::shared_ptr<const crypto::SecretBytes> passphrase;  // never empty
  bool operator==(const DeriveKey& other) const {
    return attempt == other.attempt && folder == other.folder && passphrase->equals(other.passphrase->bytes());
  }
};
// Writes the cord's draft and hands it to the registered application; answered
// at once with Drafted.
struct Draft {
  std::uint64_t cuerda = 0;
  bool operator==(const Draft&) const = default;
};
// Serves `bundle` by TCP on `address` and announces it by beacons naming
// `author`; answered at once with PublishedOnLan.
struct PublishOnLan {
  std::string address;
  std::filesystem::path bundle;
  std::optional<vormo_share::PublicKey> author;
  bool operator==(const PublishOnLan&) const = default;
};
// What the node is started for; its answer goes on with it.
namespace node_for {
// The start of the program (VORMO_BOOTSTRAP): nothing more.
struct Start {
  bool operator==(const Start&) const = default;
};
// A fetch from a peer id or a multiaddress.
struct Fetch {
  std::string address;
  bool operator==(const Fetch&) const = default;
};
// Publishing `bundle`, served by TCP on `address` already.
struct Publishing {
  std::string address;
  std::filesystem::path bundle;
  bool operator==(const Publishing&) const = default;
};
}  // namespace node_for
using NodeFor = std::variant<node_for::Start, node_for::Fetch, node_for::Publishing>;
// Starts the node unless it runs: a runtime, a fresh node listening on every
// interface, a dial of VORMO_BOOTSTRAP when set. Answered at once with NodeStarted.
struct StartNode {
  NodeFor then;
  bool operator==(const StartNode&) const = default;
};
// Serves `bundle` on the started node and announces the node as its provider.
struct ServeOnNode {
  std::filesystem::path bundle;
  bool operator==(const ServeOnNode&) const = default;
};
// Posts a message through the event loop: it runs in an update of its own.
struct Post {
  modelo::Msg msg;
  bool operator==(const Post&) const = default;
};
// Keeps frames coming while a menu opens (msg::AnimationFrame).
struct AnimateMenu {
  bool operator==(const AnimateMenu&) const = default;
};

using Effect = std::variant<Save, Embed, Checkpoint, Weave, DiscoverPeers, FetchByTcp, FetchByNode,
                            ReachThroughRelay, Export, OpenImport, MergeImport, DeriveKey, Draft, PublishOnLan,
                            StartNode, ServeOnNode, Post, AnimateMenu>;
using Effects = std::vector<Effect>;

// ---- the answers of the effects answered at once ----

// How effect::Draft went.
struct Drafted {
  redaccion::Resultado resultado;
  bool operator==(const Drafted&) const = default;
};
// effect::PublishOnLan's address and bundle, and why they are not served
// (the listener could not bind), or none: served and announced.
struct PublishedOnLan {
  std::string address;
  std::filesystem::path bundle;
  std::optional<std::string> refused;
  bool operator==(const PublishedOnLan&) const = default;
};
// The node's listen address (modelo::P2p::escucha), or none when it could not
// be started; `then` as effect::StartNode asked.
struct NodeStarted {
  std::optional<std::string> escucha;
  NodeFor then;
  bool operator==(const NodeStarted&) const = default;
};

using Answer = std::variant<Drafted, PublishedOnLan, NodeStarted>;

}  // namespace vormo_app::effect
