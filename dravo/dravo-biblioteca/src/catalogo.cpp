/*
 * Builds a catalogue from catalogue canvases and borrowed catalogues, answers lookups in it, and
 * pins or compares the keys of borrowed entries. `con_prestados` gathers own entries first, then
 * imports the loans under qualified names, and computes keys last, because a key depends on the
 * entries its text mentions. Own and borrowed entries share one map and are told apart by
 * `biblioteca`, which is absent on own ones. Problems met on the way are added to `reparos` and do
 * not stop the build.
 */
#include "dravo_biblioteca/catalogo.hpp"

#include "dravo_biblioteca/clave.hpp"
#include "dravo_catalogo/mencion.hpp"
#include "unicode/unicode.hpp"

namespace dravo_biblioteca {
namespace {

using dravo_cuerpo::Cuerpo;
using dravo_seccion::Seccion;

// Split at "\n" with a "\r" right before it dropped; a final "\n" does not
// start another line.
std::vector<std::string_view> lines(std::string_view text) {
  // The pieces are views into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b";
  // a "\r" at the very end with no "\n" after it stays.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    out.push_back(line);
  }
  return out;
}

// Drops the whole run of `c`, so "###" becomes empty.
std::string_view without_leading(std::string_view text, char c) {
  const std::size_t first = text.find_first_not_of(c);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The first non-blank line cleaned of heading marks and "@"; none when that
// leaves nothing (no later line is tried).
std::optional<std::string> name_from_first_line(std::string_view text) {
  for (std::string_view line : lines(text)) {
    line = unicode::trim_white_space(line);
    if (line.empty()) continue;
    // Trimming again between the two marks lets "## @Ana" become "Ana"; with the space left in,
    // the "@" would not be leading. A line of "##" alone gives no name.
    line = unicode::trim_white_space(without_leading(line, '#'));
    line = unicode::trim_white_space(without_leading(line, '@'));
    if (line.empty()) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

// `by_label` tells `text_of` whether the first line served as the name and must be left out of the
// text.
struct Naming {
  std::string name;
  bool by_label = false;
};

std::optional<Naming> name_of(const Seccion& seccion, const MapaAtomos& atomos) {
  if (seccion.rotulo) {
    const std::string_view label = unicode::trim_white_space(*seccion.rotulo);
    // A label of white space alone counts as no label, and the first atom is tried next.
    if (!label.empty()) return Naming{std::string(label), true};
  }
  if (seccion.atomos.empty()) return std::nullopt;
  const auto first = atomos.find(seccion.atomos.front());
  // Later atoms are not tried when the first is missing from the map.
  if (first == atomos.end()) return std::nullopt;
  auto name = name_from_first_line(first->second.text.view());
  if (!name) return std::nullopt;
  return Naming{std::move(*name), false};
}

// The texts of the section's atoms the map has, joined by a blank line; the
// first atom without the line that named the entry.
std::string text_of(const Seccion& seccion, const Naming& naming, const MapaAtomos& atomos) {
  std::string text;
  // Kept apart from `text.empty()` because a part may itself be empty: a first atom holding just
  // the naming line still puts a blank line before the second atom's text.
  bool first_part = true;
  for (std::size_t i = 0; i < seccion.atomos.size(); ++i) {
    const auto atom = atomos.find(seccion.atomos[i]);
    if (atom == atomos.end()) continue;
    if (!first_part) text += "\n\n";
    first_part = false;
    const std::string_view whole = atom->second.text.view();
    // Tests the atom's position and not `first_part`, since the name came from the atom at index
    // 0.
    if (i == 0 && !naming.by_label) {
      text += sin_primer_renglon(whole);
    } else {
      text += whole;
    }
  }
  return text;
}

// Canvases and sections are taken in order, which decides who keeps a repeated name: the first one
// does.
void add_own_entries(Catalogo& catalogo, std::span<const Cuerpo> cuerpos, const MapaAtomos& atomos) {
  for (const Cuerpo& cuerpo : cuerpos) {
    if (cuerpo.meta.rol != dravo_cuerpo::Rol::Catalogo) continue;
    for (const Seccion& seccion : cuerpo.secciones.secciones(cuerpo.atomos)) {
      auto naming = name_of(seccion, atomos);
      if (!naming) {
        catalogo.reparos.push_back({Reparo::SinNombre{seccion.id}});
        continue;
      }
      if (catalogo.entradas.contains(naming->name)) {
        catalogo.reparos.push_back({Reparo::NombreRepetido{naming->name}});
        continue;
      }
      dravo_core::SharedText texto(text_of(seccion, *naming, atomos));
      auto menciones = dravo_catalogo::mencion::menciones(texto.view());
      // The name is copied here because it is moved into the map key below. The zero key is a
      // placeholder until `con_prestados` fills it in.
      Entrada entrada{naming->name, seccion.rotulo, std::move(texto), std::move(menciones),
                      std::nullopt, cuerpo.id,      seccion.id,       crypto::Hash{}};
      catalogo.entradas.emplace(std::move(naming->name), std::move(entrada));
    }
  }
}

}  // namespace

Catalogo Catalogo::con_prestados(std::span<const Cuerpo> cuerpos, const MapaAtomos& atomos,
                                 std::span<const Prestado> prestados) {
  Catalogo catalogo;
  add_own_entries(catalogo, cuerpos, atomos);
  for (const auto& [biblioteca, otro] : prestados) catalogo.importar(biblioteca, otro);

  // Borrowed entries keep the keys their libraries computed.
  clave::Conocidas conocidas;
  // Seeding stops the walk at borrowed entries. Their mentions now carry the loan's prefix, so
  // hashing them again would give keys other than the library's own.
  for (const auto& [nombre, entrada] : catalogo.entradas) {
    if (entrada.biblioteca) conocidas.emplace(nombre, entrada.clave);
  }
  // `conocidas` is shared between the calls, so an entry already reached through a mention is not
  // hashed again.
  clave::EnCurso en_curso;
  for (const auto& [nombre, entrada] : catalogo.entradas) {
    if (!entrada.biblioteca) {
      clave::clave_de(clave::ETIQUETA, nombre, catalogo.entradas, conocidas, en_curso, catalogo.reparos);
    }
  }
  // Keys are copied in once the walks are done, as those look them up in `conocidas` and not in
  // the entries.
  for (auto& [nombre, entrada] : catalogo.entradas) {
    const auto known = conocidas.find(nombre);
    entrada.clave = known == conocidas.end() ? crypto::Hash{} : known->second;
  }
  return catalogo;
}

// Library "x" lending "Ana" adds "x/Ana" with the short name "Ana". An entry it had itself
// borrowed as "y/Ana" becomes "x/y/Ana", with the short name "y/Ana".
void Catalogo::importar(std::string_view biblioteca, const Catalogo& otro) {
  for (const auto& [nombre, entrada] : otro.entradas) {
    auto [calificado, prestada] = calificar(biblioteca, entrada);
    // Must come before the next line, which moves `calificado` away.
    anotar_corto(cortos, reparos, entrada.nombre, calificado);
    entradas.insert_or_assign(std::move(calificado), std::move(prestada));
  }
  reparos.insert(reparos.end(), otro.reparos.begin(), otro.reparos.end());
}

// Full names win, so an own "Ana" hides the short name of "x/Ana". The pointer refers into
// `entradas` and lasts as long as that entry does.
const Entrada* Catalogo::get(std::string_view nombre) const {
  if (const auto found = entradas.find(nombre); found != entradas.end()) return &found->second;
  const auto corto = cortos.find(nombre);
  if (corto == cortos.end()) return nullptr;
  const auto found = entradas.find(corto->second);
  return found == entradas.end() ? nullptr : &found->second;
}

bool Catalogo::editable(std::string_view nombre) const {
  const Entrada* entrada = get(nombre);
  return entrada != nullptr && !entrada->biblioteca;
}

std::optional<crypto::Hash> Catalogo::cono(std::string_view texto) const {
  const auto menciones = dravo_catalogo::mencion::menciones(texto);
  // No mentions gives no key at all, which callers can tell apart from a mention that finds
  // nothing and counts as a zero key.
  if (menciones.empty()) return std::nullopt;
  return clave::cono_de(clave::ETIQUETA, menciones, *this);
}

std::map<std::string, crypto::Hash> Catalogo::fijado() const {
  std::map<std::string, crypto::Hash> pins;
  for (const auto& [nombre, entrada] : entradas) {
    // Borrowed entries are left out, so a borrower sees just what this catalogue defines.
    if (!entrada.biblioteca) pins.emplace(nombre, entrada.clave);
  }
  return pins;
}

void Catalogo::fijar(std::span<Prestamo> prestamos) const {
  for (Prestamo& prestamo : prestamos) {
    const std::string prefix = prestamo.nombre + "/";
    std::map<std::string, crypto::Hash> pins;
    // The loan's entries all carry its prefix, so they lie in one range; other
    // loans' entries may share the prefix (a loan "x/y" beside "x"), hence the
    // check of `biblioteca`.
    for (auto it = entradas.lower_bound(prefix); it != entradas.end() && it->first.starts_with(prefix);
         ++it) {
      // Also passes over an own entry that happens to be called "x/Ana", and entries library "x"
      // borrowed in turn, whose `biblioteca` is "x/y".
      if (it->second.biblioteca == prestamo.nombre)
        pins.emplace(it->first.substr(prefix.size()), it->second.clave);
    }
    // The whole map is replaced, so pins of entries that are gone disappear too.
    prestamo.fijados = std::move(pins);
  }
}

std::vector<Caducidad> Catalogo::caducarian(std::span<const Prestamo> prestamos) const {
  std::vector<Caducidad> stale;
  for (const Prestamo& prestamo : prestamos) {
    for (const auto& [nombre, fijada] : prestamo.fijados) {
      // Rebuilds the qualified name directly and does not use short names, which could lead to
      // another loan's entry.
      const auto found = entradas.find(prestamo.nombre + "/" + nombre);
      // An entry of that name from elsewhere does not satisfy the pin; the pinned thing counts as
      // gone and no current key is given.
      if (found == entradas.end() || found->second.biblioteca != prestamo.nombre) {
        stale.push_back({prestamo.nombre, nombre, fijada, std::nullopt});
      } else if (found->second.clave != fijada) {
        stale.push_back({prestamo.nombre, nombre, fijada, found->second.clave});
      }
    }
  }
  return stale;
}

std::pair<std::string, Entrada> calificar(std::string_view biblioteca, const Entrada& entrada) {
  const std::string prefix = std::string(biblioteca) + "/";
  Entrada prestada = entrada;
  prestada.nombre = prefix + entrada.nombre;
  // Mentions get the prefix so that they find their neighbours from the same library here; the
  // text itself keeps them as written.
  for (std::string& mencion : prestada.menciones) mencion.insert(0, prefix);
  // Borrowing through "x" something already borrowed through "y" gives "x/y".
  prestada.biblioteca = entrada.biblioteca ? prefix + *entrada.biblioteca : std::string(biblioteca);
  // A separate copy, because the entry holding the name is moved into the result as well.
  std::string calificado = prestada.nombre;
  return {std::move(calificado), std::move(prestada)};
}

void anotar_corto(std::map<std::string, std::string, std::less<>>& cortos, std::vector<Reparo>& reparos,
                  std::string_view corto, std::string_view calificado) {
  const auto found = cortos.find(corto);
  if (found == cortos.end()) {
    // Noting the same pair again changes nothing, so importing a library twice does not make its
    // names ambiguous with themselves.
    cortos.emplace(corto, calificado);
  } else if (found->second != calificado) {
    // The report copies `found->second`, so it has to be made before the erase.
    reparos.push_back({Reparo::Ambigua{std::string(corto), {found->second, std::string(calificado)}}});
    cortos.erase(found);
  }
}

// "\n# Ana\r\n\n  Alta\n" gives "Alta": the blank line and the naming line go, "\n  Alta" is left,
// and its leading white space is cut. Text that is blank throughout gives an empty result.
std::string sin_primer_renglon(std::string_view texto) {
  const auto all = lines(texto);
  std::size_t first = 0;
  while (first < all.size() && unicode::trim_white_space(all[first]).empty()) ++first;
  std::string rest;
  for (std::size_t i = first + 1; i < all.size(); ++i) {
    if (i > first + 1) rest += '\n';
    rest += all[i];
  }
  // Leading white space only; the end stays as written.
  const std::string_view trimmed = unicode::trim_white_space(rest);
  // The trimmed view starts inside `rest`, so the distance between the two pointers is the length
  // of the leading white space. An empty view need not point there, hence the separate case that
  // removes everything.
  const std::size_t lead =
      trimmed.empty() ? rest.size() : static_cast<std::size_t>(trimmed.data() - rest.data());
  return rest.substr(lead);
}

}  // namespace dravo_biblioteca
