/*
 * Carries a message as a run of numbered fragments and lays out the requests and responses sent
 * inside it. trocear_puente cuts the message and puts a header on each piece;
 * ArmadorPuente::absorber takes the pieces back in strict index order and gathers their payloads
 * in the caller's buffer. The request and response functions are a separate layer that reads and
 * writes message bodies. Integers are big-endian, texts carry a u16 length, and the body is
 * whatever remains at the end.
 */
#include "format/puente.hpp"

#include <algorithm>
#include <cstring>

#include "be.hpp"
#include "env/env.hpp"

namespace format::cable {

namespace {

// The largest length a u16 prefix can state. Both writers check it first, because escribir_texto
// narrows the size to 16 bits.
constexpr std::size_t TEXTO_MAXIMO = 0xFFFF;

// Reads two bytes unconditionally, so absorber tests the frame's size before calling it.
bool es_magia_puente(std::span<const std::uint8_t> f) { return f[0] == 'P' && f[1] == 'R'; }

std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Reads a u16 length and that many bytes of UTF-8 at `at`; moves `at` past them.
std::optional<std::string_view> leer_texto(std::span<const std::uint8_t> bytes, std::size_t& at,
                                           std::size_t minimo_tras) {
  // The two length bytes must already be known to exist: callers ensure it by a minimum size, or
  // by minimo_tras on the text before.
  const auto n = detail::get_be<std::uint16_t>(&bytes[at]);
  // With 5 bytes, at = 1 and minimo_tras = 2, a length of 0 needs exactly 5 and passes; a length
  // of 1 needs 6 and fails.
  if (bytes.size() < at + 2 + n + minimo_tras) return std::nullopt;
  const auto texto = as_text(bytes.subspan(at + 2, n));
  if (!env::is_valid_utf8(texto)) return std::nullopt;
  at += 2 + n;
  return texto;
}

// Checks neither length nor room: the caller has sized the buffer. The pointer is taken by
// reference so that consecutive calls append.
void escribir_texto(std::uint8_t*& at, std::string_view texto) {
  detail::put_be<std::uint16_t>(at, static_cast<std::uint16_t>(texto.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!texto.empty()) std::memcpy(at + 2, texto.data(), texto.size());
  at += 2 + texto.size();
}

}  // namespace

Escritura escribir_cabecera_puente(std::span<std::uint8_t> buffer, std::uint8_t tipo, std::uint64_t id,
                                   std::uint16_t indice, std::uint16_t total) {
  // A short buffer is left untouched, and the result tells the size needed.
  if (buffer.size() < CABECERA_PUENTE) return {false, CABECERA_PUENTE};
  buffer[0] = 'P';
  buffer[1] = 'R';
  // The one-byte type is widened to two bytes on the wire, which is how absorber reads it.
  detail::put_be<std::uint16_t>(&buffer[2], tipo);
  detail::put_be<std::uint64_t>(&buffer[4], id);
  detail::put_be<std::uint16_t>(&buffer[12], indice);
  detail::put_be<std::uint16_t>(&buffer[14], total);
  return {true, CABECERA_PUENTE};
}

std::optional<std::vector<std::vector<std::uint8_t>>> trocear_puente(std::uint8_t tipo, std::uint64_t id,
                                                                     std::span<const std::uint8_t> mensaje) {
  // Rounds up: CARGA_FRAGMENTO bytes give 1 fragment, one byte more gives 2.
  std::size_t n = (mensaje.size() + CARGA_FRAGMENTO - 1) / CARGA_FRAGMENTO;
  if (n > FRAGMENTOS_MAXIMOS) return std::nullopt;
  // An empty message still travels as one bare header; absorber refuses a total of 0.
  if (n == 0) n = 1;
  std::vector<std::vector<std::uint8_t>> fragmentos;
  fragmentos.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t desde = CARGA_FRAGMENTO * i;
    const std::size_t hasta = std::min(mensaje.size(), desde + CARGA_FRAGMENTO);
    std::vector<std::uint8_t> f(CABECERA_PUENTE + (hasta - desde));
    escribir_cabecera_puente(f, tipo, id, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(n));
    std::copy(mensaje.begin() + static_cast<std::ptrdiff_t>(desde), mensaje.begin() + static_cast<std::ptrdiff_t>(hasta),
              f.begin() + CABECERA_PUENTE);
    fragmentos.push_back(std::move(f));
  }
  return fragmentos;
}

// Only counters live in the object. Earlier payloads stay in the caller's buffer, so the same
// buffer must be passed until Completo.
ResultadoAbsorcion ArmadorPuente::absorber(std::span<const std::uint8_t> f, std::span<std::uint8_t> buffer) {
  if (f.size() < CABECERA_PUENTE || !es_magia_puente(f)) return absorcion::Rechazado{};
  const auto f_tipo = detail::get_be<std::uint16_t>(&f[2]);
  // Up to here a refused frame leaves an assembly in progress alone; the refusals below abandon
  // it.
  if (f_tipo < 1 || f_tipo > 3) return absorcion::Rechazado{};
  const auto f_id = detail::get_be<std::uint64_t>(&f[4]);
  const auto f_indice = detail::get_be<std::uint16_t>(&f[12]);
  const auto f_total = detail::get_be<std::uint16_t>(&f[14]);

  if (f_total == 0 || f_total > FRAGMENTOS_MAXIMOS) {
    activo = false;
    return absorcion::Rechazado{};
  }
  // Index 0 restarts even in the middle of a message, dropping what was gathered.
  if (f_indice == 0) {
    activo = true;
    tipo = f_tipo;
    id = f_id;
    siguiente = 0;
    total = f_total;
    llenado = 0;
  } else if (!activo || f_tipo != tipo || f_id != id || f_total != total) {
    activo = false;
    return absorcion::Rechazado{};
  }
  // Gaps and repeats both end the assembly: after 0 and 1, neither another 1 nor a 3 is taken.
  if (f_indice != siguiente) {
    activo = false;
    return absorcion::Rechazado{};
  }
  const auto carga = f.subspan(CABECERA_PUENTE);
  // Checked before copying. After Desborde, later fragments are refused until a new index 0
  // arrives.
  if (llenado + carga.size() > buffer.size()) {
    activo = false;
    return absorcion::Desborde{};
  }
  std::copy(carga.begin(), carga.end(), buffer.begin() + static_cast<std::ptrdiff_t>(llenado));
  llenado += carga.size();
  // Cannot wrap: the index is below total here, and total itself fits in 16 bits.
  siguiente = static_cast<std::uint16_t>(f_indice + 1);
  if (siguiente == total) {
    activo = false;
    return absorcion::Completo{tipo, id, llenado};
  }
  return absorcion::Incompleto{};
}

Escritura escribir_solicitud_puente(std::span<std::uint8_t> buffer, const SolicitudPuente& s) {
  // A needed size of 0 marks a failure that no larger buffer would cure.
  if (s.texto_1.size() > TEXTO_MAXIMO || s.texto_2.size() > TEXTO_MAXIMO) return {false, 0};
  // The 5 is the method byte plus two u16 lengths.
  const std::size_t tamano = 5 + s.texto_1.size() + s.texto_2.size() + s.cuerpo.size();
  if (buffer.size() < tamano) return {false, tamano};
  std::uint8_t* at = buffer.data();
  *at++ = s.metodo;
  escribir_texto(at, s.texto_1);
  escribir_texto(at, s.texto_2);
  if (!s.cuerpo.empty()) std::memcpy(at, s.cuerpo.data(), s.cuerpo.size());
  return {true, tamano};
}

std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> bytes) {
  // Five bytes is the smallest request: a method and two empty texts.
  if (bytes.size() < 5 || bytes[0] < 1 || bytes[0] > 5) return std::nullopt;
  std::size_t at = 1;
  // Room for the second length must follow the first text.
  const auto texto_1 = leer_texto(bytes, at, 2);
  if (!texto_1) return std::nullopt;
  const auto texto_2 = leer_texto(bytes, at, 0);
  if (!texto_2) return std::nullopt;
  // The body has no length of its own, so every byte left belongs to it.
  return SolicitudPuente{bytes[0], *texto_1, *texto_2, bytes.subspan(at)};
}

Escritura escribir_respuesta_puente(std::span<std::uint8_t> buffer, const RespuestaPuente& r) {
  if (r.texto.size() > TEXTO_MAXIMO) return {false, 0};
  // The 4 is the u16 code plus the u16 text length.
  const std::size_t tamano = 4 + r.texto.size() + r.cuerpo.size();
  if (buffer.size() < tamano) return {false, tamano};
  std::uint8_t* at = buffer.data();
  detail::put_be<std::uint16_t>(at, r.codigo);
  at += 2;
  escribir_texto(at, r.texto);
  if (!r.cuerpo.empty()) std::memcpy(at, r.cuerpo.data(), r.cuerpo.size());
  return {true, tamano};
}

std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  std::size_t at = 2;
  const auto texto = leer_texto(bytes, at, 0);
  if (!texto) return std::nullopt;
  return RespuestaPuente{detail::get_be<std::uint16_t>(&bytes[0]), *texto, bytes.subspan(at)};
}

}  // namespace format::cable
