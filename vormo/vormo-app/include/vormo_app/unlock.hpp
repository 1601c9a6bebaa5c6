#pragma once
// Unlocking the signing identity kept encrypted in the data folder ("keys",
// with the older plain seed "identidad.seed" migrated once).

#include <filesystem>
#include <optional>
#include <string_view>

#include "crypto/random.hpp"
#include "fesky_core/identity.hpp"
#include "vormo_app/model.hpp"

namespace vormo_app::estado {

inline constexpr std::string_view UNLOCK_PROMPT_STATUS =
    "ingresa tu passphrase para desbloquear la identidad";

// Opens the passphrase overlay, focused and empty, keeping `after` (and
// dropping an earlier kept message) to run once the identity is unlocked.
void start_unlock(modelo::Model& model, modelo::Msg after);

inline constexpr std::string_view UNLOCKING_STATUS = "desbloqueando la identidad…";
inline constexpr std::string_view UNLOCK_REFUSED_STATUS = "passphrase incorrecta o sin acceso al keystore";

// The identity unlocked with `passphrase` (passed on as it is, even empty);
// none without a data folder or when the keystore refuses. Blocks for one
// Argon2id derivation.
std::optional<fesky_core::identity::Keypair> unlock_identity(
    std::string_view passphrase, crypto::RandomSource& random = crypto::system_random());
// The same with the keystore of the data folder `folder`; safe on any thread.
std::optional<fesky_core::identity::Keypair> unlock_identity_in(
    const std::filesystem::path& folder, std::string_view passphrase,
    crypto::RandomSource& random = crypto::system_random());

// The start's identity: unlocked with VORMO_PASSPHRASE when it is set (even
// empty), none otherwise.
std::optional<fesky_core::identity::Keypair> identity_from_environment(
    crypto::RandomSource& random = crypto::system_random());

}  // namespace vormo_app::estado
