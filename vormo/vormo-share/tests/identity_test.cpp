/*
 * Exercises unlock, which turns a keystore folder, an optional legacy seed path and a passphrase
 * into one Keypair. The tests arrange files in a scratch folder, call unlock, then compare both
 * the returned key or error text and what is left on disk. Together they pin an order of
 * preference: an identity already in the keystore, then the legacy seed, then a newly generated
 * key. On the failure paths the checks turn to the disk: no extra identity appears and an existing
 * key or seed stays where it was.
 */
#include "vormo_share/identity.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "crypto/random.hpp"
#include "fesky_keystore/keystore.hpp"
#include "outside_tool/outside_tool.hpp"
#include "outside_tool/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using fesky_core::identity::Keypair;
using vormo_share::identity::IdentityError;
using vormo_share::identity::unlock;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, hence the sort. A missing folder throws here, so a check that
// the list is empty also requires that unlock created the folder.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Values count up from first and wrap at 256: 32 bytes from 0x40 run to 0x5f, and in longer runs
// index 192 is back at 0.
Bytes seed_bytes(std::size_t size, std::uint8_t first = 0x40) {
  Bytes seed(size);
  for (std::size_t i = 0; i < size; ++i) seed[i] = static_cast<std::uint8_t>(first + i);
  return seed;
}

// Members initialise in declaration order, so scratch must stay first. The two paths are only
// computed here; nothing exists at either until a test or unlock creates it.
struct DataFolder {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  fs::path keys = scratch.path() / "keys";
  fs::path legacy = scratch.path() / "identidad.seed";
};

// Success maps to a fixed text, so a test expecting an error fails with a readable mismatch
// instead of reading a missing error.
std::string error_text(const std::expected<Keypair, IdentityError>& result) {
  return result ? std::string("(unlocked)") : vormo_share::identity::to_string(result.error());
}

TEST(Unlock, FirstUseMakesOneIdentityThatLaterUnlocksReturn) {
  DataFolder d;
  crypto::SeededRandom random(1);
  const auto made = unlock(d.keys, d.legacy, "frase", random);
  ASSERT_TRUE(made.has_value()) << error_text(made);
  const auto file = d.keys / (made->identity_id().to_hex() + ".key");
  EXPECT_EQ(names_in(d.keys), std::vector<std::string>{file.filename().string()});
  EXPECT_EQ(fs::file_size(file), 88u);

  // No random source is passed from here on; an equal public key shows that the identity came from
  // disk.
  const auto again = unlock(d.keys, d.legacy, "frase");
  ASSERT_TRUE(again.has_value()) << error_text(again);
  EXPECT_EQ(again->public_key(), made->public_key());
  const auto without_legacy = unlock(d.keys, std::nullopt, "frase");
  ASSERT_TRUE(without_legacy.has_value()) << error_text(without_legacy);
  EXPECT_EQ(without_legacy->public_key(), made->public_key());

  // A wrong passphrase must neither rewrite the key file nor add a second identity beside it.
  const Bytes before = read_all(file);
  const auto wrong = unlock(d.keys, d.legacy, "otra frase");
  EXPECT_EQ(error_text(wrong),
            "keystore: autenticación fallida — passphrase incorrecta o archivo manipulado");
  EXPECT_EQ(read_all(file), before);
  EXPECT_EQ(names_in(d.keys).size(), 1u);
}

// Neither deep nor er exists beforehand, so unlock has to create the parents too. The empty
// passphrase is accepted.
TEST(Unlock, NoLegacyPathMakesANewIdentity) {
  DataFolder d;
  const auto made = unlock(d.keys / "deep" / "er", std::nullopt, "");
  ASSERT_TRUE(made.has_value()) << error_text(made);
  EXPECT_EQ(names_in(d.keys / "deep" / "er").size(), 1u);
}

TEST(Unlock, ALegacySeedIsMovedIntoTheKeystore) {
  DataFolder d;
  const Bytes seed = seed_bytes(32);
  d.scratch.write("identidad.seed", seed);
  const auto migrated = unlock(d.keys, d.legacy, "frase");
  ASSERT_TRUE(migrated.has_value()) << error_text(migrated);
  // The expected key is derived directly from the seed, independently of the keystore.
  EXPECT_EQ(migrated->public_key(), Keypair::from_seed(std::span<const std::uint8_t, 32>(seed)).public_key());
  EXPECT_FALSE(fs::exists(d.legacy));
  EXPECT_EQ(names_in(d.keys), std::vector<std::string>{migrated->identity_id().to_hex() + ".key"});

  // The seed file is gone by now, so this result can only match if the migrated key was saved.
  const auto again = unlock(d.keys, d.legacy, "frase");
  ASSERT_TRUE(again.has_value()) << error_text(again);
  EXPECT_EQ(again->public_key(), migrated->public_key());
}

TEST(Unlock, ALegacyFileThatIsNotASeedCreatesNothing) {
  // 31 and 33 sit on either side of the one valid length, 32; each size gets a fresh folder so no
  // earlier result can leak in.
  for (std::size_t size : {0u, 31u, 33u, 4096u}) {
    DataFolder d;
    d.scratch.write("identidad.seed", seed_bytes(size));
    EXPECT_EQ(error_text(unlock(d.keys, d.legacy, "frase")), "semilla legacy inválida (no son 32 bytes)")
        << size;
    EXPECT_TRUE(names_in(d.keys).empty()) << size;
    EXPECT_EQ(read_all(d.legacy), seed_bytes(size)) << size;
  }
}

// A legacy seed that exists but cannot be read may be the user's only identity:
// making a new one in its place would lose it for good.
TEST(Unlock, AnUnreadableLegacyFileFailsAndCreatesNothing) {
  DataFolder d;
  // A folder at this path exists but fails on reading, whichever user runs the test.
  fs::create_directory(d.legacy);
  const auto result = unlock(d.keys, d.legacy, "frase");
  EXPECT_EQ(error_text(result), "keystore: I/O: " + d.legacy.string() + ": Is a directory");
  EXPECT_TRUE(names_in(d.keys).empty());
}

// Root reads every file: the folder and the unlock are an ordinary user's.
TEST(Unlock, ALegacyFileWithoutReadPermissionFailsAndCreatesNothing) {
  outside_tool::ScratchDir scratch{fs::temp_directory_path()};
  ASSERT_TRUE(outside_tool::hand_to_unprivileged(scratch.path()));
  const auto keys = scratch.path() / "keys";
  const auto legacy = scratch.path() / "identidad.seed";
  const auto held = outside_tool::as_unprivileged([&] {
    scratch.write("identidad.seed", seed_bytes(32));
    // Permissions go after the write, which needs them. The file can still be seen by fs::exists,
    // since that depends on the folder's permissions and not the file's.
    fs::permissions(legacy, fs::perms::none);
    const auto result = unlock(keys, legacy, "frase");
    EXPECT_EQ(error_text(result), "keystore: I/O: " + legacy.string() + ": Permission denied");
    EXPECT_TRUE(names_in(keys).empty());
    EXPECT_TRUE(fs::exists(legacy));
    // Failed expectations inside the callback are folded into its return value, which the test
    // checks through held.
    return !::testing::Test::HasFailure();
  });
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_TRUE(*held);
}

TEST(Unlock, AFailedMigrationKeepsTheLegacyFile) {
  DataFolder d;
  const Bytes seed = seed_bytes(32);
  d.scratch.write("identidad.seed", seed);
  // The id follows from the seed, so the file name the migration will use is known in advance. The
  // inner x keeps the blocking folder non-empty, so a plain remove or rename cannot clear it away.
  const auto id = Keypair::from_seed(std::span<const std::uint8_t, 32>(seed)).identity_id();
  // A folder where the save's temporary file must go makes the save fail.
  fs::create_directories(d.keys / (id.to_hex() + ".key.tmp") / "x");
  const auto result = unlock(d.keys, d.legacy, "frase");
  EXPECT_TRUE(error_text(result).starts_with("keystore: I/O: ")) << error_text(result);
  // Until the key is saved, the seed file is the only copy of the identity.
  EXPECT_EQ(read_all(d.legacy), seed);
}

TEST(Unlock, TheSmallestIdWinsAndOthersAreNeverRead) {
  DataFolder d;
  std::vector<Keypair> keys;
  for (std::uint64_t n : {5, 6}) {
    crypto::SeededRandom random(n);
    keys.push_back(Keypair::generate(random));
  }
  // Which generator seed gives the smaller id is not known beforehand; after sorting, keys[0] is
  // the expected winner.
  std::sort(keys.begin(), keys.end(),
            [](const Keypair& a, const Keypair& b) { return a.identity_id() < b.identity_id(); });
  const auto keystore = *fesky_keystore::Keystore::open(d.keys);
  // The larger one under another passphrase: reading it would fail the unlock.
  ASSERT_TRUE(keystore.save(keys[1].identity_id(), keys[1].seed(), "otra").has_value());
  // Saved second, so picking the first file written would choose the wrong identity.
  ASSERT_TRUE(keystore.save(keys[0].identity_id(), keys[0].seed(), "frase").has_value());
  const auto result = unlock(d.keys, d.legacy, "frase");
  ASSERT_TRUE(result.has_value()) << error_text(result);
  EXPECT_EQ(result->public_key(), keys[0].public_key());
}

// A listed identity that does not load is reported; neither the legacy seed
// nor a new identity takes its place.
TEST(Unlock, ADamagedIdentityIsReportedNotReplaced) {
  DataFolder d;
  crypto::SeededRandom random(7);
  const auto id = Keypair::generate(random).identity_id();
  fs::create_directories(d.keys);
  // One byte short of 88, under a well-formed name: it is listed as an identity but fails on its
  // length.
  d.scratch.write("keys/" + id.to_hex() + ".key", Bytes(87, 0));
  // A valid seed is present as a tempting fallback, and must still be there untouched afterwards.
  d.scratch.write("identidad.seed", seed_bytes(32));
  EXPECT_EQ(error_text(unlock(d.keys, d.legacy, "frase")),
            "keystore: largo de blob inválido: 87 bytes (se esperaba exactamente 88)");
  EXPECT_EQ(names_in(d.keys), std::vector<std::string>{id.to_hex() + ".key"});
  EXPECT_EQ(read_all(d.legacy), seed_bytes(32));
}

TEST(Unlock, AKeystoreFolderThatCannotBeMadeIsReported) {
  DataFolder d;
  // A regular file as the parent makes creating the folder fail, even for root.
  const auto file = d.scratch.write("datos", Bytes{1});
  EXPECT_TRUE(error_text(unlock(file / "keys", std::nullopt, "frase")).starts_with("keystore: I/O: "));
}

}  // namespace
