/*
 * Makes an empty model around an embedder, with both menu animations already finished.
 */
#include "vormo_app/model.hpp"

namespace vormo_app::modelo {

quorbel_motion::Tween<float> finished_tween() {
  quorbel_motion::Tween<float> tween;
  // With a start one second back and a 1 ms duration, the end already lies in the past.
  tween.start = std::chrono::steady_clock::now() - std::chrono::seconds{1};
  tween.duration = std::chrono::milliseconds{1};
  tween.easing = quorbel_theme::motion::linear;
  tween.value = 1.0f;
  return tween;
}

Model Model::blank(Embedder embedder) {
  Model model;
  model.embedder = std::move(embedder);
  model.menubar_anim = finished_tween();
  model.edit_menu_anim = finished_tween();
  return model;
}

}  // namespace vormo_app::modelo
