#pragma once
// A folder of identities, one encrypted seed per file named by the identity id:
// 64 lowercase hex digits and ".key". Nothing is kept in memory but the folder;
// a file changes only by a complete save (temporary file, sync, rename, folder
// sync), so a crash leaves the old or the new file whole.
//
// The folder is private to its owner (0700) and its files 0600. Every load and
// save runs one Argon2id derivation, which takes a noticeable fraction of a second.

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "fesky_core/identity.hpp"
#include "fesky_keystore/encrypted_seed.hpp"
#include "fesky_keystore/error.hpp"

namespace fesky_keystore {

using fesky_core::identity::IdentityId;

class Keystore {
 public:
  // Creates the folder and its missing parents; Io when that fails.
  static std::expected<Keystore, Error> open(std::filesystem::path dir);
  // "fesky/keys" in the XDG data folder ($XDG_DATA_HOME, else $HOME/.local/share).
  static std::expected<Keystore, Error> open_default();

  const std::filesystem::path& dir() const { return dir_; }

  // The folder joined with the id's file name; checks nothing.
  std::filesystem::path file_for(const IdentityId& id) const;

  // The ids of the identity files, ascending, each once; names in either case
  // are taken, everything else (temporary files among it) is skipped. A missing
  // folder gives none.
  std::expected<std::vector<IdentityId>, Error> list() const;

  // The 32-byte seed of `id`: NotFound, Io, BadLength, BadMagic,
  // UnsupportedVersion or Authentication.
  std::expected<crypto::SecretBytes, Error> load(const IdentityId& id, std::string_view passphrase) const;

  // Seals `seed` under `passphrase` with fresh salt and nonce and replaces the
  // file of `id` (not checked against the seed). A failure leaves the old file
  // as it was, and possibly the temporary file.
  std::expected<void, Error> save(const IdentityId& id, std::span<const std::uint8_t, SEED_BYTES> seed,
                                  std::string_view passphrase,
                                  crypto::RandomSource& random = crypto::system_random()) const;

  bool exists(const IdentityId& id) const;

  // Deletes the identity's file; none is no error.
  std::expected<void, Error> remove(const IdentityId& id) const;

 private:
  explicit Keystore(std::filesystem::path dir) : dir_(std::move(dir)) {}

  std::filesystem::path dir_;
};

}  // namespace fesky_keystore
