// Identity files as the keystore finds them on disk, put there by another
// program or a damaged disk: a file gives a seed only when it is the genuine
// sealed file of that seed and passphrase; any other fails on its length
// (counted whole), then its magic, then its version, then its seal; and a
// file that decodes encodes back to its own bytes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "crypto/random.hpp"
#include "fesky_core/identity.hpp"
#include "fesky_keystore/encrypted_seed.hpp"
#include "fesky_keystore/keystore.hpp"
#include "fuzzing/scratch.hpp"
#include "fuzzing/target.hpp"

namespace {

using fesky_keystore::EncryptedSeed;
using fesky_keystore::Error;
using fuzzing::check;
namespace fs = std::filesystem;

constexpr std::string_view PASSPHRASE = "frase";

struct Store {
  fesky_keystore::Keystore keystore = *fesky_keystore::Keystore::open(fuzzing::scratch_folder() / "keys");
  std::array<std::uint8_t, fesky_keystore::SEED_BYTES> seed = [] {
    std::array<std::uint8_t, fesky_keystore::SEED_BYTES> s{};
    s.fill(0x42);
    return s;
  }();
  fesky_keystore::IdentityId id = fesky_core::identity::Keypair::from_seed(seed).identity_id();
  // The file a save of `seed` under PASSPHRASE writes with this process's randomness.
  std::array<std::uint8_t, fesky_keystore::ENCRYPTED_SEED_BYTES> genuine = [this] {
    crypto::SeededRandom random(5);
    return fesky_keystore::encrypt_seed(seed, PASSPHRASE, random)->to_bytes();
  }();
};

Store& store() {
  static Store s;
  return s;
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0, "the identity file can be written");
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    check(n > 0, "the identity file can be written");
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The failure a file of these bytes must give, none for the sealed seed's own.
std::optional<Error> expected_failure(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != fesky_keystore::ENCRYPTED_SEED_BYTES) return Error{Error::BadLength{bytes.size()}};
  if (!std::equal(fesky_keystore::MAGIC.begin(), fesky_keystore::MAGIC.end(), bytes.begin()))
    return Error{Error::BadMagic{}};
  const std::uint32_t version = std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8 |
                                std::uint32_t{bytes[10]} << 16 | std::uint32_t{bytes[11]} << 24;
  if (version != fesky_keystore::SCHEMA_VERSION) return Error{Error::UnsupportedVersion{version}};
  if (!std::ranges::equal(bytes, store().genuine)) return Error{Error::Authentication{}};
  return std::nullopt;
}

}  // namespace

FUZZ_TARGET(keystore_file) {
  const auto bytes = fuzzing::as_bytes(data, size);
  const auto expected = expected_failure(bytes);

  const auto sealed = EncryptedSeed::from_bytes(bytes);
  const bool decodes = !expected || std::holds_alternative<Error::Authentication>(expected->kind);
  check(sealed.has_value() == decodes, "a file decodes exactly when its length, magic and version are right");
  if (sealed) check(std::ranges::equal(sealed->to_bytes(), bytes), "a decoded file encodes to its own bytes");
  if (!sealed) check(sealed.error() == *expected, "a file that does not decode says why, in order");

  write_file(store().keystore.file_for(store().id), bytes);
  const auto loaded = store().keystore.load(store().id, PASSPHRASE);
  if (expected) {
    check(!loaded.has_value() && loaded.error() == *expected,
          "a file that is not the sealed seed fails as it must");
  } else {
    check(loaded.has_value() && std::ranges::equal(loaded->bytes(), store().seed),
          "the sealed file gives its seed");
  }
  return 0;
}
