// The older plain seed file as the notebook finds it on first unlock, whatever
// it holds: exactly 32 bytes become the identity of that seed, sealed in the
// keystore under its id, and the plain file goes; anything else fails as an
// invalid legacy seed, leaves the file as it was and makes no identity.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/random.hpp"
#include "fesky_core/identity.hpp"
#include "fuzzing/scratch.hpp"
#include "fuzzing/target.hpp"
#include "vormo_share/identity.hpp"

namespace {

using fuzzing::check;
using vormo_share::identity::IdentityError;
namespace fs = std::filesystem;

constexpr std::size_t SEED_BYTES = 32;

struct Folder {
  fs::path keys = fuzzing::scratch_folder() / "keys";
  fs::path legacy = fuzzing::scratch_folder() / "identidad.seed";
};

Folder& folder() {
  static Folder f;
  return f;
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

}  // namespace

FUZZ_TARGET(legacy_seed) {
  const auto bytes = fuzzing::as_bytes(data, size);
  const Folder& f = folder();
  std::error_code ignored;
  fs::remove_all(f.keys, ignored);
  {
    std::ofstream out(f.legacy, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  crypto::SeededRandom random(3);
  const auto unlocked = vormo_share::identity::unlock(f.keys, f.legacy, "frase", random);
  if (size != SEED_BYTES) {
    check(!unlocked.has_value() && unlocked.error() == IdentityError{IdentityError::LegacySeed{}},
          "a legacy file of another length is an invalid legacy seed");
    check(std::ranges::equal(read_all(f.legacy), bytes), "a refused legacy file is left as it was");
    check(names_in(f.keys).empty(), "a refused legacy file makes no identity");
    return 0;
  }
  const auto from_file = fesky_core::identity::Keypair::from_seed(bytes.first<SEED_BYTES>());
  check(unlocked.has_value() && unlocked->public_key() == from_file.public_key(),
        "a 32-byte legacy file is the identity of that seed");
  check(!fs::exists(f.legacy), "a migrated legacy file goes");
  check(names_in(f.keys) == std::vector<std::string>{from_file.identity_id().to_hex() + ".key"},
        "the migrated seed is sealed under its id");
  return 0;
}
