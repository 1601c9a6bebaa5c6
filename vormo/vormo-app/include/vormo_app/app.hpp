#pragma once
// The notebook application as the UI runtime drives it: its start and its
// update step, the one place where the model changes. Every message is handled
// on the UI thread; background work comes back as further messages.

#include <chrono>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quorbel_compositor/view.hpp"
#include "quorbel_despacho/hilo.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/effects.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/saver.hpp"
#include "vormo_app/side.hpp"

namespace vormo_app {

// The title of the message window of a start that refuses its data folder.
inline constexpr const char* START_REFUSED_TITLE = "vormo no se abrió";

// The period of the tick that keeps the screen's times fresh.
inline constexpr std::chrono::seconds TICK_PERIOD{60};

// What the start reaches outside the process; tests replace the parts they control.
struct StartSeams {
  std::function<modelo::Embedder()> connect = modelo::Embedder::take_connection;
  // How the tick thread sleeps.
  quorbel_despacho::Tiempo tick;
  // How the saver writes and keeps time.
  estado::Saver::Seams saver;
};

struct VormoApp {
  using Model = modelo::Model;
  using Msg = modelo::Msg;
  using Side = vormo_app::Side;

  // Connects the embedder, opens the notebook in the data folder (the
  // first-run notebook when there is none), unlocks the identity with
  // VORMO_PASSPHRASE, starts the peer-to-peer node when VORMO_BOOTSTRAP is
  // set, starts the saver and saves, and starts the tick. SIGTERM and SIGINT
  // then end the program as closing the window does.
  static Model init(const estado::Handle& handle, Side& side);
  static Model update(Model model, Msg msg, const estado::Handle& handle, Side& side);
  // The message a key event stands for, by what is open and focused; none
  // when an open menu swallows it.
  static std::optional<Msg> on_key(const Model& model, const quorbel_entrada::KeyEvent& key);
  // The window's screen, and the menus floating over it.
  using View = quorbel_compositor::View<Msg>;
  static View view(const Model& model, Side& side);
  static std::optional<View> view_overlay(const Model& model, Side& side);
};

// `VormoApp::init` over the given seams.
modelo::Model start(const estado::Handle& handle, Side& side, const StartSeams& seams);

// The saver of `path` (its writes as `seams` time them); the UI hears through
// `handle` of a failed save, and of the first one that works after it, as msg::Saved.
std::shared_ptr<estado::Saver> start_saver(const std::filesystem::path& path, const estado::Handle& handle,
                                           estado::Saver::Seams seams);

// One message's change of the model, without its effects: the next model and
// what it asks of the world, in order. `VormoApp::update` is this step, then
// run_effects.
std::pair<modelo::Model, effect::Effects> step(modelo::Model model, modelo::Msg msg, panels::ViewTables& view);
// An effect's answer taken in, as a message's step: run_effects takes it so,
// inside the update of the effect it answers.
std::pair<modelo::Model, effect::Effects> step(modelo::Model model, effect::Answer answer, panels::ViewTables& view);

// Runs an update's effects in their order on the final `model`: saves go to
// the side's saver, embeddings to its worker, background work starts on
// threads of its own and answers through `handle`. An effect answered at once
// has its answer stepped into `model` there, and the effects that asks for
// run next, before the rest.
void run_effects(modelo::Model& model, effect::Effects effects, Side& side, const estado::Handle& handle);

// A captured text as (title, body): the first line and the rest, each trimmed;
// a text of one line is all title.
std::pair<std::string, std::string> split_captura(std::string_view text);

}  // namespace vormo_app
