/*
 * Validates, identifies and encodes a recado through the shared codec; reading runs validar on the
 * body, while writing does not.
 */
#include "format/recado.hpp"

#include "dotted_name.hpp"
#include "record_codec.hpp"

namespace format::recado {

// The first failure wins: a body with both a wrong version and a zero valor reports the version.
std::expected<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != VERSION) return std::unexpected(error::VersionDesconocida{version});
  if (valor == 0) return std::unexpected(error::ValorCero{});
  if (!detail::has_inner_dot(nombre)) return std::unexpected(error::NombreInvalido{});
  return {};
}

std::expected<crypto::Hash, ErrorRecado> CuerpoRecado::id() const {
  return detail::body_id<ErrorRecado>(*this, error::Codificacion{});
}

std::expected<compact::Bytes, ErrorRecado> Recado::serializar() const {
  return detail::encode_or<ErrorRecado>(*this, error::Codificacion{});
}

std::expected<Recado, ErrorRecado> Recado::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decode_checked<Recado, ErrorRecado>(bytes, error::Codificacion{});
}

}  // namespace format::recado
