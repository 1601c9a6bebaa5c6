/*
 * Gathers what an event needs from the process around it (time, socket location, inherited cause)
 * and sends events without reporting failure. The cause goes from DRUMON_CAUSE through
 * causa_de_texto into one cell shared by the whole process, and con_causa_heredada puts it into
 * events that lack one. The silent senders open a connection of their own on each call, make one
 * request and discard its result.
 */
#include "drumon_emit/emit.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "crypto/hex.hpp"
#include "drumon_emit/causa.hpp"
#include "drumon_emit/emisor.hpp"
#include "env/env.hpp"
#include "unicode/unicode.hpp"

namespace drumon_emit {

std::uint64_t ahora_usec(const env::Clock& reloj) {
  const auto desde_epoca = reloj.wall().time_since_epoch();
  if (desde_epoca.count() < 0) return 0;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(desde_epoca);
  // The part below a second, cut to whole microseconds: 1'500'000'999 ns splits into 1 s and
  // 500'000'999 ns, giving 1'500'000.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(desde_epoca - s);
  return static_cast<std::uint64_t>(s.count()) * 1'000'000u + static_cast<std::uint64_t>(ns.count()) / 1'000u;
}

std::uint64_t ahora_usec() { return ahora_usec(env::system_clock()); }

std::optional<std::filesystem::path> socket_path() {
  const auto dir = env::get("XDG_RUNTIME_DIR");
  if (!dir || dir->empty() || dir->front() != '/') return std::nullopt;
  struct stat st{};
  if (::stat(dir->c_str(), &st) != 0) return std::nullopt;
  // Any permission bit for group or others refuses the folder: 0755 & 077 leaves 055, while 0700
  // leaves 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return std::filesystem::path(*dir) / "drumon.sock";
}

std::string a_hex(const crypto::Hash& bytes) { return bytes.to_hex(); }

std::optional<crypto::Hash> de_hex(std::string_view texto) { return crypto::Hash::from_hex(texto); }

namespace {

CeldaCausa& celda_del_proceso() {
  static CeldaCausa celda;
  return celda;
}

}  // namespace

std::optional<crypto::Hash> causa_de_texto(std::string_view valor) { return de_hex(unicode::trim_white_space(valor)); }

const std::optional<crypto::Hash>& CeldaCausa::get() {
  // Concurrent first callers wait here until the value is stored. A missing or malformed variable
  // is settled as none just as finally.
  std::call_once(once_, [this] {
    if (const auto valor = env::get("DRUMON_CAUSE")) causa_ = causa_de_texto(*valor);
  });
  return causa_;
}

const std::optional<crypto::Hash>& causa_heredada() { return celda_del_proceso().get(); }

drumon_core::Evento con_causa_heredada(drumon_core::Evento evento, const std::optional<crypto::Hash>& heredada) {
  if (evento.causa || !heredada) return evento;
  return std::move(evento).con_causa(*heredada);
}

drumon_core::Evento con_causa_heredada(drumon_core::Evento evento) {
  return con_causa_heredada(std::move(evento), causa_heredada());
}

void emitir_silencioso(const drumon_core::Evento& evento) {
  // The cause is settled at the first emission, whether or not a bus answers.
  const auto con_causa = con_causa_heredada(evento);
  auto emisor = Emisor::conectar();
  if (!emisor) return;
  (void)emisor->emitir(con_causa);
}

void registrar_silencioso() {
  auto emisor = Emisor::conectar();
  if (!emisor) return;
  (void)emisor->registrar({});
}

}  // namespace drumon_emit
