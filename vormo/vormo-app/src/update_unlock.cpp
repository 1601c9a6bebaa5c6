// The passphrase overlay. The passphrase's text goes to the keystore only:
// no status line or log ever shows it. Its key derivation runs on a thread of
// its own, one at a time; the window shows that it runs.

#include <span>

#include "crypto/secret_bytes.hpp"
#include "handlers.hpp"
#include "vormo_app/data_folder.hpp"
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

// A request while a derivation runs is ignored: the running one answers.
void on(Model& model, msg::UnlockSubmit, Effects& effects) {
  if (model.unlocking) return;
  const auto folder = estado::vormo_dir();
  if (!folder) {
    model.status = std::string(estado::UNLOCK_REFUSED_STATUS);
    return;
  }
  const auto text = model.passphrase_input.text();
  auto passphrase = std::make_shared<const crypto::SecretBytes>(
      crypto::SecretBytes::copy_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  const auto attempt = ++model.unlock_attempts;
  model.unlocking = attempt;
  model.status = std::string(estado::UNLOCKING_STATUS);
  effects.emplace_back(effect::DeriveKey{attempt, *folder, std::move(passphrase)});
}

// The outcome of a cancelled request, or of one before it, changes nothing.
void on(Model& model, msg::Unlocked m, Effects& effects) {
  if (model.unlocking != m.attempt) return;
  model.unlocking.reset();
  if (!m.key) {
    model.status = std::string(estado::UNLOCK_REFUSED_STATUS);
    return;
  }
  model.identity = m.key->clone();
  model.status = "identidad desbloqueada · " + vormo_share::hex8(model.identity->public_key());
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
  model.unlocking.reset();
  model.status = "desbloqueo cancelado";
}

}  // namespace vormo_app::handlers
