// Prints the title of every note in a notes.bin, one a line, as the notebook's
// own reader finds them; exits 1 when the file does not decode. The kill
// stress script compares what it saw on disk before a kill with what is there
// after it.

#include <cstdio>
#include <variant>

#include "vormo_app/notes_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s notes.bin\n", argv[0]);
    return 2;
  }
  const auto read = vormo_app::estado::load_state(argv[1]);
  const auto* state = std::get_if<vormo_app::estado::PersistedState>(&read);
  if (!state) {
    std::fprintf(stderr, "notes.bin no se puede leer\n");
    return 1;
  }
  for (const auto& [id, note] : state->store.notes()) std::printf("%s\n", note.title.c_str());
  return 0;
}
