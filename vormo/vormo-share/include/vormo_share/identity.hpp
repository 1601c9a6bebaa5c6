#pragma once
// The notebook's signing identity: unlocked from the encrypted keystore,
// migrated once from an older plain seed file, or made on first use.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/random.hpp"
#include "fesky_core/identity.hpp"

namespace vormo_share::identity {

struct IdentityError {
  // A keystore failure, carrying the keystore's display text.
  struct Keystore {
    std::string text;
    friend bool operator==(const Keystore&, const Keystore&) = default;
  };
  // The legacy seed file does not hold exactly 32 bytes.
  struct LegacySeed {
    friend bool operator==(const LegacySeed&, const LegacySeed&) = default;
  };

  std::variant<Keystore, LegacySeed> kind;
  friend bool operator==(const IdentityError&, const IdentityError&) = default;
};

// "keystore: {}" or "semilla legacy inválida (no son 32 bytes)".
std::string to_string(const IdentityError& error);

// Opens (creating) the keystore folder `keys_dir` and returns its first
// identity (the smallest id) unlocked with `passphrase`. With no identity
// there, a 32-byte seed in `legacy_seed` is moved into the keystore (the plain
// file is deleted only once the encrypted one is safely on disk); with no
// legacy file either, a new identity is made from `random`. A legacy file that
// exists but cannot be read, or a listed identity that does not load, is an
// error: an identity is never replaced behind the user's back. Blocks for one
// Argon2id derivation.
std::expected<fesky_core::identity::Keypair, IdentityError> unlock(
    const std::filesystem::path& keys_dir, const std::optional<std::filesystem::path>& legacy_seed,
    std::string_view passphrase, crypto::RandomSource& random = crypto::system_random());

}  // namespace vormo_share::identity
