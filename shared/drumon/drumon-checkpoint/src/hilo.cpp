/*
 * Writes records as signed log entries and reads them back. On the way in, registrar takes its
 * bytes from codificar, which decodes them once as a trial before anything is signed. On the way
 * out, leer_hilo verifies the log and then decodes each payload, and eventos_del_hilo builds on
 * that result, so it fails with the same errors.
 */
#include "drumon_checkpoint/hilo.hpp"

namespace drumon_checkpoint {

// leer_hilo carries a log error over by casting its number, so moving one of these codes would
// report the wrong cause; here it stops the build instead. A log error added later needs a
// matching code in ErrorHilo too.
static_assert(static_cast<int>(ErrorHilo::Secuencia) == static_cast<int>(fork_proof::ErrorLog::Secuencia) &&
              static_cast<int>(ErrorHilo::Cadena) == static_cast<int>(fork_proof::ErrorLog::Cadena) &&
              static_cast<int>(ErrorHilo::Firma) == static_cast<int>(fork_proof::ErrorLog::Firma));

std::expected<compact::Bytes, compact::CompactError> Registro::codificar() const {
  auto bytes = compact::try_encode_compact(*this);
  if (!bytes) return bytes;
  // Texts are written as they are; one that is not UTF-8 would make the entry
  // unreadable, so it is caught here rather than by whoever reads the thread.
  if (auto leido = desde_carga(*bytes); !leido) return std::unexpected(leido.error());
  return bytes;
}

compact::Bytes Registro::canonizar() const {
  // An empty result can only mean refusal: an encoded record has at least the byte of its variant
  // index.
  return codificar().value_or(compact::Bytes{});
}

std::expected<Registro, compact::CompactError> Registro::desde_carga(std::span<const std::uint8_t> carga) {
  return compact::decode_compact<Registro>(carga);
}

std::string_view to_string(ErrorHilo error) {
  switch (error) {
    case ErrorHilo::Secuencia:
      return fork_proof::to_string(fork_proof::ErrorLog::Secuencia);
    case ErrorHilo::Cadena:
      return fork_proof::to_string(fork_proof::ErrorLog::Cadena);
    case ErrorHilo::Firma:
      return fork_proof::to_string(fork_proof::ErrorLog::Firma);
    case ErrorHilo::CargaIlegible:
      return "una entrada del hilo no es un registro legible";
  }
  return "error de hilo desconocido";
}

std::expected<void, compact::CompactError> registrar(fork_proof::Escritor& escritor,
                                                     const Registro& registro) {
  auto bytes = registro.codificar();
  if (!bytes) return std::unexpected(bytes.error());
  escritor.anexar(std::move(*bytes));
  return {};
}

std::expected<std::vector<Registro>, ErrorHilo> leer_hilo(const fork_proof::LogFirmado& log) {
  // Verification comes before decoding, so a payload altered after signing is reported as a log
  // error and not as CargaIlegible.
  if (auto verificado = log.verificar(); !verificado) {
    return std::unexpected(static_cast<ErrorHilo>(verificado.error()));
  }
  std::vector<Registro> registros;
  registros.reserve(log.entradas.size());
  for (const auto& entrada : log.entradas) {
    auto registro = Registro::desde_carga(entrada.carga);
    if (!registro) return std::unexpected(ErrorHilo::CargaIlegible);
    registros.push_back(std::move(*registro));
  }
  return registros;
}

std::expected<std::vector<drumon_core::Evento>, ErrorHilo> eventos_del_hilo(
    const fork_proof::LogFirmado& log) {
  auto registros = leer_hilo(log);
  if (!registros) return std::unexpected(registros.error());
  std::vector<drumon_core::Evento> eventos;
  for (const auto& registro : *registros) {
    if (const auto* checkpoint = std::get_if<Checkpoint>(&registro.contenido)) {
      eventos.push_back(checkpoint->a_evento());
    }
  }
  return eventos;
}

}  // namespace drumon_checkpoint
