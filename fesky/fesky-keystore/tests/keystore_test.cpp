/*
 * Tests the keystore through real files in scratch folders: the byte layout, the order in which
 * damage is reported, authentication, listing, removal, folder modes and the default location. The
 * layout is confirmed by outside programs, so a mistake made alike in sealing and opening would
 * still show. Many cases plant a file by hand and expect an exact error text, which ties these
 * tests to the wording in to_string. Tests that save run a real Argon2id derivation, and so does a
 * load that gets as far as the seal.
 */
#include "fesky_keystore/keystore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "env/env.hpp"
#include "fesky_core/identity.hpp"
#include "outside_tool/outside_tool.hpp"
#include "outside_tool/unprivileged.hpp"

namespace {

namespace fs = std::filesystem;
using fesky_core::identity::Keypair;
using fesky_keystore::EncryptedSeed;
using fesky_keystore::Error;
using fesky_keystore::IdentityId;
using fesky_keystore::Keystore;
using Bytes = std::vector<std::uint8_t>;

// Hands out the given bytes in order, so a test knows every salt and nonce.
class ScriptedRandom final : public crypto::RandomSource {
 public:
  explicit ScriptedRandom(Bytes script) : script_(std::move(script)) {}
  void fill(std::span<std::uint8_t> out) override {
    // On failure ASSERT_LE returns from fill, so the copy below cannot read past the script; `out`
    // then stays as it was.
    ASSERT_LE(at_ + out.size(), script_.size()) << "script ran out";
    std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(at_), out.size(), out.begin());
    // The position carries over between calls: a 16-byte salt takes bytes 0 to 15 and the 12-byte
    // nonce after it takes 16 to 27.
    at_ += out.size();
  }

 private:
  Bytes script_;
  std::size_t at_ = 0;
};

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A file that cannot be opened gives an empty result, not an error, so callers compare the size or
// contents.
Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The mask drops the file-type bits and keeps the permission and set-id bits, so a plain private
// file gives exactly 0600.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The number seeds the generator, so tests needing two identities pass two different numbers.
Keypair key(std::uint64_t n) {
  crypto::SeededRandom random(n);
  return Keypair::generate(random);
}

// Member order matters: `keystore` is initialized from `scratch`, so the scratch folder must be
// declared first. It is also destroyed last.
struct Folder {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  Keystore keystore = *Keystore::open(scratch.path() / "keys");
};

std::string text_of(const Error& error) {
  return fesky_keystore::to_string(error);
}

// The whole file, decrypted by other programs: the salt goes to Debian's argon2
// (hence printable), the key and nonce to python3-cryptography, and the seed's
// public key must hash (b3sum) to the file name.
TEST(Keystore, SavedFileOpensWithOutsideTools) {
  Folder f;
  const Keypair identity = key(11);
  // Exactly 16 characters, the salt size; a different length would shift the nonce within the
  // script.
  const std::string salt = "sal-imprimible16";
  const Bytes nonce = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab};
  // Salt first, then nonce, the order in which encrypt_seed draws them. The script holds 28 bytes,
  // so any further draw would fail the test.
  Bytes script = bytes_of(salt);
  script.insert(script.end(), nonce.begin(), nonce.end());
  ScriptedRandom random(script);
  ASSERT_TRUE(
      f.keystore.save(identity.identity_id(), identity.seed(), "clave de prueba", random).has_value());

  const auto path = f.keystore.file_for(identity.identity_id());
  const Bytes file = read_all(path);
  ASSERT_EQ(file.size(), 88u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), bytes_of("feskykey"));
  // The version is little-endian, so 1 is stored with its low byte first.
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 28), bytes_of(salt));
  EXPECT_EQ(Bytes(file.begin() + 28, file.begin() + 40), nonce);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(f.keystore.dir()), 0700u);

  // The costs are spelled out as numbers and not taken from the constants, so changing a constant
  // makes this test fail. The passphrase goes in on standard input, and -r prints just the hash in
  // hex.
  const auto argon2 =
      outside_tool::run_tool({"argon2", salt, "-id", "-k", "19456", "-t", "2", "-p", "1", "-l", "32", "-r"},
                             bytes_of("clave de prueba"));
  ASSERT_EQ(argon2.exit_code, 0) << argon2.error << " (package argon2)";
  // Takes the key and the whole file in hex. Bytes 28 to 39 are the nonce, the rest from 40 is
  // ciphertext with its tag, and None means no associated data. A tag that does not match raises
  // an exception, which shows up as a nonzero exit code.
  const auto python = outside_tool::run_tool(
      {"python3", "-c",
       "import sys\n"
       "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
       "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
       "from cryptography.hazmat.primitives import serialization as s\n"
       "key, blob = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])\n"
       "seed = ChaCha20Poly1305(key).decrypt(blob[28:40], blob[40:], None)\n"
       "public = Ed25519PrivateKey.from_private_bytes(seed).public_key()\n"
       "print(seed.hex(), public.public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex())\n",
       outside_tool::words(argon2.out).at(0), crypto::to_hex(file)});
  ASSERT_EQ(python.exit_code, 0) << python.error << " (package python3-cryptography)";
  const auto words = outside_tool::words(python.out);
  ASSERT_EQ(words.size(), 2u) << python.out;
  EXPECT_EQ(words[0], crypto::to_hex(identity.seed()));

  // Ties the name to the contents: the id is the BLAKE3 hash of the public key that the decrypted
  // seed produces.
  EXPECT_EQ(outside_tool::b3sum(*crypto::from_hex(words[1])) + ".key", path.filename().string());
}

TEST(EncryptedSeed, FromBytesChecksLengthThenMagicThenVersion) {
  Bytes valid = bytes_of("feskykey");
  valid.insert(valid.end(), {1, 0, 0, 0});
  // Fills the remaining 76 bytes after magic and version with 0x33. They form no genuine seal, but
  // from_bytes does not look at the seal.
  valid.resize(88, 0x33);
  auto version2 = valid;
  version2[8] = 2;
  // Built from version2, so it is wrong in both version and magic. Getting the magic error shows
  // that the magic is checked first; likewise the 89 zero bytes below are wrong in length and
  // magic, and must report the length.
  auto bad_magic = version2;
  bad_magic[0] = 'F';

  struct Case {
    Bytes bytes;
    // No text means that the bytes must decode.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {valid, std::nullopt},
      {Bytes(valid.begin(), valid.end() - 1),
       "largo de blob inválido: 87 bytes (se esperaba exactamente 88)"},
      {Bytes(89, 0), "largo de blob inválido: 89 bytes (se esperaba exactamente 88)"},
      {{}, "largo de blob inválido: 0 bytes (se esperaba exactamente 88)"},
      {version2, "versión de esquema desconocida: 2 (esta build soporta 1)"},
      {bad_magic, "magic inválido — el archivo no parece un keystore de fesky"},
  };
  for (const auto& c : cases) {
    const auto sealed = EncryptedSeed::from_bytes(c.bytes);
    if (!c.text) {
      ASSERT_TRUE(sealed.has_value());
      // A decoded value must encode to the same 88 bytes, so no field is lost or moved.
      const auto round_trip = sealed->to_bytes();
      EXPECT_EQ(Bytes(round_trip.begin(), round_trip.end()), c.bytes);
    } else {
      ASSERT_FALSE(sealed.has_value()) << *c.text;
      EXPECT_EQ(text_of(sealed.error()), *c.text);
    }
  }
}

TEST(Keystore, DamagedFilesAreReportedWithoutReadingThemWhole) {
  Folder f;
  const IdentityId id = key(1).identity_id();
  struct Case {
    std::size_t size;
    std::string text;
  };
  // The 1 MiB case must name the full size although the loader reads at most 89 bytes; that number
  // comes from the file's metadata. The 88 zero bytes pass the length check and so fail on the
  // magic.
  const Case cases[] = {
      {87, "largo de blob inválido: 87 bytes (se esperaba exactamente 88)"},
      {1 << 20, "largo de blob inválido: 1048576 bytes (se esperaba exactamente 88)"},
      {88, "magic inválido — el archivo no parece un keystore de fesky"},
  };
  for (const auto& c : cases) {
    f.scratch.write("keys/" + f.keystore.file_for(id).filename().string(), Bytes(c.size, 0));
    // These files fail before any key is derived, so the passphrase has no influence.
    const auto loaded = f.keystore.load(id, "x");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(text_of(loaded.error()), c.text);
  }
  fs::remove(f.keystore.file_for(id));
  // A folder under the identity's file name still counts as found, since the lookup asks only
  // whether the name has metadata. The read then refuses it, giving Io and not NotFound.
  fs::create_directory(f.keystore.file_for(id));
  const auto folder = f.keystore.load(id, "x");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(std::holds_alternative<Error::Io>(folder.error().kind)) << text_of(folder.error());
  EXPECT_TRUE(text_of(folder.error()).starts_with("I/O: ")) << text_of(folder.error());

  const IdentityId missing = key(2).identity_id();
  EXPECT_EQ(f.keystore.load(missing, "x").error(), (Error{Error::NotFound{missing}}));
  EXPECT_EQ(text_of(Error{Error::NotFound{missing}}),
            "identidad no encontrada en el keystore: " + missing.to_string());
}

TEST(Keystore, WrongPassphraseOrAlteredBytesFailAuthentication) {
  Folder f;
  const Keypair identity = key(3);
  const IdentityId id = identity.identity_id();
  ASSERT_TRUE(f.keystore.save(id, identity.seed(), "").has_value());  // the empty passphrase is allowed
  // Kept to show that a failed load leaves the file untouched, and as the source of the altered
  // copies below.
  const Bytes before = read_all(f.keystore.file_for(id));

  const auto wrong = f.keystore.load(id, "otra");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(text_of(wrong.error()), "autenticación fallida — passphrase incorrecta o archivo manipulado");
  EXPECT_EQ(read_all(f.keystore.file_for(id)), before);

  const auto right = f.keystore.load(id, "");
  ASSERT_TRUE(right.has_value());
  EXPECT_TRUE(right->equals(identity.seed()));

  // One position from each sealed part: the salt covers 12 to 27, the nonce 28 to 39, the
  // encrypted seed 40 to 71 and the tag 72 to 87. Bytes 0 to 11 are left out because from_bytes
  // would refuse a changed magic or version before the seal is tried.
  for (std::size_t at : {12u, 30u, 60u, 87u}) {  // salt, nonce, ciphertext, tag
    // Starts again from the genuine bytes in every round, so exactly one bit differs. An altered
    // salt fails too, because it leads to another key.
    auto altered = EncryptedSeed::from_bytes(before).value().to_bytes();
    altered[at] ^= 0x01;
    const auto opened = fesky_keystore::decrypt_seed(*EncryptedSeed::from_bytes(altered), "");
    ASSERT_FALSE(opened.has_value()) << at;
    EXPECT_EQ(opened.error(), (Error{Error::Authentication{}})) << at;
  }
}

TEST(Keystore, EverySaveDrawsNewSaltAndNonce) {
  Folder f;
  const Keypair identity = key(4);
  const IdentityId id = identity.identity_id();
  ASSERT_TRUE(f.keystore.save(id, identity.seed(), "pw").has_value());
  const Bytes first = read_all(f.keystore.file_for(id));
  ASSERT_TRUE(f.keystore.save(id, identity.seed(), "pw").has_value());
  const Bytes second = read_all(f.keystore.file_for(id));
  // Bytes 12 to 39 are the salt and nonce, compared as one 28-byte block.
  EXPECT_NE(Bytes(first.begin() + 12, first.begin() + 40), Bytes(second.begin() + 12, second.begin() + 40));
  // Both files must open to the same seed, though they were sealed under different salts.
  for (const auto& bytes : {first, second}) {
    const auto seed = fesky_keystore::decrypt_seed(*EncryptedSeed::from_bytes(bytes), "pw");
    ASSERT_TRUE(seed.has_value());
    EXPECT_TRUE(seed->equals(identity.seed()));
  }
  EXPECT_EQ(f.keystore.list().value(), std::vector<IdentityId>{id});  // no temporary file is listed
}

TEST(Keystore, ListTakesKeyNamesOfEitherCaseAndSkipsTheRest) {
  Folder f;
  EXPECT_TRUE(Keystore::open(f.scratch.path() / "a" / "b").value().list().value().empty());
  const Keystore never_made = *Keystore::open(f.scratch.path() / "gone");
  // Opening created the folder, so it is removed again to reach the case where list() finds none.
  fs::remove(never_made.dir());
  EXPECT_TRUE(never_made.list().value().empty());

  const IdentityId lower = key(1).identity_id();
  const IdentityId upper = key(2).identity_id();
  std::string upper_hex = upper.to_hex();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Listing looks at names and not contents, so zero bytes are enough here.
  const Bytes content(88, 0);
  // The rejected names are near misses: ".kez" has the right length of 68 but the wrong ending,
  // and the "g" name has the right length and ending but is not hex.
  for (const std::string& name : {
           lower.to_hex() + ".key",
           upper_hex + ".key",
           lower.to_hex() + ".key.tmp",              // a save's temporary file
           lower.to_hex().substr(1) + ".key",        // 63 digits
           "g" + lower.to_hex().substr(1) + ".key",  // not hex
           lower.to_hex() + ".kez",
           std::string("notas.txt"),
       }) {
    f.scratch.write("keys/" + name, content);
  }
  std::vector<IdentityId> expected = {lower, upper};
  // list() returns ascending ids, and which of the two is smaller is not known beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(f.keystore.list().value(), expected);

  // The upper-case file is that identity's file for every operation.
  EXPECT_TRUE(f.keystore.exists(upper));
  // BadMagic, and not NotFound, proves that the upper-case file was found by scanning the folder
  // and then read.
  EXPECT_EQ(f.keystore.load(upper, "x").error(), (Error{Error::BadMagic{}}));
  ASSERT_TRUE(f.keystore.remove(upper).has_value());
  EXPECT_FALSE(f.keystore.exists(upper));
  // Removing one identity must leave the other's file alone.
  EXPECT_EQ(f.keystore.list().value(), std::vector<IdentityId>{lower});
}

TEST(Keystore, RemoveAndExists) {
  Folder f;
  const Keypair identity = key(5);
  const IdentityId id = identity.identity_id();
  EXPECT_FALSE(f.keystore.exists(id));
  EXPECT_TRUE(f.keystore.remove(id).has_value());  // nothing to remove is no error
  // Existence and removal depend on the name alone, so the contents need not be a valid seal.
  f.scratch.write("keys/" + f.keystore.file_for(id).filename().string(), Bytes(88, 0));
  EXPECT_TRUE(f.keystore.exists(id));
  EXPECT_TRUE(f.keystore.remove(id).has_value());
  EXPECT_FALSE(f.keystore.exists(id));
  EXPECT_EQ(f.keystore.file_for(id), f.keystore.dir() / (id.to_hex() + ".key"));
  // 64 hex digits and the 4 characters of ".key".
  EXPECT_EQ(f.keystore.file_for(id).filename().string().size(), 68u);
}

TEST(Keystore, OpenMakesPrivateFolders) {
  outside_tool::ScratchDir scratch(TEST_BINARY_DIR);
  const auto nested = scratch.path() / "datos" / "fesky" / "keys";
  ASSERT_TRUE(Keystore::open(nested).has_value());
  EXPECT_EQ(mode_of(nested), 0700u);
  // A parent created on the way must be private too, not just the last folder.
  EXPECT_EQ(mode_of(nested.parent_path()), 0700u);

  fs::create_directory(scratch.path() / "open");
  // Set explicitly because the mode given at creation depends on the umask. Opening must then
  // narrow 0755 to 0700.
  fs::permissions(scratch.path() / "open", fs::perms(0755));
  ASSERT_TRUE(Keystore::open(scratch.path() / "open").has_value());
  EXPECT_EQ(mode_of(scratch.path() / "open"), 0700u);

  // A regular file cannot be a parent folder, so creating "keys" below it has to fail.
  const auto file = scratch.write("archivo", Bytes{1});
  const auto on_file = Keystore::open(file / "keys");
  ASSERT_FALSE(on_file.has_value());
  EXPECT_TRUE(text_of(on_file.error()).starts_with("I/O: ")) << text_of(on_file.error());
}

TEST(Keystore, OpenDefaultIsInTheXdgDataFolder) {
  outside_tool::ScratchDir scratch(TEST_BINARY_DIR);
  const std::string root = scratch.path().string();
  struct Case {
    env::FakeEnv env;
    std::optional<fs::path> dir;
  };
  // An absolute XDG_DATA_HOME wins over HOME, and a relative one is ignored in favour of HOME. An
  // empty HOME counts as unset, which leaves no folder at all.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", root + "/xdg"}, {"HOME", root + "/home"}}, scratch.path() / "xdg/fesky/keys"},
      {{{"XDG_DATA_HOME", "relativa"}, {"HOME", root + "/home"}},
       scratch.path() / "home/.local/share/fesky/keys"},
      {{{"HOME", root + "/home"}}, scratch.path() / "home/.local/share/fesky/keys"},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    env::ScopedEnv scope(c.env);
    const auto keystore = Keystore::open_default();
    if (c.dir) {
      ASSERT_TRUE(keystore.has_value()) << text_of(keystore.error());
      EXPECT_EQ(keystore->dir(), *c.dir);
      EXPECT_TRUE(fs::is_directory(*c.dir));
    } else {
      ASSERT_FALSE(keystore.has_value());
      EXPECT_EQ(text_of(keystore.error()), "no se pudo resolver el directorio de datos del usuario");
    }
  }
}

// Root reads every folder: the folder and the listing are an ordinary user's.
TEST(Keystore, UnreadableFolderIsAnIoError) {
  outside_tool::ScratchDir scratch{fs::temp_directory_path()};
  // The ordinary user must own the scratch folder before it can create "keys" inside it.
  ASSERT_TRUE(outside_tool::hand_to_unprivileged(scratch.path()));
  const auto held = outside_tool::as_unprivileged([&] {
    const auto keystore = Keystore::open(scratch.path() / "keys");
    EXPECT_TRUE(keystore.has_value());
    if (!keystore) return false;
    fs::permissions(keystore->dir(), fs::perms::none);
    const auto listed = keystore->list();
    // Permissions come back before any check can return early, so the folder can be cleaned up
    // afterwards.
    fs::permissions(keystore->dir(), fs::perms::owner_all);
    EXPECT_FALSE(listed.has_value());
    if (listed) return false;
    EXPECT_TRUE(text_of(listed.error()).starts_with("I/O: ")) << text_of(listed.error());
    // Folds failures recorded by the expectations above into the result, so the check on `*held`
    // sees them.
    return !::testing::Test::HasFailure();
  });
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_TRUE(*held);
}

TEST(KeystoreError, KeyDerivationText) {
  // The error is built by hand, since this test concerns only its text.
  EXPECT_EQ(text_of(Error{Error::KeyDerivation{"sin memoria"}}),
            "no se pudo derivar la clave desde la passphrase: sin memoria");
}

}  // namespace
