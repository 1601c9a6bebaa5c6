#pragma once
// The toolkit's one writer of diagnostic lines.
//
// Every diagnostic of the toolkit goes through `escribir`: one line per call, written
// to standard error in a single locked write so lines from different threads never
// interleave. When standard error turns out to be a broken pipe the sink mutes itself
// for the rest of the process; it never fails and never stops the program. SIGPIPE is
// ignored process-wide from the first write on, so a closed pipe is an error code, not
// a signal that kills the process.

#include <string>
#include <string_view>
#include <vector>

namespace quorbel_hal::aviso {

// Writes `mensaje` (no line end) and one line feed to standard error, unless muted.
void escribir(std::string_view mensaje);

// True once a write to standard error has failed with a broken pipe.
bool enmudecido();

// Writes `texto` as is to standard output (the caller supplies line breaks); errors are
// ignored and never mute the sink. Used by the repaint-boundary hint report.
void imprimir(std::string_view texto);

// Ignores SIGPIPE for the whole process. Idempotent; `escribir` and `imprimir` call it.
void ignorar_sigpipe();

// A broken invariant or an unrecoverable start-up failure: writes `mensaje` to standard
// error (muted or not) and aborts.
[[noreturn]] void detener(std::string_view mensaje);

// While alive, diverts every line of `escribir` and every text of `imprimir` in the
// process into this object instead of the standard streams (tests). Captures nest; the
// innermost receives.
class Captura {
 public:
  Captura();
  ~Captura();
  Captura(const Captura&) = delete;
  Captura& operator=(const Captura&) = delete;

  // Lines written with `escribir`, without their line feeds.
  std::vector<std::string> lineas() const;
  // Everything written with `imprimir`, concatenated.
  std::string salida() const;

 private:
  friend struct CapturaAcceso;
  std::vector<std::string> lineas_;
  std::string salida_;
  Captura* anterior_ = nullptr;
};

}  // namespace quorbel_hal::aviso
