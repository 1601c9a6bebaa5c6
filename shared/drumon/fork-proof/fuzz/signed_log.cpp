// Signed logs as another holder hands a copy back: a log written from the
// input's seed and payloads verifies and resumes; one changed field of one
// entry fails at that entry with the error of that field, and the copy no
// longer resumes; a writer of the same seed that signs a different entry at
// some position is caught with a proof that verifies.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "compact/compact.hpp"
#include "fork_proof/escritor.hpp"
#include "fork_proof/fork_proof.hpp"
#include "fork_proof/log_firmado.hpp"
#include "fork_proof/monotonico.hpp"
#include "fuzzing/target.hpp"

namespace {

using fuzzing::check;
using fork_proof::ErrorLog;

// The input: what to write, then which field of which entry a holder changed.
struct LogPlan {
  std::array<std::uint8_t, 32> semilla{};
  std::vector<compact::Bytes> cargas;
  std::uint8_t campo = 0;     // 0 payload, 1 position, 2 predecessor, 3 signature
  std::uint8_t posicion = 0;  // the entry changed, modulo the log's length
  std::uint8_t mascara = 0;   // xor-ed into one byte of the field (0: one bit)
  COMPACT_FIELDS(semilla, cargas, campo, posicion, mascara)
};

constexpr std::size_t MAX_ENTRIES = 8;

fork_proof::LogFirmado changed(fork_proof::LogFirmado log, const LogPlan& plan, ErrorLog& expected) {
  auto& entry = log.entradas[plan.posicion % log.entradas.size()];
  const std::uint8_t mask = plan.mascara == 0 ? 1 : plan.mascara;
  switch (plan.campo % 4) {
    case 0:
      if (entry.carga.empty()) {
        entry.carga.push_back(mask);
      } else {
        entry.carga[plan.mascara % entry.carga.size()] ^= mask;
      }
      expected = ErrorLog::Firma;
      break;
    case 1:
      entry.seq ^= mask;
      expected = ErrorLog::Secuencia;
      break;
    case 2:
      entry.previo.bytes[plan.mascara % entry.previo.bytes.size()] ^= mask;
      expected = ErrorLog::Cadena;
      break;
    default:
      entry.firma[plan.mascara % entry.firma.size()] ^= mask;
      expected = ErrorLog::Firma;
      break;
  }
  return log;
}

void check_fork(const LogPlan& plan, const fork_proof::LogFirmado& log) {
  const std::size_t at = plan.posicion % log.entradas.size();
  auto other = fork_proof::Escritor::desde_semilla(plan.semilla);
  for (std::size_t i = 0; i < at; ++i) other.anexar(log.entradas[i].carga);
  auto different = log.entradas[at].carga;
  different.push_back(plan.mascara);
  other.anexar(std::move(different));
  const auto proof = fork_proof::detectar_fork(log, other.log());
  check(proof.has_value() && proof->seq == at, "a second entry signed at one position is caught there");
  check(proof->verificar(), "a fork proof verifies");
  auto same = *proof;
  same.entrada_b = same.entrada_a;
  check(!same.verificar(), "a proof of one entry twice does not verify");
}

}  // namespace

FUZZ_TARGET(signed_log) {
  auto plan = compact::decode_compact<LogPlan>(fuzzing::as_bytes(data, size));
  if (!plan) return 0;
  if (plan->cargas.size() > MAX_ENTRIES) plan->cargas.resize(MAX_ENTRIES);

  auto writer = fork_proof::Escritor::desde_semilla(plan->semilla);
  for (const auto& carga : plan->cargas) {
    if (const auto avance = fork_proof::monotonico::Avance::de_carga(carga)) {
      const auto back = avance->a_carga();
      check(std::equal(back.begin(), back.end(), carga.begin(), carga.end()),
            "a spending step writes back its payload");
    }
    writer.anexar(carga);
  }
  const fork_proof::LogFirmado log = writer.log();
  check(log.verificar().has_value(), "a written log verifies");
  check(log.cabeza() == (log.entradas.empty() ? crypto::Hash{} : writer.cabeza()), "the log's head is its last entry");
  check(fork_proof::Escritor::reanudar(plan->semilla, log).has_value(), "a written log resumes");
  check(!fork_proof::detectar_fork(log, log), "a log does not fork from itself");
  if (log.entradas.empty()) return 0;

  ErrorLog expected = ErrorLog::Firma;
  const auto copy = changed(log, *plan, expected);
  const auto verdict = copy.verificar();
  check(!verdict.has_value() && verdict.error() == expected, "a changed entry fails with its field's error");
  check(!fork_proof::Escritor::reanudar(plan->semilla, copy), "a changed log does not resume");
  check_fork(*plan, log);
  return 0;
}
