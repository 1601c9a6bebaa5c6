// What each message asks of the world, as values: the update step's effects,
// family by family, beside the model they leave; and that they run in order on
// the final model.

#include "vormo_app/effects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "drumon_checkpoint/checkpoint.hpp"
#include "drumon_core/proto.hpp"
#include "notebook.hpp"
#include "test_bus.hpp"
#include "vormo_app/checkpoint.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/redaccion.hpp"
#include "vormo_app/tejido.hpp"
#include "vormo_share/net.hpp"

namespace {

using namespace vormo_test;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;
namespace effect = vormo_app::effect;
namespace estado = vormo_app::estado;
using effect::Effects;

// A notebook of three loose notes "uno", "dos" and "tres" and a cord of none.
struct Prepared : Notebook {
  // The notes are made in declaration order, so two Prepared notebooks hold the same ids. That
  // lets a message built from one twin be stepped through the other.
  std::uint64_t uno = note("uno", "primero");
  std::uint64_t dos = note("dos", "segundo");
  std::uint64_t tres = note("tres", "tercero");
  std::uint64_t hilo = cord("hilo");
};

// One row of a table for expect_effects. The before function runs on both twins, so it has to
// leave them alike; it may be empty when the plain notebook will do. The effects function gets the
// twin that has not been updated yet, together with the model the step has already changed.
struct Case {
  const char* what;
  std::function<void(Prepared&)> before;  // what the notebook holds first
  std::function<Msg(const Prepared&)> message;
  // Over the notebook before and the model after; the effects answered at
  // once are followed by those their answers ask for.
  std::function<Effects(const Prepared&, const Model&)> effects;
  // What the effects answered at once answer, in order.
  std::vector<effect::Answer> answers = {};
};

// Names the effects whose answers belong to the same update. A kind left out of this list would
// stay in the effects with no answer stepped in for it.
bool answered_at_once(const effect::Effect& e) {
  return std::holds_alternative<effect::Draft>(e) || std::holds_alternative<effect::PublishOnLan>(e) ||
         std::holds_alternative<effect::StartNode>(e);
}

// The update's road for the effects answered at once: each answer is stepped
// in, and the effects it asks for come right after its effect.
void take_answers(Model& model, Effects& effects, const std::vector<effect::Answer>& answers,
                  vormo_app::panels::ViewTables& view, const char* what) {
  std::size_t taken = 0;
  // The size is read again on each pass because the list grows. Inserted effects are visited next,
  // so they may take an answer of their own: if the list is PublishOnLan, X and the answer asks
  // for StartNode, it becomes PublishOnLan, StartNode, X, and StartNode takes the following
  // answer.
  for (std::size_t at = 0; at < effects.size(); ++at) {
    if (!answered_at_once(effects[at])) continue;
    // A fatal assertion leaves the function at once, so a missing answer is not read past the end
    // of the list.
    ASSERT_LT(taken, answers.size()) << what;
    // The model is moved into the step and taken back from its result, so each answer sees what
    // the one before it left.
    auto [next, more] = vormo_app::step(std::move(model), answers[taken++], view);
    model = std::move(next);
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at) + 1, more.begin(), more.end());
  }
  // An answer left over means an expected effect was never asked for.
  EXPECT_EQ(taken, answers.size()) << what;
}

// The twins after one case: the model the step left against the one the
// update left.
void expect_twins(const Case& c, const Prepared& sent, const Model& model) {
  // The comparison covers these five parts; pending generations and the texts in the inputs are
  // not compared.
  EXPECT_EQ(sent.model.store, model.store) << c.what;
  EXPECT_EQ(sent.model.status, model.status) << c.what;
  EXPECT_EQ(sent.model.focus, model.focus) << c.what;
  EXPECT_EQ(sent.model.publishing, model.publishing) << c.what;
  EXPECT_EQ(sent.model.p2p, model.p2p) << c.what;
}

// Each case's effects, and the model the step leaves, which is the one the
// whole update (effects run) leaves too: one notebook goes through the step,
// its twin through the update.
void expect_effects(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // An edit is stamped with the wall clock's second: the twins are compared
    // only when both went through within one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto second = vormo_app::estado::now_secs();
      // Both notebooks are built anew on each attempt, since the step moves the model out of one
      // and the update changes the other.
      Prepared stepped;
      Prepared sent;
      if (c.before) {
        c.before(stepped);
        c.before(sent);
      }
      // Built before either twin moves on, from the one that stays whole; the ids hold for both.
      const auto message = c.message(sent);
      auto [model, effects] = vormo_app::step(std::move(stepped.model), message, stepped.side.view);
      // The case's written answers are stepped in here, while the other twin gets its answers from
      // really running the effects. Comparing the twins therefore also checks that the written
      // answers are the real ones.
      take_answers(model, effects, c.answers, stepped.side.view, c.what);
      // Must come before the send below: cases read the notebook as it was before the message, and
      // sending changes it.
      const auto expected = c.effects(sent, model);
      sent.send(message);
      // If the second turned over, edits may carry different stamps and the attempt is thrown
      // away. The third attempt is compared whatever the clock says.
      if (vormo_app::estado::now_secs() != second && attempt < 2) continue;
      EXPECT_EQ(effects, expected) << c.what;
      expect_twins(c, sent, model);
      break;
    }
  }
}

// For messages that change nothing worth keeping, or that are refused.
Effects none(const Prepared&, const Model&) {
  return {};
}
// For changes that go to the file but leave no text to embed.
Effects saved(const Prepared&, const Model&) {
  return {effect::Save{}};
}

TEST(Effects, CaptureAndResonance) {
  // The id and the generation are read from the model after the step, since the note did not exist
  // before it.
  const auto embed_newest = [](const Model& after, std::string text) {
    return effect::Embed{after.order.back(), after.embed_gen, std::move(text)};
  };
  expect_effects({
      {"a capture", [](Prepared& nb) { nb.model.capture.set_text("  idea\n detalle "); },
       [](const Prepared&) { return Msg{msg::CaptureSubmit{}}; },
       [&](const Prepared&, const Model& after) {
         // The line break and the outer spaces are gone from the embedded text. The checkpoint
         // comes last, after the save.
         return Effects{embed_newest(after, "idea detalle"), effect::Save{},
                        effect::Checkpoint{after.order.back()}};
       }},
      {"a blank capture", [](Prepared& nb) { nb.model.capture.set_text(" \t"); },
       [](const Prepared&) { return Msg{msg::CaptureSubmit{}}; }, none},
      {"the pending embedding", [](Prepared& nb) { nb.model.pending[nb.uno] = 3; },
       [](const Prepared& nb) {
         // Generation 3 is the one pending for this note, so the vector is taken in and saved.
         return Msg{msg::EmbeddingReady{nb.uno, 3, std::vector<float>(16, 0.5f)}};
       },
       saved},
      {"a stale embedding", [](Prepared& nb) { nb.model.pending[nb.uno] = 3; },
       [](const Prepared& nb) {
         // Generation 2 is older than the pending 3, so the result is dropped without a save.
         return Msg{msg::EmbeddingReady{nb.uno, 2, std::vector<float>(16, 0.5f)}};
       },
       none},
      {"a tie",
       {},
       [](const Prepared& nb) {
         return Msg{msg::TieToCuerda{nb.uno, nb.hilo}};
       },
       saved},
      {"a tie to no cord",
       {},
       [](const Prepared& nb) {
         // No cord has the id 99; a refused tie must not cause a save.
         return Msg{msg::TieToCuerda{nb.uno, 99}};
       },
       none},
      {"a cord of a pair",
       {},
       [](const Prepared& nb) {
         return Msg{msg::NewCuerdaFromPair{nb.uno, nb.dos}};
       },
       saved},
      {"an untie of a loose note", {}, [](const Prepared& nb) { return Msg{msg::Untie{nb.uno}}; }, none},
      {"a mark", {}, [](const Prepared& nb) { return Msg{msg::CycleMark{nb.dos}}; }, saved},
      {"a resonance", {}, [](const Prepared& nb) { return Msg{msg::Resonate{nb.uno}}; }, none},
  });
}

TEST(Effects, Cords) {
  // Two notes are the least a weave accepts: the case with a single tied note asks for nothing.
  const auto tie_two = [](Prepared& nb) {
    nb.model.store.anudar(nb.uno, nb.hilo);
    nb.model.store.anudar(nb.dos, nb.hilo);
  };
  expect_effects({
      {"a rename",
       [](Prepared& nb) {
         // ConfirmRename carries no cord, so the rename has to be opened first; the name is typed
         // into the input after that.
         nb.send(msg::OpenRename{nb.hilo});
         nb.model.rename_input.set_text(" río ");
       },
       [](const Prepared&) { return Msg{msg::ConfirmRename{}}; }, saved},
      {"an empty rename",
       [](Prepared& nb) {
         nb.send(msg::OpenRename{nb.hilo});
         // A name of nothing but spaces counts as empty, so the confirmation saves nothing.
         nb.model.rename_input.set_text(" ");
       },
       [](const Prepared&) { return Msg{msg::ConfirmRename{}}; }, none},
      {"an unbinding", {}, [](const Prepared& nb) { return Msg{msg::UnbindCuerda{nb.hilo}}; }, saved},
      {"a weave", tie_two, [](const Prepared& nb) { return Msg{msg::WeaveCuerda{nb.hilo}}; },
       [](const Prepared& nb, const Model&) {
         // The expected message is computed from the notebook before the update. Asking for a
         // weave changes no note, so there is no save until the text comes back.
         return Effects{effect::Weave{nb.hilo, *vormo_app::tejido::mensaje_de_tejido(nb.model, nb.hilo)}};
       }},
      {"a weave of one note", [](Prepared& nb) { nb.model.store.anudar(nb.uno, nb.hilo); },
       [](const Prepared& nb) { return Msg{msg::WeaveCuerda{nb.hilo}}; }, none},
      // The editor's unsaved title reaches its note first; then the woven note.
      {"a woven text",
       [&](Prepared& nb) {
         tie_two(nb);
         // Selecting fills the editor from the note, so the title is changed afterwards; the other
         // way round the edit would be overwritten.
         nb.send(msg::SelectNote{nb.tres});
         nb.model.title_input.set_text("tres y más");
       },
       [](const Prepared& nb) {
         return Msg{msg::WeaveResult{nb.hilo, std::string("encuadre")}};
       },
       [](const Prepared& nb, const Model& after) {
         const auto woven = after.order.back();
         // Two rounds in a row: committing the editor gives the first save and generation 1 for
         // tres, then the woven note takes generation 2 and a save of its own. The woven text is
         // the title "tejido · hilo" followed by the body "encuadre".
         return Effects{effect::Save{}, effect::Embed{nb.tres, 1, "tres y más tercero"},
                        effect::Embed{woven, 2, "tejido · hilo encuadre"}, effect::Save{}};
       }},
      {"a scroll", {}, [](const Prepared&) { return Msg{msg::CanvasScroll{40}}; }, none},
  });
}

TEST(Effects, EditorAndDrawing) {
  // The title is set straight in the input, so the note still says "uno" when the case's message
  // arrives.
  const auto editing_uno = [](Prepared& nb) {
    nb.send(msg::SelectNote{nb.uno});
    nb.model.title_input.set_text("uno bis");
  };
  // Closing the note editor saves even when nothing changed, though it schedules no embedding,
  // whereas closing an unchanged drawing asks for nothing. A key typed into the capture bar stays
  // in its input and is not saved either.
  expect_effects({
      {"another note selected over an edit", editing_uno,
       [](const Prepared& nb) { return Msg{msg::SelectNote{nb.dos}}; },
       [](const Prepared& nb, const Model&) {
         // Leaving a note commits it first: the embedding is for uno, the note being left, not for
         // dos, the one being opened.
         return Effects{effect::Save{}, effect::Embed{nb.uno, 1, "uno bis primero"}};
       }},
      {"the editor closed unchanged", [](Prepared& nb) { nb.send(msg::SelectNote{nb.uno}); },
       [](const Prepared&) { return Msg{msg::CommitAndClose{}}; }, saved},
      {"a deletion", [](Prepared& nb) { nb.send(msg::SelectNote{nb.uno}); },
       [](const Prepared&) { return Msg{msg::DeleteSelected{}}; }, saved},
      {"a key in the title",
       [](Prepared& nb) {
         nb.send(msg::SelectNote{nb.uno});
         // Selecting puts the focus on the body, so the title has to be focused for the key to
         // land there.
         nb.send(msg::Focus{FocusField::Title});
       },
       [](const Prepared&) { return Msg{msg::Key{typed_key("!")}}; },
       [](const Prepared& nb, const Model& after) {
         // A key in the editor reaches the note at once, without waiting for a commit. The
         // expected text is read from the changed note, so the case does not fix where in the
         // title the character goes.
         EXPECT_NE(after.store.get(nb.uno)->title, "uno");
         return Effects{effect::Save{},
                        effect::Embed{nb.uno, 1, estado::embedding_text(*after.store.get(nb.uno))}};
       }},
      {"a key in the capture bar", {}, [](const Prepared&) { return Msg{msg::Key{typed_key("x")}}; }, none},
      {"a drawing opened", {}, [](const Prepared& nb) { return Msg{msg::OpenDrawing{nb.uno}}; }, none},
      {"a drawing closed unchanged", [](Prepared& nb) { nb.send(msg::OpenDrawing{nb.uno}); },
       [](const Prepared&) { return Msg{msg::CloseDrawing{}}; }, none},
      {"a stroke, then closing",
       [](Prepared& nb) {
         nb.send(msg::OpenDrawing{nb.uno});
         nb.send(msg::DrawingDrag{10, 0, 20, 20, 0});
         nb.send(msg::DrawingDrag{10, 5, 20, 20, 0});
         nb.send(msg::DrawingDrag{0, 0, 20, 20, 1});
         // The flag tells a drawing with a stroke from one merely opened, and closing depends on
         // it. Checked here so that a drag that draws nothing fails in the preparation rather than
         // in the effects.
         ASSERT_TRUE(nb.model.dibujo->cambiado);
       },
       [](const Prepared&) { return Msg{msg::CloseDrawing{}}; },
       [](const Prepared& nb, const Model&) {
         // The checkpoint comes before the save here, the reverse of a capture; the lists are
         // compared in order, so swapping them would fail.
         return Effects{effect::Checkpoint{nb.uno}, effect::Save{}};
       }},
  });
}

TEST(Effects, MenusAndSharing) {
  // Opening a menu starts its animation, closing one asks for nothing. A typed address is trimmed
  // and posted as a Fetch message of its own, which the next case takes up. The notebook holds no
  // identity, so the export has to wait for the unlock and asks for nothing yet.
  expect_effects({
      {"a menu opened",
       {},
       [](const Prepared&) { return Msg{msg::OpenMenubar{0}}; },
       [](const Prepared&, const Model&) { return Effects{effect::AnimateMenu{}}; }},
      {"a menu closed", {}, [](const Prepared&) { return Msg{msg::OpenMenubar{std::nullopt}}; }, none},
      {"the edit menu",
       {},
       [](const Prepared&) {
         return Msg{msg::OpenEditMenu{10, 20}};
       },
       [](const Prepared&, const Model&) { return Effects{effect::AnimateMenu{}}; }},
      // A command runs its message inside the update: its effects join the list.
      {"a menu command", [](Prepared& nb) { nb.send(msg::SelectNote{nb.uno}); },
       [](const Prepared&) { return Msg{msg::MenuCommand{"note.delete"}}; }, saved},
      {"the receive panel",
       {},
       [](const Prepared&) { return Msg{msg::OpenReceive{}}; },
       [](const Prepared&, const Model&) { return Effects{effect::DiscoverPeers{}}; }},
      {"a typed address", [](Prepared& nb) { nb.model.receive_input.set_text(" 10.0.0.2:7700 "); },
       [](const Prepared&) { return Msg{msg::ReceiveSubmit{}}; },
       [](const Prepared&, const Model&) { return Effects{effect::Post{msg::Fetch{"10.0.0.2:7700"}}}; }},
      {"a fetch by TCP",
       {},
       [](const Prepared&) { return Msg{msg::Fetch{"10.0.0.2:7700"}}; },
       [](const Prepared&, const Model&) {
         return Effects{effect::FetchByTcp{"10.0.0.2:7700", std::nullopt}};
       }},
      {"an export waiting for the unlock", {}, [](const Prepared&) { return Msg{msg::Export{}}; }, none},
  });
}

// Drafting and publishing wait for what writing and binding come to, within
// the update: their answers are taken in before the frame.
TEST(Effects, DraftingAndPublishing) {
  DataHome home;
  // Port 0 lets the system pick a free port. The listener stays open for the whole test, so
  // binding the same address again is sure to fail.
  auto taken = vormo_share::net::TcpListener::bind("127.0.0.1:0");
  ASSERT_TRUE(taken.has_value());
  const auto busy = "127.0.0.1:" + std::to_string(taken->port());
  // VORMO_BIND makes publishing aim at the port already taken.
  const env::ScopedEnv scope{
      env::FakeEnv{{"XDG_DATA_HOME", home.scratch.path().string()}, {"VORMO_BIND", busy}}};
  const auto bundle = home.folder() / "compartido.vormo";
  // Wraps a notice as the answer of a draft that failed.
  const auto failed_draft = [](std::string aviso) {
    return effect::Drafted{
        vormo_app::redaccion::Resultado{vormo_app::redaccion::resultado::Fallo{std::move(aviso)}}};
  };
  // The answers written here must match what the real effects answer, word for word, because the
  // updated twin shows the real text in its status. Both drafts fail on the cord itself, being
  // gone or having no notes, before there is anything to write.
  expect_effects({
      {"a draft of a gone cord",
       {},
       [](const Prepared&) { return Msg{msg::DraftCuerda{99}}; },
       [](const Prepared&, const Model&) { return Effects{effect::Draft{99}}; },
       {failed_draft("esa cuerda ya no está")}},
      {"a draft of a cord of no notes",
       {},
       [](const Prepared& nb) { return Msg{msg::DraftCuerda{nb.hilo}}; },
       [](const Prepared& nb, const Model&) { return Effects{effect::Draft{nb.hilo}}; },
       {failed_draft("la cuerda no tiene nudos: no hay qué redactar")}},
      {"publishing on a busy port",
       [](Prepared& nb) { nb.model.exporting = true; },
       [](const Prepared&) {
         // The true asks for publishing once the export is written; with false, in the imports and
         // exports test, nothing follows.
         return Msg{msg::Exported{"exportadas 3 notas", true}};
       },
       [&](const Prepared&, const Model& after) {
         // The status is checked here because this function is where a case sees the model after
         // its answers. As the port could not be bound, no StartNode follows the attempt.
         EXPECT_EQ(after.status, "no se pudo escuchar en " + busy + ": Address already in use");
         return Effects{effect::PublishOnLan{busy, bundle, std::nullopt}};
       },
       {effect::PublishedOnLan{busy, bundle, "Address already in use"}}},
      {"publishing again",
       [](Prepared& nb) {
         nb.model.exporting = true;
         // Already publishing: the new export is written, but there must be no second attempt to
         // bind.
         nb.model.publishing = true;
       },
       [](const Prepared&) {
         return Msg{msg::Exported{"exportadas 3 notas", true}};
       },
       [&](const Prepared&, const Model& after) {
         EXPECT_EQ(after.status, "ya publicando en " + busy);
         return Effects{};
       }},
  });
}

// What starting the node and serving come to, taken in through the step:
// the status, the node's part of the model, and what follows.
TEST(Effects, TheNodesAnswers) {
  // The relay address comes from the environment; it is what ReachThroughRelay carries in the
  // publishing steps.
  const env::ScopedEnv scope{env::FakeEnv{{"VORMO_RELAY", "/ip4/10.0.0.9/tcp/4001/p2p/relé"}}};
  const std::string peer = "12D3KooWpar";
  const std::string multiaddr = "/ip4/10.0.0.2/tcp/4001/p2p/" + peer;
  const std::string escucha = "/ip4/127.0.0.1/tcp/4001/p2p/yo";
  const std::string lan = "127.0.0.1:7700";
  const std::filesystem::path bundle = "/datos/vormo/compartido.vormo";
  const effect::node_for::Publishing publishing{lan, bundle};
  const effect::ReachThroughRelay relay{"/ip4/10.0.0.9/tcp/4001/p2p/relé"};
  // A step is one message or one answer with everything expected of it. An empty status or p2p is
  // not skipped: it means the model must hold none.
  struct Step {
    const char* what;
    std::function<void(Model&)> before;
    std::variant<Msg, effect::Answer> input;
    Effects effects;
    std::optional<std::string> status = std::nullopt;
    std::optional<vormo_app::modelo::P2p> p2p = std::nullopt;
  };
  // A model whose node is already serving, so the answer must not ask for ServeOnNode again.
  const auto published = [](Model& model) {
    model.p2p = vormo_app::modelo::P2p{"/ip4/127.0.0.1/tcp/4001/p2p/yo", true};
  };
  // The effects are compared and never run here, so no address in the table is contacted. The
  // reason carried by NodeStarted decides what follows: a fetch goes on by the node, publishing
  // serves the bundle and reaches for the relay, a plain start asks for nothing. Without a node a
  // fetch ends with a notice, while publishing stays on TCP alone.
  const std::vector<Step> steps{
      {"a fetch by peer id",
       {},
       Msg{msg::Fetch{" " + peer + " "}},
       {effect::StartNode{effect::node_for::Fetch{peer}}}},
      {"the node, for a fetch by multiaddress",
       {},
       effect::NodeStarted{escucha, effect::node_for::Fetch{multiaddr}},
       {effect::FetchByNode{multiaddr, true}},
       "jalando por libp2p de " + multiaddr + "…",
       vormo_app::modelo::P2p{escucha}},
      {"no node, for a fetch",
       {},
       effect::NodeStarted{std::nullopt, effect::node_for::Fetch{peer}},
       {},
       "no se pudo iniciar el nodo libp2p"},
      {"served by TCP",
       {},
       effect::PublishedOnLan{lan, bundle, std::nullopt},
       {effect::StartNode{publishing}},
       "publicando en 127.0.0.1:7700 (LAN)"},
      {"the node, for publishing",
       {},
       effect::NodeStarted{escucha, publishing},
       {effect::ServeOnNode{bundle}, relay},
       "publicando en 127.0.0.1:7700 (LAN) · libp2p: " + escucha,
       vormo_app::modelo::P2p{escucha, true}},
      {"the node, serving already",
       published,
       effect::NodeStarted{escucha, publishing},
       {relay},
       "publicando en 127.0.0.1:7700 (LAN) · libp2p: " + escucha,
       vormo_app::modelo::P2p{escucha, true}},
      {"no node, for publishing",
       {},
       effect::NodeStarted{std::nullopt, publishing},
       {},
       "publicando en 127.0.0.1:7700 (LAN)"},
      {"the node, at the start",
       {},
       effect::NodeStarted{escucha, effect::node_for::Start{}},
       {},
       std::nullopt,
       vormo_app::modelo::P2p{escucha}},
  };
  for (const auto& s : steps) {
    Prepared nb;
    if (s.before) s.before(nb.model);
    // The input's own type picks the overload of step, one for messages and one for answers.
    // Moving the model out is fine because the notebook is built anew for each step.
    auto [model, effects] = std::visit(
        [&](const auto& input) { return vormo_app::step(std::move(nb.model), input, nb.side.view); },
        s.input);
    EXPECT_EQ(effects, s.effects) << s.what;
    EXPECT_EQ(model.status, s.status) << s.what;
    EXPECT_EQ(model.p2p, s.p2p) << s.what;
  }
}

// Copies the text's bytes into a secret of its own, so the view need not outlive the call.
std::shared_ptr<const crypto::SecretBytes> secret_of(std::string_view text) {
  return std::make_shared<const crypto::SecretBytes>(crypto::SecretBytes::copy_of(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// The seed is fixed, so separate calls give equal keys.
std::shared_ptr<const fesky_core::identity::Keypair> some_key() {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 7;
  return std::make_shared<const fesky_core::identity::Keypair>(
      fesky_core::identity::Keypair::from_seed(seed));
}

// The import's, the export's and the unlock's workers: asked for as values,
// one at a time, their answers taken in only from the run they belong to.
TEST(Effects, ImportsExportsAndTheUnlock) {
  DataHome home;
  // Import runs are numbered: import_runs is the last number given out and importing the run under
  // way. Setting both to 1 makes run 1 current, so messages numbered 2 belong to another run.
  const auto running_import = [](Prepared& nb) { nb.model.importing = nb.model.import_runs = 1; };
  // The same numbering for the unlock: attempt 1 is under way with its panel open.
  const auto deriving = [](Prepared& nb) {
    nb.model.unlock_open = true;
    nb.model.unlocking = nb.model.unlock_attempts = 1;
  };
  vormo_share::SignedBundle envelope;
  envelope.bundle.notes.resize(1);
  // The first run or attempt of a fresh notebook is number 1, and that number comes back with its
  // messages. While one is under way, a second request asks for nothing.
  expect_effects({
      {"an import",
       {},
       [](const Prepared&) { return Msg{msg::Import{}}; },
       [&](const Prepared&, const Model&) {
         return Effects{effect::OpenImport{1, home.folder() / "compartido.vormo"}};
       }},
      {"an import while one runs", running_import, [](const Prepared&) { return Msg{msg::Import{}}; }, none},
      {"a received envelope",
       {},
       [&](const Prepared&) { return Msg{msg::Received{envelope}}; },
       [&](const Prepared&, const Model&) {
         // A received envelope goes through the same effect as the file, with the envelope itself
         // in place of the path.
         return Effects{effect::OpenImport{1, envelope}};
       }},
      {"a received envelope while an import runs", running_import,
       [&](const Prepared&) { return Msg{msg::Received{envelope}}; }, none},
      {"an import that could not open", running_import,
       [](const Prepared&) {
         return Msg{msg::ImportOpened{1, std::unexpected(std::string("sobre ilegible"))}};
       },
       none},
      {"another run's progress", running_import,
       [](const Prepared&) {
         // Progress of run 2 while run 1 is current: ignored.
         return Msg{msg::ImportProgress{2, 5, 10}};
       },
       none},
      {"an export written", [](Prepared& nb) { nb.model.exporting = true; },
       [](const Prepared&) {
         return Msg{msg::Exported{"exportadas 3 notas", false}};
       },
       none},
      {"an unlock", [](Prepared& nb) { nb.model.passphrase_input.set_text("clave"); },
       [](const Prepared&) { return Msg{msg::UnlockSubmit{}}; },
       [&](const Prepared&, const Model&) {
         // This secret is a separate object from the one the step made, so the two effects are
         // equal only if the bytes are compared and not the pointers.
         return Effects{effect::DeriveKey{1, home.folder(), secret_of("clave")}};
       }},
      {"an unlock while one derives", deriving, [](const Prepared&) { return Msg{msg::UnlockSubmit{}}; },
       none},
      {"the key, an export waiting",
       [&](Prepared& nb) {
         deriving(nb);
         // The message that had to wait for the key; once the key arrives it is posted again
         // rather than run inside the same step.
         nb.model.after_unlock = msg::Export{};
       },
       [](const Prepared&) {
         return Msg{msg::Unlocked{1, some_key()}};
       },
       [](const Prepared&, const Model&) { return Effects{effect::Post{msg::Export{}}}; }},
      {"a refused passphrase", deriving,
       [](const Prepared&) {
         // A null key stands for a refused passphrase.
         return Msg{msg::Unlocked{1, nullptr}};
       },
       none},
      {"a cancelled request's key",
       {},
       [](const Prepared&) {
         // No attempt is under way in this notebook, so the key is dropped even though its number
         // is 1.
         return Msg{msg::Unlocked{1, some_key()}};
       },
       none},
  });
}

// An export hands the worker the notes the search shows, as the model holds
// them once the editor's unsaved text reached its note, which saves first.
TEST(Effects, AnExportSealsTheNotebookAsTheEditorLeftIt) {
  DataHome home;
  Prepared nb;
  // With an identity in the model the export goes ahead instead of waiting for the unlock.
  nb.model.identity = some_key()->clone();
  nb.send(msg::SelectNote{nb.dos});
  // Set after the selection, which would otherwise overwrite it, and left uncommitted: the export
  // itself has to bring it to the note.
  nb.model.title_input.set_text("dos bis");
  nb.model.search_input.set_text(" bis ");
  auto [model, effects] = vormo_app::step(std::move(nb.model), msg::Export{}, nb.side.view);
  // In order: the save and the embedding from committing the editor, then the export.
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[0], effect::Effect{effect::Save{}});
  EXPECT_TRUE(std::holds_alternative<effect::Embed>(effects[1]));
  const auto* exporting = std::get_if<effect::Export>(&effects[2]);
  ASSERT_TRUE(exporting);
  EXPECT_FALSE(exporting->publish);
  const auto& job = exporting->job;
  // The search text is trimmed and travels with the job. It is not applied beforehand: the job's
  // order is still the whole notebook's, as checked below.
  EXPECT_EQ(job.filter, "bis");
  EXPECT_EQ(job.path, home.folder() / "compartido.vormo");
  ASSERT_TRUE(job.key);
  EXPECT_EQ(job.key->public_key(), model.identity->public_key());
  ASSERT_TRUE(job.notes && job.order);
  EXPECT_EQ(*job.order, model.order);
  const auto at =
      std::find_if(job.notes->begin(), job.notes->end(), [&](const auto& e) { return e.first == nb.dos; });
  ASSERT_NE(at, job.notes->end());
  // The job was made after the commit, so it holds the new title and not "dos".
  EXPECT_EQ(at->second->title, "dos bis");
  EXPECT_TRUE(model.exporting);
  EXPECT_EQ(model.status, "exportando…");

  // A second export while the first runs is refused and asks for nothing.
  auto [again, more] = vormo_app::step(std::move(model), msg::Export{}, nb.side.view);
  // The refusal comes from the exporting flag the first step set, which is why its model is passed
  // on.
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(again.status, "ya hay una exportación en curso");
}

// The effects run once the model is final: the checkpoint a capture sends and
// the file its save writes hold the note as the whole update left it.
TEST(Effects, RunInOrderOnTheFinalModel) {
  namespace proto = drumon_core::proto;
  // Answers any request with Hecho, so the checkpoint gets its reply.
  drumon_test::TestBus bus([](const compact::Bytes&) -> std::optional<compact::Bytes> {
    return drumon_test::frame_of(compact::encode_compact(proto::Respuesta{proto::respuesta::Hecho{}}));
  });
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};  // the bus keeps the environment
  const auto notes = scratch.path() / "notes.bin";
  Notebook nb;
  nb.saving_to(notes);
  nb.model.capture.set_text("una idea");
  nb.send(msg::CaptureSubmit{});
  // Stopped before its requests are read.
  bus.stop();
  const auto requests = bus.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Computed afresh from the final model. A checkpoint made from an earlier state of the note
  // would carry another hash and not be found in the request.
  const auto hash = vormo_app::estado::checkpoint_nota(nb.model, nb.model.order.back())->hash.to_hex();
  // The hash is searched for as hex text in the raw bytes, so the request need not be decoded.
  EXPECT_NE(std::search(requests[0].begin(), requests[0].end(), hash.begin(), hash.end()), requests[0].end());
  const auto read = vormo_app::estado::load_state(notes);
  ASSERT_TRUE(std::holds_alternative<vormo_app::estado::PersistedState>(read));
  // The whole store read back from the file equals the model's, so the save did not run before a
  // later change.
  EXPECT_EQ(std::get<vormo_app::estado::PersistedState>(read).store, nb.model.store);
  // The capture's embedding ran as well, and its result reached the sink.
  EXPECT_TRUE(nb.sink.first_of<msg::EmbeddingReady>());
}

}  // namespace
