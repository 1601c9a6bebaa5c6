// A stored or received board's element map, read from any bytes: what reads
// writes back to the same bytes, and a board opened over it keeps working
// (its own writes apply, undo takes them back, merging the map again is a no-op).

#include <cstdint>

#include "compact/compact.hpp"
#include "fuzzing/target.hpp"
#include "tolmena_core/tolmena.hpp"

namespace {

using fuzzing::check;
using tolmena_core::Doc;
using tolmena_core::Tolmena;

void check_board_over(const Doc& doc) {
  Tolmena board = Tolmena::desde_doc(1, doc);
  const tolmena_core::Elemento mark = tolmena_core::Rectangulo{};
  const auto id = board.agregar(mark);
  check(doc.get(id) == nullptr, "a new id names no live element of the stored map");
  check(board.doc().get(id) != nullptr, "the board's own write applies");
  board.fusionar(doc);
  check(board.doc().get(id) != nullptr, "merging the stored map again keeps the board's write");
  check(board.deshacer() == id && board.doc().get(id) == nullptr, "undo takes the write back");
}

}  // namespace

FUZZ_TARGET(board_doc) {
  const auto doc = Tolmena::doc_desde_bytes(fuzzing::as_bytes(data, size));
  if (!doc) return 0;
  // Trees of floats may hold not-a-number, so maps are compared by their bytes.
  const compact::Bytes bytes = compact::encode_compact(*doc);
  const auto again = Tolmena::doc_desde_bytes(bytes);
  check(again.has_value(), "a written map reads back");
  check(compact::encode_compact(*again) == bytes, "a written map reads back the same");
  check_board_over(*doc);
  return 0;
}
