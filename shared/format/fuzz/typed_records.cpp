// The family's typed and signed records, grants and errands as peers and
// stores hand them over: the same bytes go through every reader. A record
// that reads writes again and reads back equal from what it wrote, which
// reads back to the same bytes again. (Readers take longer-than-needed
// integers, so what it wrote need not be the bytes it was read from.)

#include <cstdint>
#include <span>

#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/firma.hpp"
#include "format/grafo.hpp"
#include "format/recado.hpp"
#include "format/tipos.hpp"
#include "format/unidad.hpp"
#include "fuzzing/target.hpp"

namespace {

using fuzzing::check;

template <class Record>
void check_record(std::span<const std::uint8_t> bytes) {
  const auto record = Record::deserializar(bytes);
  if (!record) return;
  const auto written = record->serializar();
  check(written.has_value(), "a record that reads writes");
  const auto again = Record::deserializar(*written);
  check(again.has_value() && *again == *record, "a written record reads back equal");
  check(again->serializar() == written, "a written record writes the same bytes again");
}

void check_cells(std::span<const std::uint8_t> bytes) {
  const auto cells = format::grafo::deserializar_celdas(bytes);
  if (!cells) return;
  const auto written = format::grafo::serializar_celdas(*cells);
  check(written.has_value(), "a cell list that reads writes");
  const auto again = format::grafo::deserializar_celdas(*written);
  check(again.has_value() && *again == *cells, "a written cell list reads back equal");
}

}  // namespace

FUZZ_TARGET(typed_records) {
  const auto bytes = fuzzing::as_bytes(data, size);
  check_record<format::tipos::Canal>(bytes);
  check_record<format::tipos::Objeto>(bytes);
  check_record<format::tipos::Manifiesto>(bytes);
  check_record<format::tipos::SuperBloque>(bytes);
  check_record<format::tipos::Configuracion>(bytes);
  check_record<format::tipos::ManifiestoFirmado>(bytes);
  check_record<format::firma::CuadernoFirmado>(bytes);
  check_record<format::firma::OverlayRevocacion>(bytes);
  check_record<format::firma::ConcesionCapacidad>(bytes);
  check_record<format::grafo::Arbol>(bytes);
  check_record<format::grafo::ValorConflictuado>(bytes);
  check_cells(bytes);
  check_record<format::concesion_tejido::ConcesionTejido>(bytes);
  check_record<format::agente::ConcesionAgente>(bytes);
  check_record<format::unidad::ConcesionUnidad>(bytes);
  check_record<format::recado::Recado>(bytes);
  return 0;
}
