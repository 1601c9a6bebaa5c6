/*
 * Turns one cord of a note store into a draft document, and supplies the file name, note count and
 * error texts that go with it. redactar looks the cord up, sets its woven note apart from the
 * ordered list, and passes each note through texto_de into an atom. The atom's id enters the
 * single body just before the atom joins the list, so body and list share one order. The cord's
 * trimmed name titles both document and body.
 */
#include "vormo_redaccion/redaccion.hpp"

#include <algorithm>
#include <vector>

#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "unicode/unicode.hpp"

namespace vormo_redaccion {
namespace {

using vormo_core::note::Note;

constexpr std::size_t MAX_SLUG = 48;

std::string titulo_de(const vormo_core::note::Cuerda& cuerda) {
  const auto nombre = unicode::trim_white_space(cuerda.nombre);
  // A blank name still needs a title: cord 7 becomes "cuerda 7".
  if (nombre.empty()) return "cuerda " + std::to_string(cuerda.id);
  return std::string(nombre);
}

// The first character of the lower-case form of `c`.
char32_t lowered(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(unicode::ascii_lower(static_cast<char>(c)));
  const auto lower = unicode::to_lower(std::u32string_view(&c, 1));
  // Lower-casing can give several characters: "İ" becomes "i" and a combining dot, and only the
  // "i" is kept.
  return lower.empty() ? c : lower.front();
}

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void trim_dashes(std::string& slug) {
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
}

// Letters and digits of ASCII kept lower-cased, every run of anything else one
// "-", none at either end; at most MAX_SLUG characters.
std::string slug_of(std::string_view titulo) {
  std::string slug;
  for (std::size_t pos = 0; pos < titulo.size();) {
    // decode_next moves pos forward; the loop has no step of its own.
    const char32_t c = lowered(unicode::decode_next(titulo, pos));
    if (is_ascii_alnum(c)) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  trim_dashes(slug);
  if (slug.size() > MAX_SLUG) {
    // The cut can expose a dash: 47 letters, "-" and "bcd" shrink to 48 characters ending in "-",
    // and the second trim leaves 47.
    slug.resize(MAX_SLUG);
    trim_dashes(slug);
  }
  return slug;
}

}  // namespace

std::string_view to_string(ErrorRedaccion error) {
  switch (error) {
    case ErrorRedaccion::SinCuerda:
      return "esa cuerda ya no está";
    case ErrorRedaccion::SinNudos:
      return "la cuerda no tiene nudos: no hay qué redactar";
  }
  return "error de redacción";
}

std::expected<Redaccion, ErrorRedaccion> redactar(const vormo_core::store::NoteStore& store,
                                                  std::uint64_t cuerda, std::uint64_t now,
                                                  crypto::RandomSource& random) {
  const auto* cord = store.cuerda(cuerda);
  if (!cord) return std::unexpected(ErrorRedaccion::SinCuerda);

  // Oldest first, then by id.
  std::vector<const Note*> notes = store.nudos_de(cuerda);
  // A null from the store is treated like a cord that names no woven note.
  const Note* woven = cord->tejido ? store.get(*cord->tejido) : nullptr;
  if (woven) {
    // Matched by address. Left in, the woven note would appear twice and be counted in nudos.
    std::erase(notes, woven);
  } else if (notes.empty()) {
    return std::unexpected(ErrorRedaccion::SinNudos);
  }

  const std::string titulo = titulo_de(*cord);
  auto cuerpo = dravo_cuerpo::Cuerpo::nuevo(ORIGEN, titulo, dravo_cuerpo::Ninguna{}, now, random);
  std::vector<dravo_core::NarrativeAtom> atoms;
  const auto add = [&](const Note& note) {
    dravo_core::NarrativeAtom atom(texto_de(note), ORIGEN, random);
    // The id must be read before the atom is moved away.
    cuerpo.agregar(atom.id, now);
    atoms.push_back(std::move(atom));
  };
  if (woven) add(*woven);
  for (const Note* note : notes) add(*note);
  cuerpo.normalizar_secciones(random);

  // notes.size() is taken after the erase, so it leaves out the woven note.
  Redaccion redaccion{dravo_proyecto::DocEstado::vacio(titulo), notes.size(), woven != nullptr};
  redaccion.documento.cuerpos.push_back(std::move(cuerpo));
  redaccion.documento.atoms = std::move(atoms);
  return redaccion;
}

std::string texto_de(const Note& note) {
  const auto titulo = unicode::trim_white_space(note.title);
  const auto body = unicode::trim_white_space(note.body);
  if (titulo.empty()) return std::string(body);
  if (body.empty()) return std::string(titulo);
  // Without a newline find gives npos and the whole body is the first line; trimming also drops
  // the "\r" of a CRLF ending.
  const auto first_line = unicode::trim_white_space(body.substr(0, body.find('\n')));
  if (first_line == titulo) return std::string(body);
  return std::string(titulo) + "\n" + std::string(body);
}

std::string nombre_de_archivo(std::string_view titulo, std::uint64_t id) {
  const std::string slug = slug_of(titulo);
  // A title without ASCII letters or digits, such as "¿¡…!?", leaves no slug.
  if (slug.empty()) return "cuerda-" + std::to_string(id);
  return slug + "-" + std::to_string(id);
}

std::string cuenta(const Redaccion& redaccion) {
  std::string count = redaccion.nudos == 1 ? "1 nudo" : std::to_string(redaccion.nudos) + " nudos";
  if (redaccion.con_tejido) count += " + el tejido";
  return count;
}

}  // namespace vormo_redaccion
