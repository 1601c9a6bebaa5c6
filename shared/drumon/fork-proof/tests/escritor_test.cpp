/*
 * Checks the log writer against published Ed25519 vectors and outside tools, then follows the
 * chain it builds and the ways a log may be taken up again from a seed. A seed reaches a writer by
 * two paths, hashed first or used as it stands, and a root hash fixes what the first entry names
 * as its predecessor. The tests make their own writers, so no state passes from one to the next.
 */
#include "fork_proof/escritor.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "crypto/blake3.hpp"
#include "support.hpp"

using fork_proof::Escritor;
using fork_proof::LogFirmado;
using namespace fork_proof_test;

// Two copies of a writer could sign different entries at the same position of one log, which is
// the very fork that detectar_fork proves, so the type has to stay move-only.
static_assert(!std::is_copy_constructible_v<Escritor> && !std::is_copy_assignable_v<Escritor>);
static_assert(std::is_nothrow_move_constructible_v<Escritor>);

namespace {

const auto SEED = filled(0x5a);

// RFC 8032, section 7.1, TEST 1 and TEST 2.
struct Rfc8032Case {
  const char* name;
  const char* seed;
  const char* key;
  const char* message;
  const char* signature;
};
// TEST 1 signs the empty message and TEST 2 the single byte 0x72. The adjacent literals join into
// one hex signature.
const Rfc8032Case RFC8032[] = {
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe2"
     "4655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302ae"
     "eb00d291612bb0c00"},
};

}  // namespace

TEST(Escritor, StandardSeedGivesTheRfc8032KeysAndSignatures) {
  for (const auto& c : RFC8032) {
    SCOPED_TRACE(c.name);
    const auto seed = hex_array<32>(c.seed);
    // The root is arbitrary: the key and the message signatures have to match the published ones
    // whatever root the log starts from.
    const auto escritor = Escritor::desde_semilla_estandar_con_raiz(seed, hash_of(0x77));
    ASSERT_TRUE(escritor.has_value());
    const Bytes message = unhex(c.message);
    EXPECT_EQ(hex(escritor->clave_publica()), c.key);
    EXPECT_EQ(hex(escritor->firmar_mensaje(message)), c.signature);
    EXPECT_EQ(escritor->raiz(), hash_of(0x77));
    // This also holds python_sign to the published vectors, so the next test can take its output
    // as the reference.
    EXPECT_EQ(python_sign(seed, message), (std::vector<std::string>{c.key, c.signature}));
  }
}

TEST(Escritor, HashedSeedSignsWithTheKeyOfItsBlake3Digest) {
  const Escritor escritor = Escritor::desde_semilla(SEED);
  // desde_semilla uses the BLAKE3 digest of the seed as the Ed25519 seed, so the outside tool is
  // given that digest and not SEED itself.
  const auto ed25519_seed = unhex(b3sum(SEED));
  const Bytes message = text_bytes("hola");
  EXPECT_EQ(python_sign(ed25519_seed, message),
            (std::vector<std::string>{hex(escritor.clave_publica()), hex(escritor.firmar_mensaje(message))}));

  // The same 32 bytes taken unhashed give another key, so a stored seed must be reopened by the
  // path that first used it.
  const auto standard = Escritor::desde_semilla_estandar_con_raiz(SEED, crypto::Hash{});
  ASSERT_TRUE(standard.has_value());
  EXPECT_NE(standard->clave_publica(), escritor.clave_publica());
  EXPECT_EQ(Escritor::desde_semilla_estandar_con_raiz(filled(0x00), crypto::Hash{}).has_value(), false);
}

TEST(Escritor, HeadIsTheRootUntilTheFirstEntry) {
  Escritor escritor = Escritor::desde_semilla_con_raiz(SEED, hash_of(0x11));
  EXPECT_EQ(escritor.cabeza(), hash_of(0x11));
  // An empty log reports the zero hash as its head, not the writer's root; with this root the two
  // heads differ until an entry exists.
  EXPECT_EQ(escritor.log().cabeza(), crypto::Hash{});
  EXPECT_TRUE(escritor.log().verificar_desde(hash_of(0x99)));  // empty: any root

  escritor.anexar(text_bytes("uno"));
  escritor.anexar(text_bytes("dos"));
  const auto& entradas = escritor.log().entradas;
  ASSERT_EQ(entradas.size(), 2u);
  EXPECT_EQ(entradas[0].previo, hash_of(0x11));
  EXPECT_EQ(entradas[1].previo, entradas[0].resumen());
  // Positions count from 0, so the second entry carries 1.
  EXPECT_EQ(entradas[1].seq, 1u);
  EXPECT_EQ(escritor.cabeza(), entradas[1].resumen());
  EXPECT_EQ(escritor.log().cabeza(), escritor.cabeza());
  EXPECT_TRUE(escritor.log().verificar_desde(hash_of(0x11)));
}

TEST(Escritor, ResumesOnlyItsOwnLogFromItsRoot) {
  Escritor zero_root = Escritor::desde_semilla(SEED);
  zero_root.anexar(text_bytes("a"));
  Escritor other_root = Escritor::desde_semilla_con_raiz(SEED, hash_of(0x01));
  other_root.anexar(text_bytes("a"));

  EXPECT_FALSE(Escritor::reanudar(filled(0x5b), zero_root.log()).has_value());  // another key
  // reanudar checks from the zero root, and this log's first entry names another predecessor;
  // reanudar_desde accepts it once given that root.
  EXPECT_FALSE(Escritor::reanudar(SEED, other_root.log()).has_value());         // another root
  EXPECT_TRUE(Escritor::reanudar_desde(SEED, other_root.log(), hash_of(0x01)).has_value());

  auto resumed = Escritor::reanudar(SEED, zero_root.log());
  ASSERT_TRUE(resumed.has_value());
  resumed->anexar(text_bytes("b"));
  zero_root.anexar(text_bytes("b"));
  EXPECT_EQ(resumed->log(), zero_root.log());  // deterministic signatures, same chain
}
