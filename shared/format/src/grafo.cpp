#include "format/grafo.hpp"

#include <algorithm>

#include "format/domain_tags.hpp"

namespace format::grafo {
namespace {

template <class Out>
void append(Out& out, std::size_t& at, std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  at += bytes.size();
}

template <class Out>
void append_le64(Out& out, std::size_t& at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at++] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

static_assert(domain_tags::KEY_ROTATION.SIZE + 1 + 2 * CLAVE_PUBLICA + 8 == MENSAJE_ROTACION);
static_assert(domain_tags::KEY_REVOCATION.SIZE + 1 + CLAVE_PUBLICA + 1 + 8 + 1 == MENSAJE_REVOCACION);

std::array<std::uint8_t, MENSAJE_ROTACION> mensaje_rotacion_clave(
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_antigua,
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_nueva, std::uint64_t tiempo) {
  std::array<std::uint8_t, MENSAJE_ROTACION> out{};
  std::size_t at = 0;
  append(out, at, domain_tags::KEY_ROTATION.bytes());
  out[at++] = VERSION_MENSAJE_CLAVE;
  append(out, at, clave_antigua);
  append(out, at, clave_nueva);
  append_le64(out, at, tiempo);
  return out;
}

std::vector<std::uint8_t> mensaje_revocacion_clave(
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_revocada, std::uint8_t motivo, std::uint64_t tiempo,
    std::optional<std::uint64_t> valor_opcional) {
  std::vector<std::uint8_t> out(valor_opcional ? MENSAJE_REVOCACION_CON_VALOR : MENSAJE_REVOCACION);
  std::size_t at = 0;
  append(out, at, domain_tags::KEY_REVOCATION.bytes());
  out[at++] = VERSION_MENSAJE_CLAVE;
  append(out, at, clave_revocada);
  out[at++] = motivo;
  append_le64(out, at, tiempo);
  out[at++] = valor_opcional ? 0x01 : 0x00;
  if (valor_opcional) append_le64(out, at, *valor_opcional);
  return out;
}

}  // namespace format::grafo
