/*
 * Follows threads from the bytes of one record to a whole signed log: both record kinds, reading
 * back as records and as events, every error a read can give, and the refusal of a record that
 * cannot be encoded. Threads are built with registrar on an Escritor from one shared seed and read
 * through its log. Bad threads come from another root, from edited copies of the log, or from
 * calling anexar directly, which skips the check that registrar makes.
 */
#include "drumon_checkpoint/hilo.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"

using drumon_checkpoint::Checkpoint;
using drumon_checkpoint::ErrorHilo;
using drumon_checkpoint::eventos_del_hilo;
using drumon_checkpoint::Humano;
using drumon_checkpoint::Ia;
using drumon_checkpoint::leer_hilo;
using drumon_checkpoint::Propuesta;
using drumon_checkpoint::registrar;
using drumon_checkpoint::Registro;
using drumon_checkpoint::Veredicto;
using fork_proof::Escritor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Only the first byte is given; the other 31 are zero.
const std::array<std::uint8_t, 32> SEED = {0x61};

crypto::Hash hash_of(std::uint8_t b) {
  crypto::Hash h;
  h.bytes.fill(b);
  return h;
}

// The author is an Ia, so its loss on the way through an event can be seen, and the title holds a
// character that takes two bytes in UTF-8.
Checkpoint checkpoint(std::string clave, std::uint64_t ts_us) {
  return Checkpoint{"vormo", std::move(clave), "título", hash_of(0xab), std::nullopt, ts_us, Ia{"modelo"}};
}

Propuesta propuesta() {
  return Propuesta{hash_of(0x01), hash_of(0x02), "a", "b", Veredicto{3, {1, 300}}, 9};
}

std::string hex(std::span<const std::uint8_t> bytes) {
  return crypto::to_hex(bytes);
}

}  // namespace

TEST(Registro, EncodingsAsWritten) {
  Propuesta sin_veredicto = propuesta();
  sin_veredicto.veredicto.reset();
  sin_veredicto.valor_64 = 300;
  const std::string hashes = hex(hash_of(0x01).bytes) + hex(hash_of(0x02).bytes);
  // The leading 01 is the variant index of Propuesta. After the two bare hashes come the texts
  // with their lengths, 00 for no veredicto, and 300 as ac02.
  EXPECT_EQ(hex(Registro{sin_veredicto}.canonizar()), "01" + hashes +
                                                          "0161"
                                                          "0162"
                                                          "00"
                                                          "ac02");

  const Registro con_veredicto{Propuesta{hash_of(0x01), hash_of(0x02), "", "", Veredicto{200, {}}, 0}};
  // The two 00 after the hashes are the empty texts and 01 says a veredicto follows. Its codigo
  // 200 is c801 (72 plus the continuation bit, then 1), its empty valores are 00, and the last 00
  // is valor_64.
  EXPECT_EQ(hex(con_veredicto.canonizar()), "01" + hashes +
                                                "00"
                                                "00"
                                                "01"
                                                "c801"
                                                "00"
                                                "00");

  const Registro punto{Checkpoint{"v", "k", "t", hash_of(0x03), hash_of(0x04), 1, Ia{"m"}}};
  // Index 00 marks a Checkpoint. The 01 between the hashes says padre is present; after them come
  // ts_us 1, the index of Ia, and the model.
  EXPECT_EQ(hex(punto.canonizar()),
            "00"
            "0176"
            "016b"
            "0174" +
                hex(hash_of(0x03).bytes) + "01" + hex(hash_of(0x04).bytes) +
                "01"
                "01"
                "016d");

  for (const Registro& r : {Registro{sin_veredicto}, con_veredicto, punto}) {
    EXPECT_EQ(Registro::desde_carga(r.canonizar()), r);
  }
  Bytes trailing = punto.canonizar();
  trailing.push_back(0xff);
  EXPECT_EQ(Registro::desde_carga(trailing), punto);
  // There are two alternatives, so index 2 names none; the empty input lacks even an index.
  EXPECT_FALSE(Registro::desde_carga(Bytes{0x02}).has_value());
  EXPECT_FALSE(Registro::desde_carga(Bytes{}).has_value());
}

TEST(Hilo, ReadsBackRecordsAndCheckpointEvents) {
  Escritor escritor = Escritor::desde_semilla(SEED);
  // A log with no entries is a valid thread of zero records, not an error.
  const auto empty_records = leer_hilo(escritor.log());
  ASSERT_TRUE(empty_records.has_value());
  EXPECT_TRUE(empty_records->empty());
  EXPECT_TRUE(eventos_del_hilo(escritor.log()).value().empty());

  // The proposal sits between the checkpoints, so skipping it must neither stop the walk nor leave
  // a gap: the third record becomes the second event.
  const std::vector<Registro> written = {Registro{checkpoint("nota:1", 10)}, Registro{propuesta()},
                                         Registro{checkpoint("nota:2", 20)}};
  for (const auto& r : written) ASSERT_TRUE(registrar(escritor, r).has_value());

  EXPECT_EQ(leer_hilo(escritor.log()), written);
  const auto eventos = eventos_del_hilo(escritor.log());
  ASSERT_TRUE(eventos.has_value());
  ASSERT_EQ(eventos->size(), 2u);
  EXPECT_EQ((*eventos)[0], checkpoint("nota:1", 10).a_evento());
  EXPECT_EQ((*eventos)[1].sujeto, "nota:2");
  for (const auto& e : *eventos) {
    EXPECT_EQ(e.causa, std::nullopt);
    EXPECT_EQ(e.version_id, 1);
    // The author is not carried: reading the event back gives Humano.
    EXPECT_EQ(Checkpoint::desde_evento(e)->autor, drumon_checkpoint::Autor{Humano{}});
  }
}

TEST(Hilo, ReadingFailsWholeOnTheFirstBadEntry) {
  // The record and its signature are sound here; only the starting root differs from zero, which
  // gives Cadena.
  Escritor other_root = Escritor::desde_semilla_con_raiz(SEED, hash_of(0x01));
  ASSERT_TRUE(registrar(other_root, Registro{propuesta()}).has_value());
  EXPECT_EQ(leer_hilo(other_root.log()), std::unexpected(ErrorHilo::Cadena));
  EXPECT_EQ(eventos_del_hilo(other_root.log()), std::unexpected(ErrorHilo::Cadena));

  Escritor escritor = Escritor::desde_semilla(SEED);
  ASSERT_TRUE(registrar(escritor, Registro{checkpoint("nota:1", 1)}).has_value());
  ASSERT_TRUE(registrar(escritor, Registro{propuesta()}).has_value());
  auto changed = escritor.log();
  // The last byte is valor_64, so 9 becomes 8 and the payload still decodes as a record. Only the
  // signature can tell, and the edit is on a copy, leaving the writer's own log intact for the
  // steps below.
  changed.entradas[1].carga.back() ^= 0x01;
  EXPECT_EQ(leer_hilo(changed), std::unexpected(ErrorHilo::Firma));
  auto renumbered = escritor.log();
  renumbered.entradas[0].seq = 1;
  EXPECT_EQ(leer_hilo(renumbered), std::unexpected(ErrorHilo::Secuencia));

  escritor.anexar(Bytes{0x07});  // signed, but no record
  // The log itself verifies, and the two good records before the bad entry are not returned
  // either.
  EXPECT_EQ(leer_hilo(escritor.log()), std::unexpected(ErrorHilo::CargaIlegible));
  EXPECT_EQ(eventos_del_hilo(escritor.log()), std::unexpected(ErrorHilo::CargaIlegible));
  EXPECT_EQ(drumon_checkpoint::to_string(ErrorHilo::CargaIlegible),
            "una entrada del hilo no es un registro legible");
  EXPECT_EQ(drumon_checkpoint::to_string(ErrorHilo::Firma),
            fork_proof::to_string(fork_proof::ErrorLog::Firma));
}

// A record whose text is not UTF-8 would never read back; it is refused
// before anything is signed, so the thread stays readable.
TEST(Hilo, UnencodableRecordIsRefusedAndNothingAppended) {
  Escritor escritor = Escritor::desde_semilla(SEED);
  ASSERT_TRUE(registrar(escritor, Registro{checkpoint("nota:1", 1)}).has_value());
  Checkpoint bad = checkpoint("nota:2", 2);
  // The byte 0xff never occurs in UTF-8, so encoding writes it but the trial decode in codificar
  // refuses it.
  bad.titulo = "\xff\xfe";
  const auto refused = registrar(escritor, Registro{bad});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), compact::CompactError::InvalidUtf8);
  EXPECT_TRUE(Registro{bad}.canonizar().empty());
  // The earlier record is still the only entry, so the refusal left the log as it was.
  EXPECT_EQ(escritor.log().entradas.size(), 1u);
  EXPECT_TRUE(leer_hilo(escritor.log()).has_value());
}
