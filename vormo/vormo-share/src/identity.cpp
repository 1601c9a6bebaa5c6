/*
 * Yields the key pair a user signs with, creating and saving one when none exists yet. unlock
 * picks the source in a fixed order: the first identity in the keystore folder, else a legacy file
 * holding a bare seed, else a newly generated pair. The last two both pass through store, so a
 * pair reaches the caller only once it has been saved under the passphrase. Keystore failures are
 * turned into text inside IdentityError and end the attempt, except that an absent legacy file
 * leads on to generation.
 */
#include "vormo_share/identity.hpp"

#include <cerrno>
#include <system_error>

#include "fesky_keystore/file_start.hpp"
#include "fesky_keystore/keystore.hpp"
#include "overloaded/overloaded.hpp"

namespace vormo_share::identity {

using fesky_core::identity::Keypair;
using fesky_keystore::Keystore;

namespace {

constexpr std::size_t LEGACY_SEED_BYTES = 32;

std::unexpected<IdentityError> keystore_error(const fesky_keystore::Error& error) {
  return std::unexpected(IdentityError{IdentityError::Keystore{fesky_keystore::to_string(error)}});
}

// Only a file that is not there counts as absent; anything else that stops the
// read must not lead to a new identity taking its place.
bool is_absent(const fesky_keystore::Error& error) {
  const auto* io = std::get_if<fesky_keystore::Error::Io>(&error.kind);
  // A permission error is also an Io error but matches neither code, so unlock reports it instead
  // of generating a pair.
  return io != nullptr &&
         (io->code == std::errc::no_such_file_or_directory || io->code == std::errc::not_a_directory);
}

std::expected<Keypair, IdentityError> load_first(const Keystore& keystore,
                                                 const fesky_keystore::IdentityId& id,
                                                 std::string_view passphrase) {
  auto seed = keystore.load(id, passphrase);
  if (!seed) return keystore_error(seed.error());
  return Keypair::from_seed(seed->fixed<fesky_core::identity::SEED_BYTES>());
}

// Saves the key pair's seed under its id.
std::expected<Keypair, IdentityError> store(const Keystore& keystore, Keypair key,
                                            std::string_view passphrase, crypto::RandomSource& random) {
  // A pair that could not be saved is not handed out: the next run would be unable to load it.
  if (auto saved = keystore.save(key.identity_id(), key.seed(), passphrase, random); !saved) {
    return keystore_error(saved.error());
  }
  return key;
}

std::expected<Keypair, IdentityError> migrate(const Keystore& keystore,
                                              const fesky_keystore::FileStart& legacy,
                                              const std::filesystem::path& legacy_path,
                                              std::string_view passphrase, crypto::RandomSource& random) {
  // A length of 31, for instance, ends here as LegacySeed, before anything is saved or deleted.
  if (legacy.length != LEGACY_SEED_BYTES) return std::unexpected(IdentityError{IdentityError::LegacySeed{}});
  auto key = store(keystore, Keypair::from_seed(legacy.bytes.fixed<LEGACY_SEED_BYTES>()), passphrase, random);
  if (!key) return key;  // the legacy file stays: it is still the only copy
  // The encrypted copy is on disk and its folder synced; a failed delete only leaves a duplicate.
  std::error_code ignored;
  std::filesystem::remove(legacy_path, ignored);
  return key;
}

}  // namespace

std::string to_string(const IdentityError& error) {
  // The handlers must share one return type, hence the explicit std::string for the literal. An
  // alternative added to kind without a handler does not compile.
  return std::visit(overloaded::Overloaded{
                        [](const IdentityError::Keystore& e) { return "keystore: " + e.text; },
                        [](const IdentityError::LegacySeed&) -> std::string {
                          return "semilla legacy inválida (no son 32 bytes)";
                        },
                    },
                    error.kind);
}

std::expected<Keypair, IdentityError> unlock(const std::filesystem::path& keys_dir,
                                             const std::optional<std::filesystem::path>& legacy_seed,
                                             std::string_view passphrase, crypto::RandomSource& random) {
  auto keystore = Keystore::open(keys_dir);
  if (!keystore) return keystore_error(keystore.error());
  auto ids = keystore->list();
  if (!ids) return keystore_error(ids.error());
  // A stored identity wins over the legacy file, so one left behind by a failed delete is not
  // migrated again. If the first identity fails to load, the error is returned; no other is tried
  // and none is generated.
  if (!ids->empty()) return load_first(*keystore, ids->front(), passphrase);

  if (legacy_seed) {
    auto legacy = fesky_keystore::read_file_start(*legacy_seed, LEGACY_SEED_BYTES);
    if (legacy) return migrate(*keystore, *legacy, *legacy_seed, passphrase, random);
    if (!is_absent(legacy.error())) return keystore_error(legacy.error());
  }
  return store(*keystore, Keypair::generate(random), passphrase, random);
}

}  // namespace vormo_share::identity
