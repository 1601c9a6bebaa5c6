#include "dravo_seccion/color.hpp"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace dravo_seccion::color {
namespace {

using crypto::UuidHash;

// Groups of sections; every group's root is its smallest section id, so
// shortening paths while finding roots changes no result, and keeps a long
// chain of links from costing quadratic time.
class SectionGroups {
 public:
  explicit SectionGroups(std::size_t expected) {
    node_of_.reserve(expected);
    parent_.reserve(expected);
    ids_.reserve(expected);
  }
  std::size_t size() const { return parent_.size(); }
  // Adds a section as its own group; returns its node.
  std::size_t add(const Uuid& seccion) {
    const auto [it, inserted] = node_of_.try_emplace(seccion, parent_.size());
    if (inserted) {
      parent_.push_back(parent_.size());
      ids_.push_back(seccion);
    }
    return it->second;
  }
  std::size_t node(const Uuid& seccion) const { return node_of_.at(seccion); }

  std::size_t root(std::size_t node) {
    while (parent_[node] != node) {
      parent_[node] = parent_[parent_[node]];  // path halving
      node = parent_[node];
    }
    return node;
  }

  void join(std::size_t a, std::size_t b) {
    const std::size_t ra = root(a);
    const std::size_t rb = root(b);
    if (ra == rb) return;
    if (ids_[ra] < ids_[rb]) {
      parent_[rb] = ra;
    } else {
      parent_[ra] = rb;
    }
  }

 private:
  std::unordered_map<Uuid, std::size_t, UuidHash> node_of_;
  std::vector<std::size_t> parent_;
  std::vector<Uuid> ids_;
};

}  // namespace

ClasesSeccion ClasesSeccion::nueva(std::span<const Lienzo> lienzos, std::span<const ParAtomos> pares) {
  // The section of each atom, canvas by canvas: walking these in order meets
  // the sections in listing order (a run only repeats its section).
  std::vector<std::vector<Uuid>> sections_by_atom;
  sections_by_atom.reserve(lienzos.size());
  std::size_t atom_count = 0;
  for (const auto& lienzo : lienzos) {
    sections_by_atom.push_back(lienzo.secciones.seccion_por_indice(lienzo.atomos));
    atom_count += lienzo.atomos.size();
  }

  std::unordered_set<Uuid, UuidHash> paired_atoms;
  for (const auto& [a, b] : pares) {
    paired_atoms.insert(a);
    paired_atoms.insert(b);
  }

  // The section of each paired atom; the last canvas that holds it wins.
  std::unordered_map<Uuid, Uuid, UuidHash> section_of_atom;
  SectionGroups groups(atom_count);
  for (std::size_t c = 0; c < lienzos.size(); ++c) {
    const auto& atomos = lienzos[c].atomos;
    const auto& sections = sections_by_atom[c];
    for (std::size_t i = 0; i < atomos.size(); ++i) {
      groups.add(sections[i]);
      if (!paired_atoms.empty() && paired_atoms.contains(atomos[i])) {
        section_of_atom.insert_or_assign(atomos[i], sections[i]);
      }
    }
  }

  for (const auto& [a, b] : pares) {
    const auto sa = section_of_atom.find(a);
    const auto sb = section_of_atom.find(b);
    if (sa == section_of_atom.end() || sb == section_of_atom.end()) continue;
    groups.join(groups.node(sa->second), groups.node(sb->second));
  }

  // Classes numbered by the first appearance of each group.
  ClasesSeccion out;
  std::vector<std::size_t> class_of_root(groups.size(), SIZE_MAX);
  for (const auto& sections : sections_by_atom) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (i > 0 && sections[i] == sections[i - 1]) continue;  // same run
      const std::size_t root = groups.root(groups.node(sections[i]));
      if (class_of_root[root] == SIZE_MAX) class_of_root[root] = out.total++;
      out.clases.insert_or_assign(sections[i], class_of_root[root]);
    }
  }
  return out;
}

std::optional<std::size_t> ClasesSeccion::clase(const Uuid& seccion) const {
  const auto it = clases.find(seccion);
  if (it == clases.end()) return std::nullopt;
  return it->second;
}

std::optional<Rgb> ClasesSeccion::color(const Uuid& seccion) const {
  const auto index = clase(seccion);
  if (!index) return std::nullopt;
  return PALETA_SECCIONES[*index % PALETA_SECCIONES.size()];
}

}  // namespace dravo_seccion::color
