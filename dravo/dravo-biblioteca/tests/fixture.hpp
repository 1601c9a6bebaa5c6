#pragma once
// Test fixtures: documents of catalogue canvases built from plain lists of
// sections, and the digest b3sum gives for some bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/random.hpp"
#include "dravo_biblioteca/catalogo.hpp"
#include "dravo_biblioteca/clave.hpp"
#include "outside_tool/outside_tool.hpp"

namespace fixture {

using crypto::Uuid;
using dravo_biblioteca::Catalogo;
using dravo_biblioteca::MapaAtomos;
using dravo_cuerpo::Cuerpo;
using dravo_cuerpo::Rol;

// One section: its label as stored, and its atoms' texts (none: an atom the
// document does not have).
struct Section {
  std::optional<std::string> label;
  std::vector<std::optional<std::string>> texts;
};

// A labelled section of one atom.
inline Section entry(std::string label, std::string text) {
  return {std::move(label), {std::move(text)}};
}

// The bodies and atoms of one document; ids are counted, so runs repeat.
struct Doc {
  std::vector<Cuerpo> bodies;
  MapaAtomos atoms;
  std::uint32_t count = 0;

  Uuid fresh() {
    Uuid id;
    id.bytes[0] = 0xA0;
    ++count;
    for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(count >> (8 * i));
    return id;
  }

  Uuid atom(std::string text) {
    static crypto::SeededRandom random(7);
    dravo_core::NarrativeAtom atom(std::move(text), "prueba", random);
    atom.id = fresh();
    const Uuid id = atom.id;
    atoms.insert_or_assign(id, std::move(atom));
    return id;
  }

  // A body of the role with these sections, in order; the section ids.
  std::vector<Uuid> add_body(Rol rol, const std::vector<Section>& sections) {
    Cuerpo cuerpo;
    cuerpo.id = fresh();
    cuerpo.meta.rol = rol;
    std::vector<Uuid> ids;
    for (const Section& section : sections) {
      const Uuid seccion = fresh();
      ids.push_back(seccion);
      if (section.label) cuerpo.secciones.rotulos[seccion] = *section.label;
      for (const auto& text : section.texts) {
        const Uuid id = text ? atom(*text) : fresh();
        cuerpo.atomos.push_back(id);
        cuerpo.secciones.asignacion[id] = seccion;
      }
    }
    bodies.push_back(std::move(cuerpo));
    return ids;
  }

  // A catalogue canvas of labelled one-atom sections.
  void add_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<Section> sections;
    for (const auto& [label, text] : entries) sections.push_back(entry(label, text));
    add_body(Rol::Catalogo, sections);
  }

  Catalogo catalogue(std::span<const dravo_biblioteca::Prestado> borrowed = {}) const {
    return Catalogo::con_prestados(bodies, atoms, borrowed);
  }
};

inline std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> tag() {
  const auto t = dravo_biblioteca::clave::ETIQUETA;
  return {t.begin(), t.end()};
}

inline void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
inline void append(std::vector<std::uint8_t>& out, const crypto::Hash& key) {
  out.insert(out.end(), key.bytes.begin(), key.bytes.end());
}

using outside_tool::b3sum;

}  // namespace fixture
