/*
 * Asks for the passphrase and turns it into the identity's key pair. start_unlock only prepares
 * the model, while the other functions form a chain from the environment variable through the data
 * folder to the key files. Each failure along it becomes nullopt, so a caller cannot tell an
 * absent folder from a failed unlock.
 */
#include "vormo_app/unlock.hpp"

#include "env/env.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_share/identity.hpp"

namespace vormo_app::estado {

void start_unlock(modelo::Model& model, modelo::Msg after) {
  model.unlock_open = true;
  // The message is kept in the model so that the interrupted action can follow the unlock.
  model.after_unlock = std::move(after);
  model.focus = modelo::FocusField::Passphrase;
  // Clearing the field keeps an earlier passphrase from being reused.
  model.passphrase_input.clear();
  model.status = std::string(UNLOCK_PROMPT_STATUS);
}

std::optional<fesky_core::identity::Keypair> unlock_identity(std::string_view passphrase,
                                                             crypto::RandomSource& random) {
  const auto folder = vormo_dir();
  if (!folder) return std::nullopt;
  return unlock_identity_in(*folder, passphrase, random);
}

std::optional<fesky_core::identity::Keypair> unlock_identity_in(const std::filesystem::path& folder,
                                                                std::string_view passphrase,
                                                                crypto::RandomSource& random) {
  auto key = vormo_share::identity::unlock(folder / "keys", folder / "identidad.seed", passphrase, random);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<fesky_core::identity::Keypair> identity_from_environment(crypto::RandomSource& random) {
  const auto passphrase = env::get("VORMO_PASSPHRASE");
  if (!passphrase) return std::nullopt;
  return unlock_identity(*passphrase, random);
}

}  // namespace vormo_app::estado
