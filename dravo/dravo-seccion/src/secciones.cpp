/*
 * Keeps the atom-to-section map and its labels and edits them against an atom order the caller
 * passes in. Reads resolve an atom through its stored entry and fall back to the derived id, so an
 * atom without an entry still has a section. The edits at one position rewrite a single run in
 * place, while the rebuilding operations fill a fresh map, put it in place of the old one and only
 * then drop labels whose section is gone. reaplicar ends in normalizar, which settles collisions
 * and yields the report.
 */
#include "dravo_seccion/secciones.hpp"

#include <set>

namespace dravo_seccion {
namespace {

// True when position n has a following atom.
bool has_next(std::span<const Uuid> orden, std::size_t n) {
  // The size test comes first because size() - 1 would wrap on an empty order and let any n
  // through. Comparing n with size() - 1, rather than n + 1 with size(), keeps n = SIZE_MAX from
  // wrapping to 0.
  return orden.size() >= 2 && n < orden.size() - 1;
}

}  // namespace

Uuid derivada(const Uuid& atomo) {
  Uuid out;
  for (std::size_t i = 0; i < out.bytes.size(); ++i) {
    // Exclusive or undoes itself: a first byte of 0xA1 becomes 0xFF with 0x5E, and 0xFF with 0x5E
    // is 0xA1 again. The cast narrows the int that the operator yields.
    out.bytes[i] = static_cast<std::uint8_t>(atomo.bytes[i] ^ MASCARA_DERIVADA[i]);
  }
  return out;
}

std::optional<Uuid> Secciones::de(const Uuid& atomo) const {
  const auto it = asignacion.find(atomo);
  if (it == asignacion.end()) return std::nullopt;
  return it->second;
}

Uuid Secciones::de_o_derivada(const Uuid& atomo) const {
  const auto it = asignacion.find(atomo);
  return it != asignacion.end() ? it->second : derivada(atomo);
}

std::vector<Uuid> Secciones::seccion_por_indice(std::span<const Uuid> orden) const {
  std::vector<Uuid> out;
  out.reserve(orden.size());
  for (const auto& atomo : orden) out.push_back(de_o_derivada(atomo));
  return out;
}

std::vector<bool> Secciones::junctions(std::span<const Uuid> orden) const {
  const auto por_indice = seccion_por_indice(orden);
  std::vector<bool> out;
  // Starting at 1 needs no subtraction from the size, so an empty order and a single atom both
  // give no flags.
  for (std::size_t i = 1; i < por_indice.size(); ++i) out.push_back(por_indice[i - 1] == por_indice[i]);
  return out;
}

std::vector<Seccion> Secciones::secciones(std::span<const Uuid> orden) const {
  std::vector<Seccion> out;
  for (std::size_t i = 0; i < orden.size(); ++i) {
    const Uuid seccion = de_o_derivada(orden[i]);
    // Only the last run is compared, so S, T, S gives three entries with S listed twice.
    if (out.empty() || out.back().id != seccion) out.push_back(Seccion{seccion, rotulo(seccion), {}, i});
    out.back().atomos.push_back(orden[i]);
  }
  return out;
}

std::optional<std::string> Secciones::rotulo(const Uuid& seccion) const {
  const auto it = rotulos.find(seccion);
  if (it == rotulos.end()) return std::nullopt;
  return it->second;
}

void Secciones::set_rotulo(const Uuid& seccion, std::optional<std::string> rotulo) {
  if (rotulo && !rotulo->empty()) {
    rotulos.insert_or_assign(seccion, std::move(*rotulo));
  } else {
    rotulos.erase(seccion);
  }
}

void Secciones::etiquetar(const Uuid& atomo, const Uuid& seccion) {
  asignacion.insert_or_assign(atomo, seccion);
}

void Secciones::fundir(std::span<const Uuid> orden, std::size_t n) {
  if (!has_next(orden, n)) return;
  const Uuid a = de_o_derivada(orden[n]);
  const Uuid b = de_o_derivada(orden[n + 1]);
  if (a == b) return;
  // Stops at the first atom outside b, so a later separate run of b keeps its section. Moved atoms
  // get stored entries even if they were only derived before.
  for (std::size_t i = n + 1; i < orden.size() && de_o_derivada(orden[i]) == b; ++i) etiquetar(orden[i], a);
  rotulos.erase(b);
}

void Secciones::separar(std::span<const Uuid> orden, std::size_t n, crypto::RandomSource& random) {
  if (!has_next(orden, n)) return;
  const Uuid a = de_o_derivada(orden[n]);
  if (de_o_derivada(orden[n + 1]) != a) return;
  const Uuid split_off = Uuid::new_v4(random);
  // Position n and the atoms before it keep a, and with it a's label.
  for (std::size_t i = n + 1; i < orden.size() && de_o_derivada(orden[i]) == a; ++i)
    etiquetar(orden[i], split_off);
}

void Secciones::togglear(std::span<const Uuid> orden, std::size_t n, crypto::RandomSource& random) {
  if (!has_next(orden, n)) return;
  if (de_o_derivada(orden[n]) == de_o_derivada(orden[n + 1])) {
    separar(orden, n, random);
  } else {
    fundir(orden, n);
  }
}

void Secciones::aplicar_junctions(std::span<const Uuid> orden, const std::vector<bool>& flags,
                                  crypto::RandomSource& random) {
  const auto old_map = std::move(asignacion);
  // A moved-from map has an unspecified content, so it is cleared before being refilled.
  asignacion.clear();
  std::set<Uuid> handed_out;
  // The atom's old section the first time it is handed out, else a new one.
  auto own_section = [&](const Uuid& atomo) {
    const auto it = old_map.find(atomo);
    // The insert runs only for an atom with an entry, and its result tells whether the section was
    // still free. With A, B, C all in S and flags true, false, A takes S, B joins it, and C finds
    // S taken and gets a new id.
    if (it != old_map.end() && handed_out.insert(it->second).second) return it->second;
    return Uuid::new_v4(random);
  };
  Uuid previous;
  for (std::size_t i = 0; i < orden.size(); ++i) {
    // The i >= 1 test guards the subtraction and also ensures that previous has been set before it
    // is used.
    const bool joined = i >= 1 && i - 1 < flags.size() && flags[i - 1];
    const Uuid seccion = joined ? previous : own_section(orden[i]);
    asignacion.insert_or_assign(orden[i], seccion);
    previous = seccion;
  }
  drop_orphan_labels();
}

InformeSecciones Secciones::reaplicar(std::span<const Uuid> orden, Corte corte,
                                      crypto::RandomSource& random) {
  const auto old_map = std::move(asignacion);
  asignacion.clear();
  if (corte != Corte::Continuo) {
    // Only the first atom of each old section keeps it.
    std::set<Uuid> handed_out;
    for (const auto& atomo : orden) {
      const auto it = old_map.find(atomo);
      // Walking the order, not the old map, makes the earliest atom in the order the one that
      // keeps the section.
      const bool keeps = it != old_map.end() && handed_out.insert(it->second).second;
      asignacion.insert_or_assign(atomo, keeps ? it->second : derivada(atomo));
    }
  } else if (!orden.empty()) {
    const auto it = old_map.find(orden.front());
    const Uuid only = it != old_map.end() ? it->second : derivada(orden.front());
    for (const auto& atomo : orden) asignacion.insert_or_assign(atomo, only);
  }
  // A derived id can equal a section that another atom kept earlier in the order; normalizar gives
  // the later atom a new id when that run has already ended.
  return normalizar(orden, corte, random);
}

InformeSecciones Secciones::normalizar(std::span<const Uuid> orden, Corte corte,
                                       crypto::RandomSource& random) {
  InformeSecciones informe;
  // Built apart because de() must go on reading the recorded entries during the whole walk.
  std::map<Uuid, Uuid> new_map;
  std::set<Uuid> closed;  // sections whose run has ended
  if (!orden.empty()) {
    const auto first = de(orden.front());
    if (!first) ++informe.sin_asignar;
    Uuid previous = first ? *first : derivada(orden.front());
    new_map.insert_or_assign(orden.front(), previous);
    for (std::size_t i = 1; i < orden.size(); ++i) {
      const Uuid& atomo = orden[i];
      Uuid seccion;
      if (const auto recorded = de(atomo)) {
        // Equality with previous means the run simply continues. For S, T, S, S the third atom
        // gets a new id, and the fourth, still recorded as S, differs from that id and gets
        // another one.
        if (*recorded != previous && closed.contains(*recorded)) {
          informe.partidas.push_back(*recorded);
          seccion = Uuid::new_v4(random);
        } else {
          seccion = *recorded;
        }
      } else {
        ++informe.sin_asignar;
        seccion = corte == Corte::Continuo ? previous : derivada(atomo);
      }
      if (seccion != previous) closed.insert(previous);
      new_map.insert_or_assign(atomo, seccion);
      previous = seccion;
    }
  }
  // The count is how far the map shrank; the test keeps the unsigned subtraction from wrapping
  // when the map grew.
  if (asignacion.size() > new_map.size()) informe.asignaciones_quitadas = asignacion.size() - new_map.size();
  asignacion = std::move(new_map);
  // Must follow the assignment above, since labels are checked against the map now in place.
  informe.rotulos_quitados = drop_orphan_labels();
  return informe;
}

std::size_t Secciones::drop_orphan_labels() {
  std::set<Uuid> present;
  for (const auto& [atomo, seccion] : asignacion) present.insert(seccion);
  return std::erase_if(rotulos, [&](const auto& entry) { return !present.contains(entry.first); });
}

}  // namespace dravo_seccion
