/*
 * Checks the passphrase prompt and the identity behind it, which is made on first use, kept under
 * the data folder and opened again with the same passphrase. Each identity test installs a fake
 * environment first, because that is where the data folder and the startup passphrase are looked
 * up.
 */
#include "vormo_app/unlock.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace vormo_test;
using namespace vormo_app::estado;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
namespace msg = vormo_app::modelo::msg;

TEST(StartUnlock, OpensTheEmptyPromptAndKeepsOnlyTheLastMessage) {
  Model m = Model::blank(Embedder::local());
  m.passphrase_input.set_text("viejo");
  start_unlock(m, msg::Export{});
  start_unlock(m, msg::Publish{});
  EXPECT_TRUE(m.unlock_open);
  EXPECT_EQ(m.after_unlock, vormo_app::modelo::Msg(msg::Publish{}));
  EXPECT_EQ(m.focus, FocusField::Passphrase);
  EXPECT_TRUE(m.passphrase_input.is_empty());
  EXPECT_EQ(m.status, "ingresa tu passphrase para desbloquear la identidad");
}

TEST(UnlockIdentity, FirstUseMakesTheIdentityThatLaterUnlocksReturn) {
  DataHome home;
  crypto::SeededRandom random(3);
  const auto made = unlock_identity("", random);  // an empty passphrase is a passphrase
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(fs::is_directory(home.folder() / "keys"));
  // The random source has moved on since the first call, so an equal public key has to come from
  // the stored identity.
  const auto again = unlock_identity("", random);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->public_key(), made->public_key());
  // A different passphrase is refused; it does not replace the stored identity with a new one.
  EXPECT_FALSE(unlock_identity("otra", random).has_value());
}

TEST(UnlockIdentity, NoDataFolderNoIdentity) {
  env::ScopedEnv scope(env::FakeEnv{});
  EXPECT_FALSE(unlock_identity("x").has_value());
}

TEST(UnlockIdentity, TheStartReadsThePassphraseFromTheEnvironment) {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  crypto::SeededRandom random(4);
  {
    // Without a passphrase variable nothing is created, not even the keys folder. This scope ends
    // before the next environment is installed over the same folder.
    env::ScopedEnv scope(env::FakeEnv{{"XDG_DATA_HOME", scratch.path().string()}});
    EXPECT_FALSE(identity_from_environment(random).has_value());
    EXPECT_FALSE(fs::exists(scratch.path() / "vormo" / "keys"));
  }
  env::ScopedEnv scope(
      env::FakeEnv{{"XDG_DATA_HOME", scratch.path().string()}, {"VORMO_PASSPHRASE", "clave"}});
  EXPECT_TRUE(identity_from_environment(random).has_value());
}

}  // namespace
