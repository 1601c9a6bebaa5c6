// Bus events as another program stored or sent them, in either layout: an
// event that reads writes back and reads the same; the current layout is read
// whenever it can be, and an event written in the older one reads back with
// its stored id, no cause and version 1.

#include <cstdint>

#include "compact/compact.hpp"
#include "drumon_core/evento.hpp"
#include "fuzzing/target.hpp"

namespace {

using drumon_core::Evento;
using drumon_core::EventoV1;
using fuzzing::check;

EventoV1 older_layout_of(const Evento& e) {
  return EventoV1{e.id, e.clase, e.ts_us, e.origen, e.titulo, e.sujeto, e.payload};
}

}  // namespace

FUZZ_TARGET(bus_event) {
  const auto bytes = fuzzing::as_bytes(data, size);
  const auto event = Evento::desde_compacto(bytes);
  const auto current = compact::decode_compact<Evento>(bytes);
  const auto older = compact::decode_compact<EventoV1>(bytes);
  check(event.has_value() == (current.has_value() || older.has_value()), "an event reads in either layout");
  if (!event) return 0;
  if (current) check(*event == *current, "the current layout is read first");
  if (!current) {
    check(!event->causa && event->version_id == 1, "an event of the older layout has no cause and version 1");
    check(compact::encode_compact(older_layout_of(*event)) == compact::encode_compact(*older),
          "an event of the older layout keeps its fields");
  }

  const auto written = compact::encode_compact(*event);
  const auto again = Evento::desde_compacto(written);
  check(again.has_value() && *again == *event, "an event writes back and reads the same");
  check(compact::encode_compact(*again) == written, "an event writes the same bytes again");

  const auto as_older = Evento::desde_compacto(compact::encode_compact(older_layout_of(*event)));
  check(as_older.has_value(), "an event written in the older layout reads");
  Evento without_cause = *event;
  without_cause.causa.reset();
  without_cause.version_id = 1;
  check(*as_older == without_cause, "the older layout keeps the stored id and every field but the cause");
  return 0;
}
