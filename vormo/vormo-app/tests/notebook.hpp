#pragma once
// A notebook in memory driven through the update step, its background
// messages collected by a sink. Nothing is saved unless a test sets store_path.

#include <cstdint>
#include <string>
#include <utility>

#include "support.hpp"
#include "vormo_app/app.hpp"

namespace vormo_test {

struct Notebook {
  Sink sink;
  vormo_app::modelo::Model model = vormo_app::modelo::Model::blank(vormo_app::modelo::Embedder::local());
  // What the runtime would keep beside the model: the views' tables among it.
  vormo_app::Side side;

  // A new note, appended to the capture order.
  std::uint64_t note(std::string title, std::string body = "", std::uint64_t created = 1) {
    const auto id = *model.store.create(std::move(title), std::move(body), {}, created);
    model.order.push_back(id);
    return id;
  }
  std::uint64_t cord(std::string nombre, std::uint64_t created = 1) {
    return *model.store.crear_cuerda(std::move(nombre), created);
  }
  void send(vormo_app::modelo::Msg message) {
    model = vormo_app::VormoApp::update(std::move(model), std::move(message), sink.handle(), side);
  }
};

// A key press that types `text`.
inline quorbel_entrada::KeyEvent typed_key(std::string text) {
  quorbel_entrada::KeyEvent key;
  key.key = quorbel_entrada::Character{text};
  key.text = std::move(text);
  return key;
}

}  // namespace vormo_test
