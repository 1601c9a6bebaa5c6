// Rule texts: the formula a rule grid cell holds, and the full quoted form
// that reads back to the rule.

#include <cstddef>
#include <string>
#include <string_view>

#include "dravo_dimension/regla.hpp"
#include "overloaded/overloaded.hpp"
#include "unicode/unicode.hpp"

namespace dravo_dimension {

namespace {

// These prefixes tell canvases and clippings from plain text once all are quoted. The writers and
// classify share them, so texts written under other prefixes would read back as plain text.
constexpr std::string_view LIENZO = "@lienzo:";
constexpr std::string_view RECORTE = "@recorte:";

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // A quote inside is doubled, which read_quoted undoes: say "hi" is written as "say ""hi""".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

// Letters and digits are those of Unicode, so "ñ" passes while spaces, quotes and parentheses do
// not.
bool is_name_char(char32_t c) {
  return c == U'_' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool is_name(std::string_view name) {
  // Checked apart, since the loop below would accept an empty name.
  if (name.empty()) return false;
  for (char32_t c : unicode::decode_utf8(name)) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// The name, then the parameters as `write` gives them, joined by ", ".
template <class Write>
std::string framed(const Regla& regla, Write write) {
  // A rule without parameters gives "NAME()", which parsear_rotulada reads back through its empty
  // inside.
  std::string out = regla.funcion;
  out += '(';
  for (std::size_t i = 0; i < regla.params.size(); ++i) {
    if (i > 0) out += ", ";
    out += write(regla.params[i]);
  }
  out += ')';
  return out;
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    // decode_next moves its own copy of the position, so pos stops at the first character that is
    // not white space.
    if (!unicode::is_white_space(unicode::decode_next(text, next))) break;
    pos = next;
  }
  return pos;
}

// One quoted argument starting at `pos` (a double quote); `pos` ends after
// the closing quote. None when the quote never closes.
std::optional<std::string> read_quoted(std::string_view inside, std::size_t& pos) {
  std::string content;
  // Works on bytes: in UTF-8 a quote byte is never part of a longer character. From "a""b" it
  // reads a, then the pair as one quote, then b, and leaves pos just past the last quote.
  for (++pos; pos < inside.size(); ++pos) {
    if (inside[pos] != '"') {
      content += inside[pos];
    } else if (pos + 1 < inside.size() && inside[pos + 1] == '"') {
      content += '"';
      ++pos;
    } else {
      ++pos;
      return content;
    }
  }
  return std::nullopt;
}

std::optional<Param> classify(const std::string& content, const Regla::Resolver& resolver) {
  if (content.starts_with(RECORTE)) {
    const std::string_view rest = std::string_view(content).substr(RECORTE.size());
    // An id is tried before a label, so the resolver sees just what does not parse as a UUID; a
    // label it does not know makes the whole text fail.
    std::optional<Uuid> id = Uuid::parse(rest);
    if (!id) id = resolver(rest);
    if (!id) return std::nullopt;
    return Param{Param::Recorte{*id}};
  }
  if (content.starts_with(LIENZO)) {
    const std::optional<Uuid> id = Uuid::parse(std::string_view(content).substr(LIENZO.size()));
    // A canvas has no label form, so a bad id is an error and not a plain text.
    if (!id) return std::nullopt;
    return Param{Param::Lienzo{*id}};
  }
  return Param{Param::Texto{content}};
}

}  // namespace

std::optional<std::string> Regla::formula(const narvo_core::cell::CellRef& celda) const {
  // The name comes from stored rules: anything but a plain name would put
  // more than this call into the formula.
  if (!is_name(funcion)) return std::nullopt;
  // Shared by the calls below and cleared at the first canvas, which relies on framed going
  // through the parameters in order.
  bool first_canvas = true;
  return framed(*this, [&](const Param& p) {
    return std::visit(
        overloaded::Overloaded{
            [&](const Param::Lienzo& l) {
              if (!first_canvas) return quoted(std::string(LIENZO) + l.id.to_string());
              first_canvas = false;
              return narvo_core::cell::to_string(celda);
            },
            [](const Param::Recorte& r) { return quoted(std::string(RECORTE) + r.id.to_string()); },
            [](const Param::Texto& t) { return quoted(t.texto); },
        },
        p.forma);
  });
}

std::optional<std::string> Regla::formula_plena() const {
  // With no labels the clippings fall back to their uuids, the form parsear can read without a
  // resolver.
  return formula_plena_rotulada([](const Uuid&) { return std::nullopt; });
}

std::optional<std::string> Regla::formula_plena_rotulada(const Rotulo& rotulo) const {
  // What parsear would misread or refuse.
  if (!is_name(funcion)) return std::nullopt;
  for (const Param& p : params) {
    const auto* t = std::get_if<Param::Texto>(&p.forma);
    if (t && (t->texto.starts_with(LIENZO) || t->texto.starts_with(RECORTE))) return std::nullopt;
  }
  return framed(*this, [&](const Param& p) {
    return std::visit(
        overloaded::Overloaded{
            [](const Param::Lienzo& l) { return quoted(std::string(LIENZO) + l.id.to_string()); },
            [&](const Param::Recorte& r) {
              const std::optional<std::string> label = rotulo(r.id);
              return quoted(std::string(RECORTE) + (label ? *label : r.id.to_string()));
            },
            [](const Param::Texto& t) { return quoted(t.texto); },
        },
        p.forma);
  });
}

std::optional<Regla> Regla::parsear(std::string_view texto) {
  // Knows no labels, so a clipping written by label makes the text malformed.
  return parsear_rotulada(texto, [](std::string_view) { return std::nullopt; });
}

std::optional<Regla> Regla::parsear_rotulada(std::string_view texto, const Resolver& resolver) {
  // The frame: a name, "(", the inside, a final ")".
  texto = unicode::trim_white_space(texto);
  // The first "(" ends the name, since a name cannot hold one; parentheses inside the arguments
  // come later and do not disturb the split.
  const std::size_t open = texto.find('(');
  if (open == std::string_view::npos || open == 0 || !texto.ends_with(')')) return std::nullopt;
  // White space between the name and "(" is accepted; a name of nothing else is trimmed to empty
  // and refused by is_name.
  const std::string_view name = unicode::trim_white_space(texto.substr(0, open));
  if (!is_name(name)) return std::nullopt;
  Regla regla{std::string(name), {}};
  // The final ")" lies after the first "(", so the inside is well defined.
  const std::string_view inside = unicode::trim_white_space(texto.substr(open + 1, texto.size() - open - 2));
  if (inside.empty()) return regla;

  // Quoted arguments separated by commas.
  std::size_t pos = 0;
  while (true) {
    // Unquoted arguments are refused, among them the cell reference that formula writes, so its
    // text for a rule with a canvas does not read back here.
    if (pos >= inside.size() || inside[pos] != '"') return std::nullopt;
    const std::optional<std::string> content = read_quoted(inside, pos);
    if (!content) return std::nullopt;
    std::optional<Param> param = classify(*content, resolver);
    if (!param) return std::nullopt;
    regla.params.push_back(std::move(*param));

    pos = skip_white_space(inside, pos);
    if (pos == inside.size()) return regla;
    if (inside[pos] != ',') return std::nullopt;
    pos = skip_white_space(inside, pos + 1);
    // Another argument must follow a comma: NAME("a",) ends here with none.
    if (pos == inside.size()) return std::nullopt;
  }
}

}  // namespace dravo_dimension
