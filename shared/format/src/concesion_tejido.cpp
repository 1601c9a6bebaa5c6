/*
 * Decides whether a grant lets a party use a dotted name at an instant, and checks and encodes
 * such grants. Patterns come in three forms: "*", one segment followed by ".*", or an exact dotted
 * name. validar judges the grant's own form, while permite only matches it against a request and
 * does not repeat those checks.
 */
#include "format/concesion_tejido.hpp"

#include <algorithm>

#include "dotted_name.hpp"
#include "record_codec.hpp"

namespace format::concesion_tejido {
namespace {

constexpr std::string_view TODO = "*";
constexpr std::string_view COMODIN_PREFIJO = ".*";

}  // namespace

bool patron_bien_formado(std::string_view patron) {
  if (patron == TODO) return true;
  if (patron.ends_with(COMODIN_PREFIJO)) {
    const auto segmento = patron.substr(0, patron.size() - COMODIN_PREFIJO.size());
    // The segment may hold neither dot nor star: "svc.*" passes, "a.b.*" and ".*" do not.
    return !segmento.empty() && segmento.find_first_of(".*") == std::string_view::npos;
  }
  return patron.find('*') == std::string_view::npos && detail::has_inner_dot(patron);
}

bool patron_cubre(std::string_view patron, std::string_view nombre) {
  if (patron == TODO) return true;
  if (patron.ends_with(COMODIN_PREFIJO)) {
    const auto segmento = patron.substr(0, patron.size() - COMODIN_PREFIJO.size());
    // The size test comes first, keeping the index in range and demanding something after the dot.
    // "svc.*" covers "svc.leer" and "svc.a.b", but not "svc." or "svcx.leer".
    return nombre.size() >= patron.size() && nombre[segmento.size()] == '.' && nombre.starts_with(segmento);
  }
  return patron == nombre;
}

bool CuerpoConcesion::permite(std::span<const std::uint8_t, 32> parte, std::string_view nombre,
                              std::uint64_t t) const {
  return std::equal(parte.begin(), parte.end(), beneficiario.begin()) && desde <= t && t < hasta &&
         patron_cubre(patron, nombre);
}

std::expected<void, ErrorConcesion> CuerpoConcesion::validar() const {
  if (version != VERSION) return std::unexpected(error::VersionDesconocida{version});
  // An empty window is refused too, since hasta is exclusive.
  if (desde >= hasta) return std::unexpected(error::VentanaInvalida{});
  if (!patron_bien_formado(patron)) return std::unexpected(error::PatronInvalido{});
  return {};
}

std::expected<crypto::Hash, ErrorConcesion> CuerpoConcesion::id() const {
  return detail::body_id<ErrorConcesion>(*this, error::Codificacion{});
}

std::expected<compact::Bytes, ErrorConcesion> ConcesionTejido::serializar() const {
  return detail::encode_or<ErrorConcesion>(*this, error::Codificacion{});
}

std::expected<ConcesionTejido, ErrorConcesion> ConcesionTejido::deserializar(
    std::span<const std::uint8_t> bytes) {
  return detail::decode_checked<ConcesionTejido, ErrorConcesion>(bytes, error::Codificacion{});
}

}  // namespace format::concesion_tejido
