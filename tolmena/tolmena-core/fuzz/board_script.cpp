// Board scripts, as a user or a language model writes them: every element a
// script adds is stored, and the stored board reads back the same.

#include <cstdint>

#include "compact/compact.hpp"
#include "fuzzing/target.hpp"
#include "tolmena_core/guion.hpp"
#include "tolmena_core/tolmena.hpp"

FUZZ_TARGET(board_script) {
  using fuzzing::check;
  const auto text = fuzzing::as_text(data, size);
  tolmena_core::Tolmena board(1);
  const std::size_t added = board.agregar_guion(text);
  check(added == tolmena_core::guion::parsear_guion(text).size(), "the script reads the same twice");
  check(board.doc().len() == added, "every element the script describes is on the board");
  const compact::Bytes bytes = board.doc_a_bytes();
  const auto stored = tolmena_core::Tolmena::doc_desde_bytes(bytes);
  check(stored.has_value(), "a board built from a script reads back from its bytes");
  check(compact::encode_compact(*stored) == bytes, "a board built from a script reads back the same");
  return 0;
}
