// The notes store file from any bytes, tried as the current record and each
// older one: what is accepted is a coherent notebook whose current record
// reads back as itself. Backups go beside a path that does not exist, so the
// target writes nothing.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "compact/compact.hpp"
#include "fuzzing/target.hpp"
#include "vormo_app/notes_file.hpp"

FUZZ_TARGET(notes_file) {
  using fuzzing::check;
  static const std::filesystem::path nowhere =
      std::filesystem::temp_directory_path() / ("vormo-fuzz-" + std::to_string(::getpid())) / "notes.bin";
  const auto state = vormo_app::estado::decode_state(fuzzing::as_bytes(data, size), nowhere);
  if (!state) return 0;
  check(state->store.coherente(), "an accepted notebook is coherent");
  // Vectors may hold not-a-number, so notebooks are compared by their bytes.
  const compact::Bytes bytes = compact::encode_compact(*state);
  const auto again = vormo_app::estado::decode_state(bytes, nowhere);
  check(again.has_value(), "a saved notebook reads back");
  check(compact::encode_compact(*again) == bytes, "a saved notebook reads back as itself");
  return 0;
}
