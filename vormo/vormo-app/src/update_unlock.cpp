// The passphrase overlay. The passphrase's text goes to the keystore only:
// no status line or log ever shows it.

#include "handlers.hpp"
#include "vormo_app/unlock.hpp"
#include "vormo_share/bundle.hpp"

namespace vormo_app::handlers {
namespace {

void close_overlay(Model& model) {
  model.unlock_open = false;
  model.passphrase_input.clear();
  model.focus = modelo::FocusField::None;
}

}  // namespace

void on(Model& model, msg::UnlockSubmit, Effects& effects) {
  auto key = estado::unlock_identity(model.passphrase_input.text());
  if (!key) {
    model.status = "passphrase incorrecta o sin acceso al keystore";
    return;
  }
  model.status = "identidad desbloqueada · " + vormo_share::hex8(key->public_key());
  model.identity = std::move(key);
  close_overlay(model);
  if (model.after_unlock) {
    auto kept = std::move(*model.after_unlock);
    model.after_unlock.reset();
    effects.emplace_back(effect::Post{std::move(kept)});
  }
}

void on(Model& model, msg::UnlockCancel, Effects&) {
  close_overlay(model);
  model.after_unlock.reset();
  model.status = "desbloqueo cancelado";
}

}  // namespace vormo_app::handlers
