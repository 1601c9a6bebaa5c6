/*
 * Checks a signed log's digests and signatures against b3sum and python3-cryptography, and pins
 * which fault its verification reports. A three-entry log is the good sample; each fault case
 * alters a copy of it and expects one particular error. Several cases break more than one rule at
 * once, and so fix the order of the checks on an entry: position, then link to the predecessor,
 * then signature.
 */
#include "fork_proof/log_firmado.hpp"

#include <gtest/gtest.h>

#include "fork_proof/escritor.hpp"
#include "support.hpp"

using fork_proof::ErrorLog;
using fork_proof::Escritor;
using fork_proof::LogFirmado;
using namespace fork_proof_test;

namespace {

LogFirmado three_entries() {
  Escritor escritor = Escritor::desde_semilla(filled(0x21));
  for (const char* carga : {"uno", "dos", "tres"}) escritor.anexar(text_bytes(carga));
  return escritor.log();
}

// S + L: the same scalar as S, not canonically encoded.
crypto::Ed25519Signature with_s_plus_order(crypto::Ed25519Signature signature) {
  // The group order L, lowest byte first, as Ed25519 stores S in the last 32 bytes of a signature.
  const auto order = hex_array<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Addition byte by byte with carry: 0xf0 + 0xed is 0x1dd, which stores 0xdd and carries 1. A
    // canonical S is below L and L is below 2^253, so the sum fits in the 32 bytes and no carry is
    // left at the end.
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

}  // namespace

// The digest is BLAKE3 of seq (little-endian), previo and carga, and the
// signature covers that digest.
TEST(LogFirmado, EntryDigestAndSignaturesAgreeWithOutsideTools) {
  const LogFirmado log = three_entries();
  const auto& entrada = log.entradas[1];
  // The entry at index 1 has seq 1, written as eight bytes with the low byte first, and its
  // payload is the second word, \"dos\".
  const Bytes hashed =
      concat({unhex("01 00 00 00 00 00 00 00"),
              Bytes(entrada.previo.bytes.begin(), entrada.previo.bytes.end()), text_bytes("dos")});
  EXPECT_EQ(hex(entrada.resumen().bytes), b3sum(hashed));
  EXPECT_EQ(entrada.hash(), entrada.resumen());
  // The Python verify call raises on a bad signature, so a count of 3 means that all three entries
  // passed.
  EXPECT_EQ(python_accepted_entries(log), 3u);
  EXPECT_TRUE(entrada.verificar_firma(log.clave_publica));
  EXPECT_FALSE(entrada.verificar_firma(Escritor::desde_semilla(filled(0x22)).clave_publica()));
}

TEST(LogFirmado, VerificationNamesTheFirstFault) {
  const LogFirmado good = three_entries();
  ASSERT_TRUE(good.verificar());

  struct Case {
    const char* name;
    void (*tamper)(LogFirmado&);
    ErrorLog expected;
  };
  // Dropping the middle entry leaves seq 2 at index 1; its previo is wrong there too, yet the
  // position is what gets reported. Likewise, changing previo at the first entry also spoils its
  // signature, but the result is Cadena. Reordering the checks would change these results.
  const Case cases[] = {
      {"first entry numbered 1", [](LogFirmado& l) { l.entradas[0].seq = 1; }, ErrorLog::Secuencia},
      {"entry dropped", [](LogFirmado& l) { l.entradas.erase(l.entradas.begin() + 1); }, ErrorLog::Secuencia},
      {"other root", [](LogFirmado& l) { l.entradas[0].previo = hash_of(0x01); }, ErrorLog::Cadena},
      {"payload byte changed", [](LogFirmado& l) { l.entradas[2].carga[0] ^= 0x01; }, ErrorLog::Firma},
      {"signature of another entry", [](LogFirmado& l) { l.entradas[1].firma = l.entradas[0].firma; },
       ErrorLog::Firma},
      {"non-canonical signature",
       [](LogFirmado& l) { l.entradas[0].firma = with_s_plus_order(l.entradas[0].firma); }, ErrorLog::Firma},
      // The identity point: of small order, refused as a key.
      {"small-order key", [](LogFirmado& l) { l.clave_publica = hex_array<32>("01" + std::string(62, '0')); },
       ErrorLog::Firma},
      // A seq fault before a signature fault is the one reported.
      {"two faults",
       [](LogFirmado& l) {
         l.entradas[0].carga[0] ^= 0x01;
         l.entradas[0].seq = 5;
       },
       ErrorLog::Secuencia},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the untouched log, so its fault is not mixed with an earlier
    // one.
    LogFirmado log = good;
    c.tamper(log);
    const auto result = log.verificar();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(LogFirmado, ErrorsHaveFixedTexts) {
  // The texts are compared in full, so a change of wording or accents has to be made here as well.
  EXPECT_EQ(fork_proof::to_string(ErrorLog::Secuencia), "una entrada del log no está en su posición");
  EXPECT_EQ(fork_proof::to_string(ErrorLog::Cadena), "una entrada del log no sigue a la anterior");
  EXPECT_EQ(fork_proof::to_string(ErrorLog::Firma), "una firma del log no es válida");
}
