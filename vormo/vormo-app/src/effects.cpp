// Running an update's effects, once its model is final.

#include <utility>
#include <variant>

#include "quorbel_motion/animate.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/app_menu.hpp"
#include "vormo_app/checkpoint.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/publishing.hpp"
#include "vormo_app/tejido.hpp"

namespace vormo_app {
namespace {

using modelo::Model;
using modelo::Msg;
namespace msg = modelo::msg;

struct Runner {
  Model& model;
  Side& side;
  const estado::Handle& handle;

  void operator()(effect::Save) { estado::persist(model, side.saving); }
  void operator()(effect::Embed embed) {
    if (!side.embedding) side.embedding = std::make_unique<estado::EmbeddingWorker>();
    side.embedding->schedule(embed.nota, embed.generation, std::move(embed.text), model.embedder,
                             [handle = handle](std::uint64_t nota, std::uint64_t generation, std::vector<float> values) {
                               handle.dispatch(msg::EmbeddingReady{nota, generation, std::move(values)});
                             });
  }
  void operator()(effect::Checkpoint checkpoint) { estado::emitir_checkpoint_nota(model, checkpoint.nota); }
  void operator()(effect::Weave weave) { tejido::tejer(weave.cuerda, std::move(weave.mensaje), handle); }
  void operator()(effect::DiscoverPeers discover) {
    std::shared_ptr<modelo::NodeRuntime> runtime;
    std::shared_ptr<const vormo_morvane::VormoNode> node;
    if (model.p2p) {
      runtime = model.p2p->runtime;
      node = model.p2p->nodo;
    }
    handle.spawn([runtime, node, own = discover.own] { return sharing::discover_peers(runtime, node, own); });
  }
  void operator()(effect::FetchByTcp fetch) {
    handle.spawn([address = std::move(fetch.address), author = fetch.beacon_author] {
      return sharing::fetch_by_tcp(address, author);
    });
  }
  void operator()(effect::FetchByNode fetch) {
    if (!model.p2p) return;  // asked only once the node runs
    handle.spawn([runtime = model.p2p->runtime, node = model.p2p->nodo, address = std::move(fetch.address),
                  multiaddr = fetch.multiaddr] { return sharing::fetch_by_node(runtime, node, address, multiaddr); });
  }
  void operator()(effect::ReachThroughRelay reach) {
    if (model.p2p) sharing::reach_through_relay(*model.p2p, std::move(reach.relay), handle);
  }
  void operator()(effect::Post post) { handle.dispatch(std::move(post.msg)); }
  void operator()(effect::AnimateMenu) {
    quorbel_motion::animate(handle, MENU_OPENING, [] { return Msg{msg::AnimationFrame{}}; });
  }
};

}  // namespace

void run_effects(Model& model, effect::Effects effects, Side& side, const estado::Handle& handle) {
  Runner runner{model, side, handle};
  for (auto& effect : effects) std::visit(runner, std::move(effect));
}

}  // namespace vormo_app
