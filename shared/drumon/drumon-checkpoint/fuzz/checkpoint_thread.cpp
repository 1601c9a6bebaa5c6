// Checkpoint threads as another holder signed them: any entries, signed in
// turn from the zero root. A thread reads exactly when each entry is a record,
// as those records; a record read writes again to bytes that read the same;
// the thread's events are its checkpoints' events, each leading back to its
// checkpoint; and a thread written from the records reads them back.
//
// The input: the entries' payloads as a compact list of byte strings, or, when
// it is not wholly one, the whole input as one entry.

#include <array>
#include <cstdint>
#include <vector>

#include "compact/compact.hpp"
#include "drumon_checkpoint/hilo.hpp"
#include "fork_proof/escritor.hpp"
#include "fuzzing/target.hpp"

namespace {

using drumon_checkpoint::Checkpoint;
using drumon_checkpoint::Registro;
using fuzzing::check;

constexpr std::size_t MAX_ENTRIES = 8;

fork_proof::Escritor writer() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  return fork_proof::Escritor::desde_semilla(seed);
}

void check_record(const Registro& record) {
  const auto bytes = record.codificar();
  check(bytes.has_value(), "a record read encodes again");
  const auto again = Registro::desde_carga(*bytes);
  check(again.has_value() && *again == record, "a record writes to bytes that read the same");
  check(record.canonizar() == *bytes, "a record's canonical bytes are its encoding");
}

void check_events(const fork_proof::LogFirmado& log, const std::vector<Registro>& records) {
  const auto events = drumon_checkpoint::eventos_del_hilo(log);
  check(events.has_value(), "a thread that reads has events");
  std::size_t at = 0;
  for (const auto& record : records) {
    const auto* checkpoint = std::get_if<Checkpoint>(&record.contenido);
    if (checkpoint == nullptr) continue;
    check(at < events->size() && (*events)[at] == checkpoint->a_evento(),
          "each checkpoint is an event, in order");
    Checkpoint expected = *checkpoint;
    expected.autor = drumon_checkpoint::Humano{};
    check(Checkpoint::desde_evento((*events)[at]) == expected, "a checkpoint's event leads back to it");
    ++at;
  }
  check(at == events->size(), "proposals are no events");
}

}  // namespace

FUZZ_TARGET(checkpoint_thread) {
  const auto input = fuzzing::as_bytes(data, size);
  const auto list = compact::decode_compact_prefix<std::vector<compact::Bytes>>(input);
  std::vector<compact::Bytes> payloads =
      list && list->consumed == input.size()
          ? list->value
          : std::vector<compact::Bytes>{compact::Bytes(input.begin(), input.end())};
  if (payloads.size() > MAX_ENTRIES) payloads.resize(MAX_ENTRIES);

  auto signer = writer();
  std::vector<Registro> expected;
  bool all_records = true;
  for (const auto& payload : payloads) {
    signer.anexar(payload);
    if (auto record = Registro::desde_carga(payload)) {
      check_record(*record);
      expected.push_back(std::move(*record));
    } else {
      all_records = false;
    }
  }
  const auto read = drumon_checkpoint::leer_hilo(signer.log());
  check(read.has_value() == all_records, "a thread reads exactly when each entry is a record");
  if (!read) {
    check(read.error() == drumon_checkpoint::ErrorHilo::CargaIlegible,
          "a signed thread fails only on its payloads");
    return 0;
  }
  check(*read == expected, "a thread reads as its entries' records");
  check_events(signer.log(), *read);

  auto rewriter = writer();
  for (const auto& record : *read)
    check(drumon_checkpoint::registrar(rewriter, record).has_value(), "a record read is written");
  const auto reread = drumon_checkpoint::leer_hilo(rewriter.log());
  check(reread.has_value() && *reread == *read, "a thread written from its records reads them back");
  return 0;
}
