/*
 * Checks how a fork between two logs of one key is found and what makes its proof hold. The logs
 * come from real writers over one fixed seed, so payload lists that part at some position yield
 * two validly signed entries there. The resulting proof is verified as found, or changed in one
 * respect and expected to be refused.
 */
#include "fork_proof/fork_proof.hpp"

#include <gtest/gtest.h>

#include "fork_proof/escritor.hpp"
#include "support.hpp"

using fork_proof::detectar_fork;
using fork_proof::Escritor;
using fork_proof::ForkProof;
using fork_proof::LogFirmado;
using namespace fork_proof_test;

namespace {

const auto SEED = filled(0x31);

// Each call starts a new writer on the same seed. Ed25519 signatures are deterministic, so logs on
// the same root with equal leading payloads share those entries byte for byte and part at the
// first payload that differs.
LogFirmado written(std::initializer_list<const char*> cargas, const crypto::Hash& raiz = {}) {
  Escritor escritor = Escritor::desde_semilla_con_raiz(SEED, raiz);
  for (const char* carga : cargas) escritor.anexar(text_bytes(carga));
  return escritor.log();
}

}  // namespace

TEST(ForkProof, SameKeyDifferentFirstEntriesForkAtZero) {
  const LogFirmado a = written({"a", "x"});
  const LogFirmado b = written({"b"});
  const auto proof = detectar_fork(a, b);
  ASSERT_TRUE(proof.has_value());
  EXPECT_EQ(proof->seq, 0u);
  EXPECT_EQ(proof->previo, crypto::Hash{});
  EXPECT_EQ(proof->entrada_a, a.entradas[0]);
  EXPECT_EQ(proof->entrada_b, b.entradas[0]);
  EXPECT_EQ(proof->clave_publica, a.clave_publica);
  EXPECT_TRUE(proof->verificar());
}

TEST(ForkProof, ForkFoundAfterASharedPrefix) {
  // Entries \"c\" and \"d\" both have seq 2 and name the entry of \"b\" as predecessor. The
  // further entry \"e\" plays no part in the proof.
  const auto proof = detectar_fork(written({"a", "b", "c"}), written({"a", "b", "d", "e"}));
  ASSERT_TRUE(proof.has_value());
  EXPECT_EQ(proof->seq, 2u);
  EXPECT_TRUE(proof->verificar());
}

TEST(ForkProof, NoProofWithoutAConflict) {
  const LogFirmado log = written({"a", "b"});
  LogFirmado other_key = log;
  // Only the key is replaced; the entries stay equal, so this pair has neither a common key nor a
  // conflicting entry.
  other_key.clave_publica = Escritor::desde_semilla(filled(0x32)).clave_publica();
  struct Case {
    const char* name;
    LogFirmado a;
    LogFirmado b;
  };
  // In the last case the logs differ at position 0, but one entry names the zero hash and the
  // other hash_of(0x01). Two entries prove a fork only when they share the predecessor as well as
  // the position.
  const Case cases[] = {
      {"a log and its extension", log, written({"a", "b", "c"})},
      {"the extension first", written({"a", "b", "c"}), log},
      {"the same log", log, log},
      {"other keys", log, other_key},
      {"first difference names other predecessors", written({"a"}), written({"b"}, hash_of(0x01))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(detectar_fork(c.a, c.b).has_value());
  }
}

TEST(ForkProof, VerificationRefusesAnyInconsistency) {
  const auto base = detectar_fork(written({"a"}), written({"b"}));
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* name;
    void (*tamper)(ForkProof&);
  };
  // In the first case both signatures still hold, so it is the equality of the entries that must
  // be refused: showing one entry twice proves nothing. The changed payload fails differently,
  // because the signature covers a digest that includes carga.
  const Case cases[] = {
      {"two equal entries", [](ForkProof& p) { p.entrada_b = p.entrada_a; }},
      {"other position", [](ForkProof& p) { p.seq = 1; }},
      {"other predecessor", [](ForkProof& p) { p.previo = hash_of(0x01); }},
      {"a changed payload", [](ForkProof& p) { p.entrada_b.carga.push_back(0); }},
      {"another key",
       [](ForkProof& p) { p.clave_publica = Escritor::desde_semilla(filled(0x32)).clave_publica(); }},
      {"unreadable key", [](ForkProof& p) { p.clave_publica = filled(0xff); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one change from hiding another.
    ForkProof proof = *base;
    c.tamper(proof);
    EXPECT_FALSE(proof.verificar());
  }
}
