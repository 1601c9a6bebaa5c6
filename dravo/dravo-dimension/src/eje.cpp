/*
 * Builds axes of named planes holding canvases, and derives their ids from names instead of
 * chance, so the same seed and name give the same id again. An axis's id seeds those of its
 * planes, which is why nuevo sets the id before it adds the base plane. The section map at the end
 * is keyed by axis and canvas together.
 */
#include "dravo_dimension/eje.hpp"

#include <algorithm>

namespace dravo_dimension::eje {
namespace {

// The published 128-bit FNV parameters.
constexpr Semilla FNV_PRIME = (Semilla{1} << 88) + 0x13B;
constexpr Semilla FNV_OFFSET_BASIS = (Semilla{0x6c62272e07bb0142ULL} << 64) | 0x62b821756295c58dULL;

const std::string BASE_PLANE = "base";

}  // namespace

Uuid id_semillado(Semilla semilla, std::string_view bytes) {
  Semilla state = FNV_OFFSET_BASIS ^ semilla;
  for (const char c : bytes) {
    // Without the cast a signed char of 0x80 or above would sign-extend and flip the high bits of
    // the state too.
    state ^= static_cast<std::uint8_t>(c);
    state *= FNV_PRIME;
  }
  Uuid id;
  // Lowest byte last, the big-endian order semilla_de reads back.
  for (int i = 15; i >= 0; --i) {
    id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(state);
    state >>= 8;
  }
  return id;
}

Semilla semilla_de(const Uuid& id) {
  Semilla value = 0;
  for (const auto b : id.bytes) value = (value << 8) | b;
  return value;
}

Eje Eje::nuevo(Semilla semilla, std::string nombre, Rol rol, Corte corte) {
  Eje eje;
  eje.id = id_semillado(semilla, nombre);
  eje.nombre = std::move(nombre);
  eje.rol = rol;
  eje.corte = corte;
  eje.agregar_plano(BASE_PLANE, std::nullopt);
  return eje;
}

Uuid Eje::agregar_plano(std::string nombre, std::optional<Regla> regla) {
  // Taken before the name is moved away. Two planes of one name in an axis would share this id,
  // and poner_lienzo would find just the first.
  const Uuid plano_id = id_semillado(semilla_de(id), nombre);
  planos.push_back(Plano{plano_id, std::move(nombre), {}, std::move(regla)});
  return plano_id;
}

void Eje::poner_lienzo(const Uuid& plano, const Uuid& lienzo) {
  const auto target =
      std::find_if(planos.begin(), planos.end(), [&](const Plano& p) { return p.id == plano; });
  if (target == planos.end()) return;
  // Erasing from all planes first keeps a canvas from sitting in two planes of the axis; an
  // unknown plane has already returned, leaving the canvas where it was.
  for (auto& p : planos) std::erase(p.lienzos, lienzo);
  target->lienzos.push_back(lienzo);
}

void Eje::poner_en_base(const Uuid& lienzo) {
  // The base plane is the first with its own id, so poner_lienzo lands there.
  if (!planos.empty()) poner_lienzo(planos.front().id, lienzo);
}

const Plano* Eje::plano_de(const Uuid& lienzo) const {
  for (const auto& p : planos) {
    if (std::find(p.lienzos.begin(), p.lienzos.end(), lienzo) != p.lienzos.end()) return &p;
  }
  return nullptr;
}

const Secciones* SeccionesDelHaz::ver(const Uuid& eje, const Uuid& lienzo) const {
  const auto it = mapa.find({eje, lienzo});
  return it != mapa.end() ? &it->second : nullptr;
}

Secciones& SeccionesDelHaz::conexion(const Uuid& eje, const Uuid& lienzo) {
  // Creates an empty entry on first use, unlike ver, which reports a missing one as null.
  return mapa[{eje, lienzo}];
}

InformeSecciones SeccionesDelHaz::reaplicar(const Eje& eje, const Uuid& lienzo, std::span<const Uuid> atomos,
                                            crypto::RandomSource& random) {
  return conexion(eje.id, lienzo).reaplicar(atomos, eje.corte, random);
}

}  // namespace dravo_dimension::eje
