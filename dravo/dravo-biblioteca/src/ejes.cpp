/*
 * Copies a library's axes together with the bodies and texts they list, and gives each copy a
 * digest of its content. prestar_ejes builds these copies, and the other two public functions take
 * them as input: fijar_ejes writes each digest into the pins of the loan of the same library, and
 * caducarian_ejes later compares those pins with the digests of a fresh set. Axis pins share one
 * map with other pins, so their names carry a prefix that tells them apart.
 */
#include "dravo_biblioteca/ejes.hpp"

#include <unordered_map>

#include "crypto/blake3.hpp"
#include "dravo_biblioteca/clave.hpp"

namespace dravo_biblioteca::ejes {
namespace {

using dravo_cuerpo::Cuerpo;
using dravo_dimension::eje::Eje;

constexpr std::string_view AXIS_PIN = "eje:";

using FirstBodies = std::unordered_map<Uuid, const Cuerpo*, crypto::UuidHash>;

// Of two bodies with one id, emplace keeps the first. The map points into the caller's span, which
// must outlive it.
FirstBodies first_bodies(std::span<const Cuerpo> cuerpos) {
  FirstBodies first;
  for (const Cuerpo& cuerpo : cuerpos) first.emplace(cuerpo.id, &cuerpo);
  return first;
}

// Marks close each atom, body and plane, so moving text across a boundary changes the key. One
// plane holding one body with atoms "a" and "b" feeds a 00 b 00 01 02 after the tag and role. The
// axis name is not hashed.
crypto::Hash axis_key(const Eje& eje, const FirstBodies& bodies, const MapaAtomos& atomos) {
  static constexpr std::uint8_t END_OF_ATOM = 0x00, END_OF_BODY = 0x01, END_OF_PLANE = 0x02;
  crypto::Blake3Hasher hasher;
  hasher.update(clave::ETIQUETA);
  hasher.update(dravo_cuerpo::tag(eje.rol));
  const auto mark = [&](std::uint8_t byte) { hasher.update(std::span(&byte, 1)); };
  for (const auto& plano : eje.planos) {
    for (const Uuid& lienzo : plano.lienzos) {
      const auto body = bodies.find(lienzo);
      // An id with no body adds no bytes at all, not even a mark.
      if (body == bodies.end()) continue;
      for (const Uuid& atomo : body->second->atomos) {
        if (const auto atom = atomos.find(atomo); atom != atomos.end())
          hasher.update(atom->second.text.view());
        // Outside the if: a missing atom still leaves its mark and hashes like an empty text.
        mark(END_OF_ATOM);
      }
      mark(END_OF_BODY);
    }
    mark(END_OF_PLANE);
  }
  return hasher.finalize();
}

}  // namespace

std::string nombre_fijado(std::string_view eje) {
  return std::string(AXIS_PIN) + std::string(eje);
}

std::string EjePrestado::nombre_fijado() const {
  return ejes::nombre_fijado(eje.nombre);
}

std::vector<EjePrestado> prestar_ejes(std::string_view biblioteca, std::span<const Eje> ejes,
                                      std::span<const Cuerpo> cuerpos, const MapaAtomos& atomos) {
  const FirstBodies bodies = first_bodies(cuerpos);
  std::vector<EjePrestado> lent;
  for (const Eje& eje : ejes) {
    std::vector<Cuerpo> listed;
    for (const auto& plano : eje.planos) {
      for (const Uuid& lienzo : plano.lienzos) {
        if (const auto body = bodies.find(lienzo); body != bodies.end()) listed.push_back(*body->second);
      }
    }
    // An axis dropped here has no current key, so a pin on it later expires with no replacement.
    if (listed.empty()) continue;
    std::map<Uuid, dravo_core::SharedText> textos;
    for (const Cuerpo& cuerpo : listed) {
      for (const Uuid& atomo : cuerpo.atomos) {
        if (const auto atom = atomos.find(atomo); atom != atomos.end())
          textos.insert_or_assign(atomo, atom->second.text);
      }
    }
    const crypto::Hash key = axis_key(eje, bodies, atomos);
    lent.push_back({std::string(biblioteca), eje, std::move(listed), std::move(textos), key});
  }
  return lent;
}

// Adds to the pins already present, and a later axis of the same name overwrites an earlier one.
// Pinning entries replaces the whole map, so it has to run before this.
void fijar_ejes(std::span<const EjePrestado> ejes, std::span<Prestamo> prestamos) {
  for (Prestamo& prestamo : prestamos) {
    for (const EjePrestado& eje : ejes) {
      if (eje.biblioteca == prestamo.nombre)
        prestamo.fijados.insert_or_assign(eje.nombre_fijado(), eje.clave);
    }
  }
}

std::vector<Caducidad> caducarian_ejes(std::span<const EjePrestado> ejes,
                                       std::span<const Prestamo> prestamos) {
  std::vector<Caducidad> stale;
  for (const Prestamo& prestamo : prestamos) {
    for (const auto& [nombre, fijada] : prestamo.fijados) {
      if (!nombre.starts_with(AXIS_PIN)) continue;
      const std::string_view axis_name = std::string_view(nombre).substr(AXIS_PIN.size());
      // Of two axes of one name the last is the one fijar_ejes pinned.
      const EjePrestado* current = nullptr;
      for (const EjePrestado& eje : ejes) {
        if (eje.biblioteca == prestamo.nombre && eje.eje.nombre == axis_name) current = &eje;
      }
      // An empty last field means the axis is gone; otherwise it holds the new key.
      if (current == nullptr) {
        stale.push_back({prestamo.nombre, nombre, fijada, std::nullopt});
      } else if (current->clave != fijada) {
        stale.push_back({prestamo.nombre, nombre, fijada, current->clave});
      }
    }
  }
  return stale;
}

}  // namespace dravo_biblioteca::ejes
