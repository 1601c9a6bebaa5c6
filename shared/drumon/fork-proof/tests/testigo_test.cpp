/*
 * Drives a witness through sequences of logs and seals and checks both what it reports and what it
 * holds afterwards. For a key it holds one log and one seal; a new observation is verified first,
 * then compared with the held one, and replaces or extends it only for certain outcomes. Most
 * tests reuse one witness from step to step, so the order of the observations matters. Points,
 * which are a key, a head and a length, are compared with the held log without changing it.
 */
#include "fork_proof/testigo.hpp"

#include <gtest/gtest.h>

#include "fork_proof/escritor.hpp"
#include "fork_proof/monotonico.hpp"
#include "support.hpp"

using fork_proof::ErrorLog;
using fork_proof::Escritor;
using fork_proof::LogFirmado;
using fork_proof::monotonico::CuentaSoberana;
using fork_proof::testigo::ObservacionLog;
using fork_proof::testigo::ObservacionSello;
using fork_proof::testigo::PuntoLog;
using fork_proof::testigo::ResultadoPunto;
using fork_proof::testigo::Testigo;
using format::tipos::SelloEpoca;
namespace obs_log = fork_proof::testigo::observacion_log;
namespace obs_sello = fork_proof::testigo::observacion_sello;
using namespace fork_proof_test;

namespace {

const auto SEED = filled(0x51);

// Writers on one seed sign equal payloads identically, so logs with the same first payloads share
// a byte-for-byte prefix, which the witness relies on to skip entries it has already verified.
LogFirmado written(std::initializer_list<const char*> cargas) {
  Escritor escritor = Escritor::desde_semilla(SEED);
  for (const char* carga : cargas) escritor.anexar(text_bytes(carga));
  return escritor.log();
}

}  // namespace

TEST(TestigoLog, KeepsTheLongestLogItHasSeen) {
  Testigo testigo;
  const LogFirmado one = written({"a"});
  const LogFirmado two = written({"a", "b"});
  EXPECT_EQ(testigo.observar_log(one), ObservacionLog{obs_log::Nuevo{}});
  EXPECT_EQ(testigo.observar_log(one), ObservacionLog{obs_log::SinNovedad{}});
  EXPECT_EQ(testigo.observar_log(two), ObservacionLog{obs_log::Avanza{1}});
  ASSERT_NE(testigo.log(two.clave_publica), nullptr);
  EXPECT_EQ(*testigo.log(two.clave_publica), two);
  // Fewer entries than the held log and no difference among them is no news, and the longer log
  // stays.
  EXPECT_EQ(testigo.observar_log(one), ObservacionLog{obs_log::SinNovedad{}});  // a shorter prefix
  EXPECT_EQ(*testigo.log(two.clave_publica), two);
  // The count is of entries added: the held log has 2 and this one has 4.
  EXPECT_EQ(testigo.observar_log(written({"a", "b", "c", "d"})), ObservacionLog{obs_log::Avanza{2}});
}

TEST(TestigoLog, ReportsAForkAndKeepsWhatItHad) {
  Testigo testigo;
  const LogFirmado stored = written({"a", "b"});
  testigo.observar_log(stored);
  // The logs share one entry and part at index 1. This log is longer than the held one, but the
  // fork is looked for before the lengths are compared, so it does not replace it.
  const auto forked = testigo.observar_log(written({"a", "c", "d"}));
  const auto* fork = std::get_if<obs_log::Fork>(&forked);
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->prueba.seq, 1u);
  EXPECT_TRUE(fork->prueba.verificar());
  EXPECT_EQ(*testigo.log(stored.clave_publica), stored);

  Testigo at_zero;
  at_zero.observar_log(written({"a"}));
  // With no shared entry, the log is verified from its start and the fork lies at position 0.
  const auto at_zero_fork = at_zero.observar_log(written({"z"}));
  ASSERT_TRUE(std::holds_alternative<obs_log::Fork>(at_zero_fork));
  EXPECT_EQ(std::get<obs_log::Fork>(at_zero_fork).prueba.seq, 0u);
}

// What is checked past the stored prefix gives the same outcomes as checking all.
TEST(TestigoLog, InvalidLogsAreReportedAndNotStored) {
  Testigo testigo;
  LogFirmado bad_first = written({"a", "b"});
  // The payload changes after signing, so position and link still hold and the signature is the
  // fault.
  bad_first.entradas[1].carga[0] ^= 0x01;
  EXPECT_EQ(testigo.observar_log(bad_first), ObservacionLog{obs_log::Invalido{ErrorLog::Firma}});
  // A refused log leaves no trace, so the key remains unknown to the witness.
  EXPECT_EQ(testigo.log(bad_first.clave_publica), nullptr);

  const LogFirmado stored = written({"a", "b"});
  testigo.observar_log(stored);
  LogFirmado bad_tail = written({"a", "b", "c"});
  // Entries 0 and 1 equal the held ones, so verification begins at entry 2, which is the altered
  // one.
  bad_tail.entradas[2].carga[0] ^= 0x01;
  EXPECT_EQ(testigo.observar_log(bad_tail), ObservacionLog{obs_log::Invalido{ErrorLog::Firma}});
  LogFirmado bad_seq = written({"a", "b", "c"});
  bad_seq.entradas[2].seq = 7;
  EXPECT_EQ(testigo.observar_log(bad_seq), ObservacionLog{obs_log::Invalido{ErrorLog::Secuencia}});
  LogFirmado bad_middle = written({"a", "b", "c"});
  // Here the shared prefix is only entry 0, so checking resumes at entry 1 and compares its previo
  // with the digest of entry 0. The entry also conflicts with the held one, but verification comes
  // before fork detection, so the result is Cadena and not Fork.
  bad_middle.entradas[1].previo = hash_of(0x01);
  EXPECT_EQ(testigo.observar_log(bad_middle), ObservacionLog{obs_log::Invalido{ErrorLog::Cadena}});
  EXPECT_EQ(*testigo.log(stored.clave_publica), stored);

  // The payload matches the held first entry but the predecessor does not, so nothing is shared
  // and the check starts from the zero root, where this log breaks the chain.
  Escritor other_root = Escritor::desde_semilla_con_raiz(SEED, hash_of(0x01));
  other_root.anexar(text_bytes("a"));
  EXPECT_EQ(testigo.observar_log(other_root.log()), ObservacionLog{obs_log::Invalido{ErrorLog::Cadena}});
}

TEST(TestigoLog, PointsAreComparedWithTheStoredLog) {
  Testigo testigo;
  const LogFirmado log = written({"a", "b"});
  const auto clave = log.clave_publica;
  // The key is looked up before the length is considered, so even a point of length 0 is unknown
  // at this stage.
  EXPECT_EQ(testigo.cotejar({clave, crypto::Hash{}, 0}), ResultadoPunto::Desconocido);
  EXPECT_EQ(testigo.checkpoint(clave), std::nullopt);
  testigo.observar_log(log);

  struct Case {
    const char* name;
    PuntoLog punto;
    ResultadoPunto expected;
  };
  // A point of length n is compared with the digest of entry n - 1, and length 0 with the zero
  // hash. Length 3 asks for index 2 of a two-entry log, so it is Adelantado whatever its head: the
  // witness has nothing to compare it with.
  const Case cases[] = {
      {"empty, zero head", {clave, crypto::Hash{}, 0}, ResultadoPunto::Coincide},
      {"empty, other head", {clave, hash_of(0x01), 0}, ResultadoPunto::Contradice},
      {"first entry", {clave, log.entradas[0].resumen(), 1}, ResultadoPunto::Coincide},
      {"whole log", {clave, log.cabeza(), 2}, ResultadoPunto::Coincide},
      {"wrong head", {clave, log.entradas[0].resumen(), 2}, ResultadoPunto::Contradice},
      {"one entry more", {clave, hash_of(0x01), 3}, ResultadoPunto::Adelantado},
      {"another key", {filled(0x01), crypto::Hash{}, 0}, ResultadoPunto::Desconocido},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testigo.cotejar(c.punto), c.expected);
  }
  EXPECT_EQ(testigo.checkpoint(clave), (PuntoLog{clave, log.cabeza(), 2}));

  Testigo empty;
  // An empty log passes verification and is stored. Its checkpoint then has length 0, which
  // differs from the nullopt given for an unknown key.
  empty.observar_log(LogFirmado{{}, clave});
  EXPECT_EQ(empty.checkpoint(clave), (PuntoLog{clave, crypto::Hash{}, 0}));
}

TEST(TestigoSello, FollowsAnAccountThroughItsSeals) {
  Testigo testigo;
  CuentaSoberana cuenta = CuentaSoberana::nueva(SEED, 0);
  cuenta.gastar(4);
  const SelloEpoca first = cuenta.sellar();
  const auto clave = first.clave;

  SelloEpoca forged = first;
  // The total is raised after signing, so the signature no longer covers it. Verification comes
  // before the lookup, which is why the result is the same with or without a held seal.
  forged.gastado = 100;
  EXPECT_EQ(testigo.observar_sello(forged), ObservacionSello{obs_sello::Invalido{}});  // nothing held yet
  EXPECT_EQ(testigo.sello(clave), nullptr);

  EXPECT_EQ(testigo.observar_sello(first), ObservacionSello{obs_sello::Nuevo{}});
  EXPECT_EQ(testigo.observar_sello(first), ObservacionSello{obs_sello::Repetido{}});
  EXPECT_EQ(testigo.observar_sello(forged), ObservacionSello{obs_sello::Invalido{}});

  cuenta.gastar(6);
  const SelloEpoca second = cuenta.sellar();
  // The growth is the new total less the held one: 10 - 4 = 6.
  EXPECT_EQ(testigo.observar_sello(second), ObservacionSello{obs_sello::Avanza{6}});
  EXPECT_EQ(*testigo.sello(clave), second);
  // The held total comes first and the offered one second. The older seal is genuine, but it does
  // not become the reference again.
  EXPECT_EQ(testigo.observar_sello(first), (ObservacionSello{obs_sello::Retroceso{10, 4}}));

  SelloEpoca other_head = second;
  other_head.cabeza = hash_of(0x01);
  // Signed anew so that the seal verifies and the conflict is found in the comparison: same epoch,
  // total and count, another head.
  other_head.firma = cuenta.escritor().firmar_mensaje(other_head.mensaje());
  EXPECT_EQ(testigo.observar_sello(other_head), ObservacionSello{obs_sello::Bifurcacion{}});
  EXPECT_EQ(*testigo.sello(clave), second);

  // Epoch 1 takes over the total of 10 and anchors on the held seal, so it is coherent. Nothing
  // was spent, so the growth is 0, yet the reference still moves to it.
  const CuentaSoberana next = CuentaSoberana::reanudar_tras(SEED, 1, 10, second.hash());
  EXPECT_EQ(testigo.observar_sello(next.sellar()), ObservacionSello{obs_sello::Avanza{0}});
  EXPECT_EQ(*testigo.sello(clave), next.sellar());
}

// A witness that missed a seal reports the gap once, then follows the
// account again: a later seal signed under the account's key whose epoch and
// total do not go back becomes the reference. One that goes back is not
// adopted.
TEST(TestigoSello, AMissedSealIsReportedOnceAndTheAccountFollowed) {
  Testigo testigo;
  CuentaSoberana epoch0 = CuentaSoberana::nueva(SEED, 0);
  epoch0.gastar(4);
  const SelloEpoca first = epoch0.sellar();
  const auto clave = first.clave;
  testigo.observar_sello(first);

  // Epoch 1 is sealed but never shown; epoch 2 anchors on that unseen seal.
  CuentaSoberana epoch1 = CuentaSoberana::reanudar_tras(SEED, 1, 4, first.hash());
  epoch1.gastar(3);
  const SelloEpoca missed = epoch1.sellar();
  // The base of 7 is 4 from epoch 0 plus the 3 spent in epoch 1, which the witness has not seen.
  CuentaSoberana epoch2 = CuentaSoberana::reanudar_tras(SEED, 2, 7, missed.hash());
  epoch2.gastar(2);
  const SelloEpoca after_gap = epoch2.sellar();
  // Growth is measured from the held seal, so it includes the unseen spending: 7 + 2 = 9, and 9 -
  // 4 = 5.
  EXPECT_EQ(testigo.observar_sello(after_gap), ObservacionSello{obs_sello::AnclaRota{5}});
  EXPECT_EQ(*testigo.sello(clave), after_gap);

  epoch2.gastar(1);
  const SelloEpoca grown = epoch2.sellar();
  // The seal after the gap is now the reference, so the next one in epoch 2 is an ordinary
  // advance, from 9 to 10.
  EXPECT_EQ(testigo.observar_sello(grown), ObservacionSello{obs_sello::Avanza{1}});
  const CuentaSoberana epoch3 = CuentaSoberana::reanudar_tras(SEED, 3, 10, grown.hash());
  EXPECT_EQ(testigo.observar_sello(epoch3.sellar()), ObservacionSello{obs_sello::Avanza{0}});
  EXPECT_EQ(*testigo.sello(clave), epoch3.sellar());

  // The missed seal, shown late, is behind the reference.
  EXPECT_EQ(testigo.observar_sello(missed), (ObservacionSello{obs_sello::Retroceso{10, 7}}));
  // A later epoch whose total went back, anchored anywhere, is not adopted.
  const CuentaSoberana shrunk = CuentaSoberana::reanudar_tras(SEED, 5, 9, hash_of(0x02));
  // This anchor is wrong too, but the falling total, from 10 to 9, is reported first. That order
  // matters, since a seal reported as AnclaRota would have been adopted.
  EXPECT_EQ(testigo.observar_sello(shrunk.sellar()), (ObservacionSello{obs_sello::Retroceso{10, 9}}));
  EXPECT_EQ(*testigo.sello(clave), epoch3.sellar());
  // Nor is a seal under another key, which starts a reference of its own.
  const SelloEpoca foreign = CuentaSoberana::nueva(filled(0x42), 9).sellar();
  // References are held by key, so this seal is the first for its own key and is not compared with
  // the other account's.
  EXPECT_EQ(testigo.observar_sello(foreign), ObservacionSello{obs_sello::Nuevo{}});
  EXPECT_EQ(*testigo.sello(clave), epoch3.sellar());
}
