/*
 * Checks the spending account, whose log records each amount spent, and the seals that sum up its
 * state. Spending appends entries to the account's log, sealing signs the epoch, total, entry
 * count, head and anchor, and rebuilding goes the other way, from log to total. The later tests
 * judge one seal by itself and then pairs of seals, where the outcome depends on epoch, totals,
 * counts, heads and anchors. A last short test pins the text of a publication error.
 */
#include "fork_proof/monotonico.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fork_proof/publicacion.hpp"
#include "support.hpp"

using fork_proof::monotonico::Avance;
using fork_proof::monotonico::cotejar_sello;
using fork_proof::monotonico::CuentaSoberana;
using fork_proof::monotonico::raiz_cuenta;
using fork_proof::monotonico::reconstruir_gasto;
using fork_proof::monotonico::ResultadoCotejo;
using fork_proof::monotonico::sello_concuerda;
using fork_proof::monotonico::verificar_sello;
using format::tipos::SelloEpoca;
namespace cotejo = fork_proof::monotonico::cotejo;
using namespace fork_proof_test;

namespace {

const auto SEED = filled(0x41);
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// The seal re-signed by the account's key after its fields were changed.
SelloEpoca resigned(SelloEpoca sello, const CuentaSoberana& cuenta) {
  // The signature must be made after the fields are changed, because mensaje() is built from their
  // current values. The result is validly signed with altered contents, so a test using it reaches
  // the comparison rules instead of stopping at the signature.
  sello.firma = cuenta.escritor().firmar_mensaje(sello.mensaje());
  return sello;
}

}  // namespace

TEST(CuentaSoberana, FreshSealCarriesTheGenesisRootAndVerifies) {
  // The eight bytes of this epoch all differ, so a wrong byte order in the genesis would show.
  const CuentaSoberana cuenta = CuentaSoberana::nueva(SEED, 0x0102030405060708);
  const SelloEpoca sello = cuenta.sellar();

  // The layout is a 35-byte label, 2 further bytes, the epoch and the base total as 8
  // little-endian bytes each, and the 32-byte anchor: 35 + 2 + 8 + 8 + 32 = 85.
  const Bytes genesis =
      concat({text_bytes("FORMAT-SOVEREIGN-ACCOUNT-GENESIS-V1"), unhex("01 00"),
              unhex("08 07 06 05 04 03 02 01"), unhex("00 00 00 00 00 00 00 00"), Bytes(32, 0)});
  ASSERT_EQ(genesis.size(), 85u);
  const auto written = fork_proof::monotonico::genesis_cuenta(0x0102030405060708, 0, crypto::Hash{});
  EXPECT_EQ(hex(written), hex(genesis));
  // Nothing has been spent, so the sealed head is the writer's root, which is the BLAKE3 digest of
  // the genesis bytes.
  EXPECT_EQ(hex(sello.cabeza.bytes), b3sum(genesis));
  EXPECT_EQ(sello.cabeza, raiz_cuenta(0x0102030405060708, 0, crypto::Hash{}));

  EXPECT_EQ(sello.epoca, 0x0102030405060708u);
  EXPECT_EQ(sello.gastado, 0u);
  EXPECT_EQ(sello.entradas, 0u);
  EXPECT_EQ(sello.ancla, crypto::Hash{});
  EXPECT_EQ(sello.clave, cuenta.escritor().clave_publica());
  EXPECT_TRUE(verificar_sello(sello));
  const auto mensaje = sello.mensaje();
  EXPECT_EQ(python_accepted(sello.clave, {{Bytes(mensaje.begin(), mensaje.end()), sello.firma}}), 1u);
}

TEST(CuentaSoberana, RootCommitsToEpochBaseAndAnchor) {
  // Each comparison below changes one of the three inputs, so a root that left one out would fail
  // here.
  const auto root = raiz_cuenta(3, 10, hash_of(0x01));
  EXPECT_NE(root, raiz_cuenta(4, 10, hash_of(0x01)));
  EXPECT_NE(root, raiz_cuenta(3, 11, hash_of(0x01)));
  EXPECT_NE(root, raiz_cuenta(3, 10, hash_of(0x02)));
  // reanudar_tras opens epoch 3 with 10 already spent. That base is part of the root and of the
  // total, but it adds no entry to the log.
  const CuentaSoberana cuenta = CuentaSoberana::reanudar_tras(SEED, 3, 10, hash_of(0x01));
  EXPECT_EQ(cuenta.escritor().raiz(), root);
  EXPECT_EQ(cuenta.gastado(), 10u);
  EXPECT_EQ(cuenta.sellar().ancla, hash_of(0x01));
}

TEST(CuentaSoberana, SpendingAppendsStepsAndRebuilds) {
  CuentaSoberana cuenta = CuentaSoberana::nueva(SEED, 2);
  // The result is the running total, not the amount just spent: 0 + 5 gives 5, then 5 + 7 gives
  // 12.
  EXPECT_EQ(cuenta.gastar(5), 5u);
  EXPECT_EQ(cuenta.gastar_por(hash_of(0xee), 7), 12u);

  const auto& log = cuenta.escritor().log();
  ASSERT_EQ(log.entradas.size(), 2u);
  // A step is 8 bytes of epoch, 8 of amount and a 32-byte hash, 48 in all. gastar leaves the hash
  // at zero, while gastar_por fills it with its argument.
  EXPECT_EQ(hex(log.entradas[0].carga),
            hex(concat({unhex("02 00 00 00 00 00 00 00"), unhex("05 00 00 00 00 00 00 00"), Bytes(32, 0)})));
  EXPECT_EQ(log.entradas[1].carga.size(), 48u);
  EXPECT_EQ(Avance::de_carga(log.entradas[1].carga), (Avance{2, 7, hash_of(0xee)}));

  // The rebuild starts from the base and adds the amounts: 0 + 5 + 7 = 12. Naming epoch 1 or base
  // 1 instead leads to a different root, which the first entry does not follow.
  EXPECT_EQ(reconstruir_gasto(log, 2, 0, crypto::Hash{}), 12u);
  EXPECT_EQ(reconstruir_gasto(log, 1, 0, crypto::Hash{}), std::nullopt);  // another root
  EXPECT_EQ(reconstruir_gasto(log, 2, 1, crypto::Hash{}), std::nullopt);
  const SelloEpoca sello = cuenta.sellar();
  EXPECT_EQ(sello.gastado, 12u);
  EXPECT_EQ(sello.entradas, 2u);
  EXPECT_EQ(sello.cabeza, log.cabeza());
}

TEST(CuentaSoberana, RebuildRefusesStepsOfOtherEpochsAndOtherSizes) {
  // Entries written by a plain writer on the same root, so only their payloads are at fault.
  const auto root = raiz_cuenta(2, 0, crypto::Hash{});
  // Going through Escritor lets a test append payloads that the account would not write, still
  // signed and chained correctly.
  const auto write = [&](std::vector<Bytes> cargas) {
    fork_proof::Escritor escritor = fork_proof::Escritor::desde_semilla_con_raiz(SEED, root);
    for (auto& c : cargas) escritor.anexar(std::move(c));
    return escritor.log();
  };
  const auto step = [](std::uint64_t epoca, std::uint64_t monto) {
    const auto c = Avance{epoca, monto, {}}.a_carga();
    return Bytes(c.begin(), c.end());
  };
  // The control case, 1 + 2 = 3, shows that key and root are in order, so the refusals after it
  // come from the payloads.
  EXPECT_EQ(reconstruir_gasto(write({step(2, 1), step(2, 2)}), 2, 0, {}), 3u);
  EXPECT_EQ(reconstruir_gasto(write({step(2, 1), step(3, 2)}), 2, 0, {}), std::nullopt);
  EXPECT_EQ(reconstruir_gasto(write({Bytes(47, 0)}), 2, 0, {}), std::nullopt);
  // The sum MAX + 1 does not fit in 64 bits. The rebuild refuses it, unlike the live total, which
  // stops at MAX.
  EXPECT_EQ(reconstruir_gasto(write({step(2, MAX), step(2, 1)}), 2, 0, {}), std::nullopt);
  // One byte less or more than 48 is refused: a payload is neither padded nor cut.
  EXPECT_EQ(Avance::de_carga(Bytes(47, 0)), std::nullopt);
  EXPECT_EQ(Avance::de_carga(Bytes(49, 0)), std::nullopt);
}

TEST(CuentaSoberana, TotalSaturatesButTheStepIsKept) {
  // Epoch 0 opens with the largest total that can be held, so spending 1 more has no room.
  CuentaSoberana cuenta = CuentaSoberana::reanudar(SEED, 0, MAX);
  EXPECT_EQ(cuenta.gastar(1), MAX);
  EXPECT_EQ(cuenta.gastado(), MAX);
  EXPECT_EQ(cuenta.escritor().log().entradas.size(), 1u);
  // The kept step makes the rebuild reach MAX + 1, so the saturated total cannot be rebuilt from
  // this log.
  EXPECT_EQ(reconstruir_gasto(cuenta.escritor().log(), 0, MAX, crypto::Hash{}), std::nullopt);
}

TEST(SelloEpoca, ChecksOfOneSeal) {
  CuentaSoberana cuenta = CuentaSoberana::nueva(SEED, 1);
  cuenta.gastar(9);
  const SelloEpoca sello = cuenta.sellar();
  const auto clave = cuenta.escritor().clave_publica();
  // Epoch, total and key all match here; the three checks after it change one of them at a time.
  EXPECT_TRUE(sello_concuerda(sello, 1, 9, clave));
  EXPECT_FALSE(
      sello_concuerda(sello, 1, 9, CuentaSoberana::nueva(filled(0x42), 1).escritor().clave_publica()));
  EXPECT_FALSE(sello_concuerda(sello, 2, 9, clave));
  EXPECT_FALSE(sello_concuerda(sello, 1, 8, clave));

  SelloEpoca bad = sello;
  bad.gastado = 10;  // the signature no longer covers it
  EXPECT_FALSE(verificar_sello(bad));
  // The expected total is also 10, so the fields agree and only the signature is left to refuse
  // the seal.
  EXPECT_FALSE(sello_concuerda(bad, 1, 10, clave));
  SelloEpoca small_order = sello;
  small_order.clave = hex_array<32>("01" + std::string(62, '0'));
  EXPECT_FALSE(verificar_sello(small_order));
}

TEST(SelloEpoca, ComparingTwoSeals) {
  // Seal a holds total 3 after one entry, and later holds total 5 after two, both in epoch 4. Most
  // cases are built from these two.
  CuentaSoberana cuenta = CuentaSoberana::nueva(SEED, 4);
  cuenta.gastar(3);
  const SelloEpoca a = cuenta.sellar();
  const auto clave = a.clave;
  cuenta.gastar(2);
  const SelloEpoca later = cuenta.sellar();
  // Epoch 5 opens with base 5 although its anchor, a, stands at 3. A larger total across epochs is
  // accepted; a smaller one would be a step back.
  const SelloEpoca next_epoch = CuentaSoberana::reanudar_tras(SEED, 5, 5, a.hash()).sellar();
  // The altered copies are signed by cuenta, which has the same key as the seals they start from.
  const auto with = [&](void (*change)(SelloEpoca&), const SelloEpoca& from) {
    SelloEpoca s = from;
    change(s);
    return resigned(s, cuenta);
  };
  const SelloEpoca foreign = CuentaSoberana::nueva(filled(0x42), 4).sellar();

  struct Case {
    const char* name;
    SelloEpoca a;
    SelloEpoca b;
    ResultadoCotejo expected;
  };
  // Retroceso carries the reference value first and the offered one second, but of differing
  // quantities: {2, 1} are entry counts, {5, 3} under \"smaller total\" are totals, and {5, 3}
  // under \"earlier epoch\" are epochs. From later to a the entry count also drops, from 2 to 1,
  // yet the totals are reported, so they are compared first.
  const Case cases[] = {
      {"itself", a, a, cotejo::Coherente{}},
      {"more entries", a, later, cotejo::Coherente{}},
      {"fewer entries", later, with([](SelloEpoca& s) { s.entradas = 1; }, later), cotejo::Retroceso{2, 1}},
      {"other head at equal counts", a, with([](SelloEpoca& s) { s.cabeza = hash_of(0x01); }, a),
       cotejo::Bifurcacion{}},
      // The head commits to the total: the same head with another total is a second history.
      {"same head, larger total", a, with([](SelloEpoca& s) { s.gastado = 4; }, a), cotejo::Bifurcacion{}},
      {"other anchor in the same epoch", a, with([](SelloEpoca& s) { s.ancla = hash_of(0x01); }, later),
       cotejo::Bifurcacion{}},
      {"smaller total", later, a, cotejo::Retroceso{5, 3}},
      {"next epoch anchored on it", a, next_epoch, cotejo::Coherente{}},
      {"next epoch, wrong anchor", a, with([](SelloEpoca& s) { s.ancla = hash_of(0x01); }, next_epoch),
       cotejo::AnclaRota{}},
      {"an epoch skipped, anchored elsewhere", a,
       with(
           [](SelloEpoca& s) {
             // Epoch 6 skips 5 and names an anchor other than a. The gap alone is no fault: the
             // case after this one jumps to epoch 7 anchored on a and is coherent.
             s.epoca = 6;
             s.ancla = hash_of(0x02);
           },
           next_epoch),
       cotejo::AnclaRota{}},
      {"an epoch skipped, anchored on it", a,
       resigned(CuentaSoberana::reanudar_tras(SEED, 7, 5, a.hash()).sellar(), cuenta), cotejo::Coherente{}},
      {"earlier epoch", next_epoch, with([](SelloEpoca& s) { s.epoca = 3; }, next_epoch),
       cotejo::Retroceso{5, 3}},
      {"foreign key", a, foreign, cotejo::ClaveAjena{}},
      {"foreign key first", foreign, a, cotejo::ClaveAjena{}},
      {"bad signature", a,
       [&] {
         SelloEpoca s = later;
         // One bit is flipped after signing, so every other field still describes a plausible
         // later seal.
         s.firma[0] ^= 0x01;
         return s;
       }(),
       cotejo::FirmaInvalida{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // clave is the key expected of both seals, which is why a foreign seal is tried on either
    // side.
    EXPECT_EQ(cotejar_sello(c.a, c.b, clave), c.expected);
  }
}

TEST(Publicacion, ErrorText) {
  EXPECT_EQ(fork_proof::publicacion::to_string({"sin red"}), "no se pudo publicar el sello: sin red");
}
