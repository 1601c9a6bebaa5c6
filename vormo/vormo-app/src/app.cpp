/*
 * Drives the application from start-up through each message. `start` opens the notebook, attaches
 * a saver when there is a path to save to, and waits for the first save before it settles the
 * lists. After that `update` hands a message to `step`, which runs the matching handler on the
 * model, settles the result and returns it with the effects the handler asked for. Those effects
 * run last, on the settled model, and an effect answered at once comes back through the second
 * `step`.
 */
#include "vormo_app/app.hpp"

#include <variant>

#include "env/env.hpp"
#include "handlers.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/saver.hpp"
#include "vormo_app/termination.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app {

using modelo::Model;
using modelo::Msg;

// The wrapper calls the caller's own callback first, then reports to the model on an error or on
// the first success after one. Outcomes ok, error, error, ok, ok send messages for the second,
// third and fourth: the fourth carries no error, which tells the model that saving works again.
std::shared_ptr<estado::Saver> start_saver(const std::filesystem::path& path, const estado::Handle& handle,
                                           estado::Saver::Seams seams) {
  seams.saved = [handle, failing = false, told = std::move(seams.saved)](const estado::SaveOutcome& outcome) mutable {
    if (told) told(outcome);
    if (!outcome.error && !failing) return;
    failing = outcome.error.has_value();
    handle.dispatch(modelo::msg::Saved{outcome.error});
  };
  return std::make_shared<estado::Saver>(path, std::move(seams));
}

Model start(const estado::Handle& handle, Side& side, const StartSeams& seams) {
  auto embedder = seams.connect();
  auto store_path = estado::data_file_path();
  Model model = estado::open_notebook(std::move(embedder), std::move(store_path));
  model.identity = estado::identity_from_environment();
  model.theme = modelo::dark_theme();
  if (env::get("VORMO_BOOTSTRAP")) run_effects(model, {effect::StartNode{}}, side, handle);
  if (model.store_path) side.saver = start_saver(*model.store_path, handle, seams.saver);
  // The start's own save is waited for: the window shows a notebook on disk.
  estado::persist(model, side.saver.get());
  if (side.saver) {
    auto saved = side.saver->flush(estado::EXIT_WAIT);
    // Two failures are told apart here: flush's own, and one inside the outcome of a finished
    // save. Both set the status, but the second is also kept in `save_error`. An empty outcome
    // changes nothing.
    if (!saved) {
      model.status = estado::save_failed_status(saved.error());
    } else if (*saved && (*saved)->error) {
      model.status = estado::save_failed_status(*(*saved)->error);
      model.save_error = (*saved)->error;
    }
  }
  handle.spawn_periodic(
      TICK_PERIOD, [] { return Msg{modelo::msg::Tick{}}; }, seams.tick);
  handlers::settle(model, side.view, std::nullopt);
  return model;
}

Model VormoApp::init(const estado::Handle& handle, Side& side) {
  Model model = start(handle, side, StartSeams{});
  // Must follow `start`, which fills `side.saver`; it stays null for a model without a store path.
  exit_on_termination(handle, side.saver);
  return model;
}

Model VormoApp::update(Model model, Msg msg, const estado::Handle& handle, Side& side) {
  auto [next, effects] = step(std::move(model), std::move(msg), side.view);
  run_effects(next, std::move(effects), side, handle);
  // `next` names part of a pair, so a plain return would copy the whole model.
  return std::move(next);
}

std::pair<Model, effect::Effects> step(Model model, Msg msg, panels::ViewTables& view) {
  std::optional<modelo::msg::ScrolledList> scrolled;
  // Read before the message is moved into its handler; `settle` needs to know which list was
  // scrolled, if any.
  if (const auto* scroll = std::get_if<modelo::msg::ListScroll>(&msg)) scrolled = scroll->list;
  effect::Effects effects;
  handlers::run(model, std::move(msg), effects);
  handlers::settle(model, view, scrolled);
  return {std::move(model), std::move(effects)};
}

std::pair<Model, effect::Effects> step(Model model, effect::Answer answer, panels::ViewTables& view) {
  effect::Effects effects;
  handlers::run(model, std::move(answer), effects);
  handlers::settle(model, view, std::nullopt);
  return {std::move(model), std::move(effects)};
}

void handlers::settle(Model& model, panels::ViewTables& tables, std::optional<modelo::msg::ScrolledList> scrolled) {
  keep_lists_in_range(model, tables, scrolled);
  // The body shows its caret only while it takes the keys: one caret on screen.
  model.body_editor.caret_shown = model.focus == modelo::FocusField::Body;
  // A field that takes the focus takes it from the button Tab had left it on.
  if (model.focus != modelo::FocusField::None) model.focused_button.reset();
}

void handlers::run(Model& model, Msg message, Effects& effects) {
  std::visit([&](auto& m) { on(model, std::move(m), effects); }, message);
}

void handlers::run(Model& model, effect::Answer answer, Effects& effects) {
  std::visit([&](auto& m) { on(model, std::move(m), effects); }, answer);
}

// Splits at the first line feed and trims each half, so " Pan \n harina\nagua " gives "Pan" and
// "harina\nagua". Text that starts with a line feed gives an empty first part.
std::pair<std::string, std::string> split_captura(std::string_view text) {
  const auto line_feed = text.find('\n');
  if (line_feed == std::string_view::npos) return {std::string(unicode::trim_white_space(text)), ""};
  return {std::string(unicode::trim_white_space(text.substr(0, line_feed))),
          std::string(unicode::trim_white_space(text.substr(line_feed + 1)))};
}

}  // namespace vormo_app
