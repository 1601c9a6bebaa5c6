#pragma once
// A notebook in memory driven through the update step, its background
// messages collected by a sink. Nothing is saved unless a test calls saving_to.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "support.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/notes_file.hpp"

namespace vormo_test {

// A saver's seams with its writes at once, on the caller's thread.
inline vormo_app::estado::Saver::Seams at_once() {
  vormo_app::estado::Saver::Seams seams;
  seams.timing = vormo_app::estado::Timing::AtOnce;
  return seams;
}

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
  // Saves to `path` from now on, through the program's saver with its writes
  // at once, on the test's thread.
  void saving_to(std::filesystem::path path) {
    model.store_path = path;
    side.saver = vormo_app::start_saver(path, sink.handle(), at_once());
  }
  void send(vormo_app::modelo::Msg message) {
    model = vormo_app::VormoApp::update(std::move(model), std::move(message), sink.handle(), side);
  }
  // Sends back what the imports and exports started in the background post,
  // as the window would, until none runs (at most a minute).
  void settle() {
    namespace msg = vormo_app::modelo::msg;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes{1};
    while ((model.importing || model.exporting) && std::chrono::steady_clock::now() < end) {
      const auto arrived = sink.wait_for(answered + 1);
      for (; answered < arrived.size(); ++answered) {
        const auto& m = arrived[answered];
        if (std::holds_alternative<msg::ImportOpened>(m) || std::holds_alternative<msg::ImportProgress>(m) ||
            std::holds_alternative<msg::ImportFinished>(m) || std::holds_alternative<msg::Exported>(m)) {
          send(m);
        }
      }
    }
  }
  // `send`, then `settle`.
  void send_settled(vormo_app::modelo::Msg message) {
    send(std::move(message));
    settle();
  }

 private:
  std::size_t answered = 0;  // sink messages settle has looked at
};

// Saves the model's notebook to its store path (nothing without one) through
// the program's saver, its write at once; false when that write failed.
inline bool save_now(vormo_app::modelo::Model& model) {
  if (!model.store_path) return true;
  const auto saver = vormo_app::start_saver(*model.store_path, vormo_app::estado::Handle::loop_less(), at_once());
  vormo_app::estado::persist(model, saver.get());
  const auto last = saver->flush(std::chrono::seconds{5});
  return last && *last && !(*last)->error;
}

// A key press that types `text`.
inline quorbel_entrada::KeyEvent typed_key(std::string text) {
  quorbel_entrada::KeyEvent key;
  key.key = quorbel_entrada::Character{text};
  key.text = std::move(text);
  return key;
}

}  // namespace vormo_test
