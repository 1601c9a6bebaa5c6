/*
 * Order edits work on `atomos` and stamp `meta.modificado` with the caller's time when they change
 * it. Section queries and rebuilds are handed to `secciones` together with the current order,
 * because the atom list is kept here. Order edits do not touch the sections, so a caller runs
 * `normalizar_secciones` after a batch of them.
 */
#include "dravo_cuerpo/cuerpo.hpp"

#include <algorithm>

namespace dravo_cuerpo {

std::string_view tag(Rol rol) {
  switch (rol) {
    case Rol::Base:
      return "base";
    case Rol::Hebrado:
      return "hebrado";
    case Rol::Catalogo:
      return "catálogo";
    case Rol::Indice:
      return "índice";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "base";
}

std::string_view to_string(CuerpoError error) {
  switch (error) {
    case CuerpoError::Serializacion:
      return "cuerpo :: serializacion fallida";
    case CuerpoError::Deserializacion:
      return "cuerpo :: deserializacion fallida";
  }
  return "cuerpo :: deserializacion fallida";
}

Cuerpo Cuerpo::nuevo(std::string_view origen, std::string nombre, Intencion intencion, std::uint64_t now,
                     crypto::RandomSource& random) {
  Cuerpo cuerpo;
  cuerpo.id = Uuid::new_v4(random);
  cuerpo.origen = std::string(origen);
  cuerpo.meta.nombre = std::move(nombre);
  cuerpo.meta.rol = std::holds_alternative<Ninguna>(intencion) ? Rol::Base : Rol::Hebrado;
  cuerpo.meta.intencion = std::move(intencion);
  cuerpo.meta.creado = now;
  cuerpo.meta.modificado = now;
  cuerpo.meta.corte = Corte::Atomo;
  return cuerpo;
}

void Cuerpo::agregar(const Uuid& atomo, std::uint64_t now) {
  atomos.push_back(atomo);
  meta.modificado = now;
}

void Cuerpo::insertar(std::size_t index, const Uuid& atomo, std::uint64_t now) {
  // The clamp keeps the iterator within the vector: with three atoms, index 99 becomes 3 and
  // appends.
  atomos.insert(atomos.begin() + static_cast<std::ptrdiff_t>(std::min(index, atomos.size())), atomo);
  meta.modificado = now;
}

bool Cuerpo::remover(const Uuid& atomo, std::uint64_t now) {
  const auto at = posicion(atomo);
  if (!at) return false;
  atomos.erase(atomos.begin() + static_cast<std::ptrdiff_t>(*at));
  meta.modificado = now;
  return true;
}

bool Cuerpo::mover(const Uuid& atomo, std::size_t destino, std::uint64_t now) {
  const auto from = posicion(atomo);
  if (!from) return false;
  // The subtraction cannot wrap, since an atom was just found and the list is therefore not empty.
  const std::size_t to = std::min(destino, atomos.size() - 1);
  // Compares after clamping, so in [A, B, C] moving C to 1000 gives 2 == 2 and returns true
  // unstamped.
  if (*from == to) return true;
  const auto first = atomos.begin();
  if (*from < to) {
    // Rotates left by one over [from, to]: in [A, B, C], A from 0 to 2 gives [B, C, A]. The atoms
    // between shift down one place.
    std::rotate(first + static_cast<std::ptrdiff_t>(*from), first + static_cast<std::ptrdiff_t>(*from) + 1,
                first + static_cast<std::ptrdiff_t>(to) + 1);
  } else {
    // Rotates right by one over [to, from]: in [A, B, C], C from 2 to 0 gives [C, A, B].
    std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(*from),
                first + static_cast<std::ptrdiff_t>(*from) + 1);
  }
  meta.modificado = now;
  return true;
}

std::optional<std::size_t> Cuerpo::posicion(const Uuid& atomo) const {
  const auto it = std::find(atomos.begin(), atomos.end(), atomo);
  if (it == atomos.end()) return std::nullopt;
  return static_cast<std::size_t>(it - atomos.begin());
}

std::optional<Uuid> Cuerpo::seccion_de(const Uuid& atomo) const {
  return secciones.de(atomo);
}

std::vector<Seccion> Cuerpo::lista_secciones() const {
  return secciones.secciones(atomos);
}

std::vector<bool> Cuerpo::junctions() const {
  return secciones.junctions(atomos);
}

InformeSecciones Cuerpo::normalizar_secciones(crypto::RandomSource& random) {
  return secciones.normalizar(atomos, meta.corte, random);
}

InformeSecciones Cuerpo::set_corte(Corte corte, std::uint64_t now, crypto::RandomSource& random) {
  meta.corte = corte;
  // Stamped even when the new cut equals the old one.
  meta.modificado = now;
  return secciones.reaplicar(atomos, corte, random);
}

std::expected<compact::Bytes, CuerpoError> Cuerpo::serializar() const {
  return compact::encode_compact(*this);
}

std::expected<Cuerpo, CuerpoError> Cuerpo::deserializar(std::span<const std::uint8_t> bytes) {
  auto decoded = compact::decode_compact<Cuerpo>(bytes);
  // Every decoding failure ends in this one error; the decoder's own reason is dropped.
  if (!decoded) return std::unexpected(CuerpoError::Deserializacion);
  return std::move(*decoded);
}

}  // namespace dravo_cuerpo
