// The menu model as an application hands it over in its compact encoding:
// what reads writes again and reads back equal.

#include <cstdint>

#include "app_bus/menu.hpp"
#include "compact/compact.hpp"
#include "fuzzing/target.hpp"

FUZZ_TARGET(menu) {
  using fuzzing::check;
  const auto bytes = fuzzing::as_bytes(data, size);
  const auto bar = compact::decode_compact<app_bus::AppMenu>(bytes);
  if (!bar) return 0;
  const compact::Bytes written = compact::encode_compact(*bar);
  const auto again = compact::decode_compact<app_bus::AppMenu>(written);
  check(again.has_value() && *again == *bar, "a written menu bar reads back equal");
  check(compact::encode_compact(*again) == written, "a written menu bar writes the same bytes again");
  return 0;
}
