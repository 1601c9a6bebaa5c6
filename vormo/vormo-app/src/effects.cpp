// Running an update's effects, once its model is final.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "quorbel_motion/animate.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/app_menu.hpp"
#include "vormo_app/background.hpp"
#include "vormo_app/checkpoint.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/importing.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/publishing.hpp"
#include "vormo_app/redaccion.hpp"
#include "vormo_app/tejido.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app {
namespace {

using modelo::Model;
using modelo::Msg;
namespace msg = modelo::msg;

sharing::OpenedWork open_import(effect::ImportSource source) {
  if (auto* path = std::get_if<std::filesystem::path>(&source)) return sharing::open_bundle_file(*path);
  return sharing::open_received(std::move(std::get<vormo_share::SignedBundle>(source)));
}

// Has one call operator for each kind of effect. Quick ones run at once on the model and side it
// refers to; slow ones are spawned with their own copies or moved data, because a job can outlive
// this object, and they report back with a message. An effect that finds its answer immediately
// leaves it in `answer` for `run_effects`.
struct Runner {
  Model& model;
  Side& side;
  const estado::Handle& handle;
  // The answer of the effect just run, when it is one answered at once.
  std::optional<effect::Answer> answer;

  void operator()(effect::Save) { estado::persist(model, side.saver.get()); }
  void operator()(effect::Embed embed) {
    // The worker is created by the first embedding request and reused afterwards. Its callback
    // holds a copy of the handle, so it does not depend on this short-lived runner.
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
    // Shared copies keep the runtime and node alive for as long as the job runs. Both stay null
    // when no node has started, and discovery is still called.
    std::shared_ptr<const vormo_morvane::VormoNode> node;
    if (side.node) {
      runtime = side.node->runtime;
      node = side.node->node;
    }
    handle.spawn([runtime, node, own = discover.own] { return sharing::discover_peers(runtime, node, own); });
  }
  void operator()(effect::FetchByTcp fetch) {
    handle.spawn([address = std::move(fetch.address), author = fetch.beacon_author] {
      return sharing::fetch_by_tcp(address, author);
    });
  }
  void operator()(effect::FetchByNode fetch) {
    if (!side.node) return;  // asked only once the node runs
    handle.spawn([runtime = side.node->runtime, node = side.node->node, address = std::move(fetch.address),
                  multiaddr = fetch.multiaddr] { return sharing::fetch_by_node(runtime, node, address, multiaddr); });
  }
  void operator()(effect::ReachThroughRelay reach) {
    // Without a node the request is dropped and no message follows.
    if (side.node) sharing::reach_through_relay(*side.node, std::move(reach.relay), side.relay_settling, handle);
  }
  void operator()(effect::Export exporting) {
    handle.spawn([job = std::move(exporting.job), publish = exporting.publish] {
      // Lowers the priority of the thread doing the job, so the call belongs inside the lambda;
      // outside it would slow the caller.
      estado::as_background_work();
      return Msg{msg::Exported{sharing::run_export(job), publish}};
    });
  }
  void operator()(effect::OpenImport open) {
    // The lambda is mutable because `source` is moved out of its capture when the job runs.
    handle.spawn([run = open.run, source = std::move(open.source)]() mutable {
      estado::as_background_work();
      return Msg{msg::ImportOpened{run, open_import(std::move(source))}};
    });
  }
  void operator()(effect::MergeImport merge) {
    handle.spawn([run = merge.run, work = std::move(merge.work), handle = handle] {
      estado::as_background_work();
      // Progress goes out through the handle while the merge is still running; the returned
      // message marks its end. Both carry `run`, which ties them to the import that started them.
      sharing::merge(*work, [&](std::size_t done, std::size_t total) {
        handle.dispatch(msg::ImportProgress{run, done, total});
      });
      return Msg{msg::ImportFinished{run, work}};
    });
  }
  void operator()(effect::DeriveKey derive) {
    handle.spawn([attempt = derive.attempt, folder = std::move(derive.folder),
                  passphrase = std::move(derive.passphrase)] {
      estado::as_background_work();
      // A view of the passphrase bytes, not a copy. The capture of `passphrase` keeps them alive
      // until the key is derived.
      const std::string_view secret(reinterpret_cast<const char*>(passphrase->data()), passphrase->size());
      auto key = estado::unlock_identity_in(folder, secret);
      // Stays null when unlocking fails, so a failure also sends `Unlocked`, with the attempt
      // number and no key.
      std::shared_ptr<const fesky_core::identity::Keypair> shared;
      if (key) shared = std::make_shared<const fesky_core::identity::Keypair>(std::move(*key));
      return Msg{msg::Unlocked{attempt, std::move(shared)}};
    });
  }
  void operator()(effect::Draft draft) {
    answer = effect::Drafted{redaccion::redactar_cuerda(model, draft.cuerda, estado::now_secs())};
  }
  void operator()(effect::PublishOnLan publish) {
    // Must run before the next line, which moves the address and bundle out of `publish`.
    auto refused = sharing::publish_on_lan(publish);
    answer = effect::PublishedOnLan{std::move(publish.address), std::move(publish.bundle), std::move(refused)};
  }
  void operator()(effect::StartNode start) {
    // Hands over `side.node` itself, so later effects in the same list already see the node if it
    // started. `then` is carried through to the answer's handler.
    answer = effect::NodeStarted{sharing::start_node(side.node), std::move(start.then)};
  }
  void operator()(effect::ServeOnNode serve) {
    if (side.node) sharing::serve_on_node(*side.node, serve.bundle);
  }
  void operator()(effect::Post post) { handle.dispatch(std::move(post.msg)); }
  void operator()(effect::AnimateMenu) {
    quorbel_motion::animate(handle, MENU_OPENING, [] { return Msg{msg::AnimationFrame{}}; });
  }
};

}  // namespace

// Runs the effects in order and feeds each immediate answer through `step`, which may change the
// model and ask for more. It returns when the list, including those additions, is used up; spawned
// jobs may still be running.
void run_effects(Model& model, effect::Effects effects, Side& side, const estado::Handle& handle) {
  Runner runner{model, side, handle, std::nullopt};
  // Goes by index because the insertion below can move the list's storage, which would invalidate
  // iterators.
  for (std::size_t at = 0; at < effects.size(); ++at) {
    std::visit(runner, std::move(effects[at]));
    if (!runner.answer) continue;
    auto answer = std::move(*runner.answer);
    // Cleared so that the next effect, if it has no answer, is not credited with this one.
    runner.answer.reset();
    auto [next, more] = step(std::move(model), std::move(answer), side.view);
    // Assigns into the object the runner refers to, so the following effects see the new model.
    model = std::move(next);
    // Follow-up effects go directly behind the one that caused them: with A and B queued, if A's
    // answer asks for X, the order is A, X, B.
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
  }
}

}  // namespace vormo_app
