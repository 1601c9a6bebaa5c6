#include "fork_proof/testigo.hpp"

#include <algorithm>

#include "log_internal.hpp"

namespace fork_proof::testigo {

using format::tipos::SelloEpoca;

namespace {

// How many leading entries two logs share byte for byte.
std::size_t prefijo_igual(const LogFirmado& a, const LogFirmado& b) {
  const auto [fin_a, fin_b] =
      std::mismatch(a.entradas.begin(), a.entradas.end(), b.entradas.begin(), b.entradas.end());
  return static_cast<std::size_t>(fin_a - a.entradas.begin());
}

std::uint64_t aumento(const SelloEpoca& antes, const SelloEpoca& despues) {
  return despues.gastado > antes.gastado ? despues.gastado - antes.gastado : 0;
}

}  // namespace

const LogFirmado* Testigo::log(const crypto::Ed25519PublicKey& clave) const {
  const auto it = logs_.find(clave);
  return it == logs_.end() ? nullptr : &it->second;
}

const SelloEpoca* Testigo::sello(const crypto::Ed25519PublicKey& clave) const {
  const auto it = sellos_.find(clave);
  return it == sellos_.end() ? nullptr : &it->second;
}

std::optional<PuntoLog> Testigo::checkpoint(const crypto::Ed25519PublicKey& clave) const {
  const LogFirmado* guardado = log(clave);
  if (guardado == nullptr) return std::nullopt;
  return PuntoLog{clave, guardado->cabeza(), guardado->entradas.size()};
}

ResultadoPunto Testigo::cotejar(const PuntoLog& punto) const {
  const LogFirmado* guardado = log(punto.clave_publica);
  if (guardado == nullptr) return ResultadoPunto::Desconocido;
  if (punto.longitud == 0) {
    return punto.cabeza == crypto::Hash{} ? ResultadoPunto::Coincide : ResultadoPunto::Contradice;
  }
  if (punto.longitud - 1 >= guardado->entradas.size()) return ResultadoPunto::Adelantado;
  return guardado->entradas[punto.longitud - 1].resumen() == punto.cabeza ? ResultadoPunto::Coincide
                                                                          : ResultadoPunto::Contradice;
}

// Entries equal byte for byte to stored ones already verified (from the zero
// root, under this same key), so checking starts after them: a log that
// grows by one entry costs one signature check, with every outcome unchanged.
ObservacionLog Testigo::observar_log(const LogFirmado& log) {
  const auto it = logs_.find(log.clave_publica);
  const std::size_t iguales = it == logs_.end() ? 0 : prefijo_igual(it->second, log);
  const crypto::Hash previo = iguales == 0 ? crypto::Hash{} : log.entradas[iguales - 1].resumen();
  if (auto verificado = detail::verificar_tramo(log, iguales, previo); !verificado) {
    return observacion_log::Invalido{verificado.error()};
  }
  if (it == logs_.end()) {
    logs_.emplace(log.clave_publica, log);
    return observacion_log::Nuevo{};
  }

  LogFirmado& guardado = it->second;
  if (auto prueba = detail::detectar_fork_desde(guardado, log, iguales)) {
    return observacion_log::Fork{std::move(*prueba)};
  }
  const std::size_t antes = guardado.entradas.size();
  if (antes >= log.entradas.size()) return observacion_log::SinNovedad{};
  if (iguales == antes) {
    guardado.entradas.insert(guardado.entradas.end(),
                             log.entradas.begin() + static_cast<std::ptrdiff_t>(antes), log.entradas.end());
  } else {
    guardado = log;
  }
  return observacion_log::Avanza{log.entradas.size() - antes};
}

ObservacionSello Testigo::observar_sello(const SelloEpoca& sello) {
  if (!monotonico::verificar_sello(sello)) return observacion_sello::Invalido{};
  const auto it = sellos_.find(sello.clave);
  if (it == sellos_.end()) {
    sellos_.emplace(sello.clave, sello);
    return observacion_sello::Nuevo{};
  }
  SelloEpoca& guardado = it->second;
  if (guardado == sello) return observacion_sello::Repetido{};

  const auto resultado = monotonico::cotejar_sello(guardado, sello, sello.clave);
  if (std::holds_alternative<monotonico::cotejo::Coherente>(resultado)) {
    const std::uint64_t crecido = aumento(guardado, sello);
    guardado = sello;
    return observacion_sello::Avanza{crecido};
  }
  if (const auto* retroceso = std::get_if<monotonico::cotejo::Retroceso>(&resultado)) return *retroceso;
  if (std::holds_alternative<monotonico::cotejo::Bifurcacion>(resultado))
    return observacion_sello::Bifurcacion{};
  // A seal after one this witness missed cannot chain to the reference. It
  // is reported, and adopted: it verified under the account's key and its
  // epoch and total did not go back (those give Retroceso above), and keeping
  // the old reference would report every later seal of the account as broken.
  if (std::holds_alternative<monotonico::cotejo::AnclaRota>(resultado)) {
    const std::uint64_t crecido = aumento(guardado, sello);
    guardado = sello;
    return observacion_sello::AnclaRota{crecido};
  }
  return observacion_sello::Invalido{};
}

}  // namespace fork_proof::testigo
