// Project files of every version from any bytes, read from memory as opening
// a file reads them: a project that opens saves as a current file that opens
// to the same project, with a default report, and saving that again writes
// the same bytes.

#include <cstdint>

#include "archivo.hpp"
#include "fuzzing/target.hpp"

FUZZ_TARGET(proyecto) {
  using fuzzing::check;
  namespace archivo = dravo_proyecto::archivo;
  const auto opened = archivo::decode_con_informe(fuzzing::as_bytes(data, size));
  if (!opened) return 0;
  const auto saved = archivo::encode(opened->proyecto);
  check(saved.has_value(), "an opened project saves");
  const auto reopened = archivo::decode_con_informe(*saved);
  check(reopened.has_value(), "a saved project opens");
  check(reopened->informe == dravo_proyecto::migracion::InformeMigracion{},
        "a current file needs no upgrade");
  // Documents may hold not-a-number scores, so projects are compared by their bytes.
  const auto resaved = archivo::encode(reopened->proyecto);
  check(resaved.has_value() && *resaved == *saved, "a saved project opens as itself");
  return 0;
}
