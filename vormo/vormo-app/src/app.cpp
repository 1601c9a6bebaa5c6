#include "vormo_app/app.hpp"

#include <variant>

#include "env/env.hpp"
#include "handlers.hpp"
#include "unicode/unicode.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/publishing.hpp"
#include "vormo_app/unlock.hpp"

namespace vormo_app {

using modelo::Model;
using modelo::Msg;

Model start(const estado::Handle& handle, const StartSeams& seams) {
  auto embedder = seams.connect();
  Model model = estado::open_notebook(std::move(embedder), estado::data_file_path());
  model.identity = estado::identity_from_environment();
  model.theme = modelo::dark_theme();
  if (env::get("VORMO_BOOTSTRAP")) (void)sharing::ensure_p2p(model);
  estado::persist(model);
  handle.spawn_periodic(
      TICK_PERIOD, [] { return Msg{modelo::msg::Tick{}}; }, seams.tick);
  return model;
}

Model VormoApp::init(const estado::Handle& handle) {
  return start(handle, StartSeams{});
}

Model VormoApp::update(Model model, Msg msg, const estado::Handle& handle) {
  handlers::run(model, std::move(msg), handle);
  return model;
}

void handlers::run(Model& model, Msg message, const Handle& handle) {
  std::visit([&](auto& m) { on(model, std::move(m), handle); }, message);
}

std::pair<std::string, std::string> split_captura(std::string_view text) {
  const auto line_feed = text.find('\n');
  if (line_feed == std::string_view::npos) return {std::string(unicode::trim_white_space(text)), ""};
  return {std::string(unicode::trim_white_space(text.substr(0, line_feed))),
          std::string(unicode::trim_white_space(text.substr(line_feed + 1)))};
}

}  // namespace vormo_app
