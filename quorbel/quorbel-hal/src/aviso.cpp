/*
 * Sends notices to stderr and text to stdout with raw writes, unless a live capture takes them
 * into memory. Captures form a linked stack whose innermost member gets the text, and one mutex
 * guards both the stack and the captured contents. SIGPIPE is ignored before each raw write, so a
 * closed reader appears as EPIPE, which mutes later notices when `escribir` meets it. The fatal
 * path bypasses captures and aborts.
 */
#include "quorbel_hal/aviso.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace quorbel_hal::aviso {

// Callers hold captura_mutex() while they use these references.
struct CapturaAcceso {
  static std::vector<std::string>& lineas(Captura& c) { return c.lineas_; }
  static std::string& salida(Captura& c) { return c.salida_; }
  static Captura*& anterior(Captura& c) { return c.anterior_; }
};

namespace {

std::atomic<bool> ENMUDECIDO{false};

std::mutex& captura_mutex() {
  static std::mutex m;
  return m;
}

// The innermost live capture, guarded by captura_mutex().
Captura* captura_activa = nullptr;

enum class Resultado { Escrito, TuberiaRota, OtroError };

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
Resultado escribir_todo(int fd, std::string_view bytes) {
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EPIPE ? Resultado::TuberiaRota : Resultado::OtroError;
    }
    // No progress and no errno to judge by: retrying could spin forever.
    if (n == 0) return Resultado::OtroError;
    hecho += static_cast<std::size_t>(n);
  }
  return Resultado::Escrito;
}

// True when a live capture took the text.
template <class F>
bool a_captura(F&& guardar) {
  // Held while `guardar` runs, so it must not call `escribir` or `imprimir`: the mutex is not
  // recursive.
  std::lock_guard lock(captura_mutex());
  if (captura_activa == nullptr) return false;
  guardar(*captura_activa);
  return true;
}

}  // namespace

void ignorar_sigpipe() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    struct sigaction accion {};
    accion.sa_handler = SIG_IGN;
    sigemptyset(&accion.sa_mask);
    ::sigaction(SIGPIPE, &accion, nullptr);
  });
}

void escribir(std::string_view mensaje) {
  // Tested before the capture, so once muted, captures record no notices either.
  if (ENMUDECIDO.load(std::memory_order_relaxed)) return;
  if (a_captura([&](Captura& c) { CapturaAcceso::lineas(c).emplace_back(mensaje); })) return;
  ignorar_sigpipe();

  // Text and newline share one buffer, so a full write emits the line whole.
  std::string linea;
  linea.reserve(mensaje.size() + 1);
  linea.append(mensaje);
  linea.push_back('\n');

  // Locking the stdio stream too keeps stdio writers elsewhere from splitting the line.
  flockfile(stderr);
  Resultado r = escribir_todo(STDERR_FILENO, linea);
  funlockfile(stderr);
  if (r == Resultado::TuberiaRota) ENMUDECIDO.store(true, std::memory_order_relaxed);
}

bool enmudecido() { return ENMUDECIDO.load(std::memory_order_relaxed); }

void imprimir(std::string_view texto) {
  if (a_captura([&](Captura& c) { CapturaAcceso::salida(c).append(texto); })) return;
  ignorar_sigpipe();
  // Text still buffered by stdio must go out first, or this raw write would overtake it.
  std::fflush(stdout);
  flockfile(stdout);
  (void)escribir_todo(STDOUT_FILENO, texto);
  funlockfile(stdout);
}

// Ignores the mute flag, and a failed write still reaches the abort.
void detener(std::string_view mensaje) {
  ignorar_sigpipe();
  std::string linea(mensaje);
  linea.push_back('\n');
  (void)escribir_todo(STDERR_FILENO, linea);
  std::abort();
}

Captura::Captura() {
  std::lock_guard lock(captura_mutex());
  anterior_ = captura_activa;
  captura_activa = this;
}

Captura::~Captura() {
  std::lock_guard lock(captura_mutex());
  // Captures end in reverse order of creation; unlink wherever this one sits.
  Captura** enlace = &captura_activa;
  while (*enlace != nullptr && *enlace != this) enlace = &CapturaAcceso::anterior(**enlace);
  // The next outer capture, if there is one, receives text again.
  if (*enlace == this) *enlace = anterior_;
}

// Returns a copy made under the lock, which later notices don't change.
std::vector<std::string> Captura::lineas() const {
  std::lock_guard lock(captura_mutex());
  return lineas_;
}

std::string Captura::salida() const {
  std::lock_guard lock(captura_mutex());
  return salida_;
}

}  // namespace quorbel_hal::aviso
