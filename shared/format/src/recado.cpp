#include "format/recado.hpp"

#include "dotted_name.hpp"
#include "format/cable.hpp"
#include "record_codec.hpp"

namespace format::recado {

std::expected<void, ErrorRecado> CuerpoRecado::validar() const {
  if (version != VERSION) return std::unexpected(error::VersionDesconocida{version});
  if (valor == 0) return std::unexpected(error::ValorCero{});
  if (!detail::has_inner_dot(nombre)) return std::unexpected(error::NombreInvalido{});
  return {};
}

std::expected<crypto::Hash, ErrorRecado> CuerpoRecado::id() const {
  const auto bytes = detail::encode(*this);
  if (!bytes) return std::unexpected(error::Codificacion{});
  return cable::hash(*bytes);
}

std::expected<compact::Bytes, ErrorRecado> Recado::serializar() const {
  auto bytes = detail::encode(*this);
  if (!bytes) return std::unexpected(error::Codificacion{});
  return std::move(*bytes);
}

std::expected<Recado, ErrorRecado> Recado::deserializar(std::span<const std::uint8_t> bytes) {
  auto recado = detail::decode<Recado>(bytes);
  if (!recado) return std::unexpected(error::Codificacion{});
  if (auto valido = recado->cuerpo.validar(); !valido) return std::unexpected(valido.error());
  return std::move(*recado);
}

}  // namespace format::recado
