#include "tolmena_core/guion.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "tolmena_core/formula.hpp"
#include "unicode/unicode.hpp"

namespace tolmena_core::guion {
namespace {

constexpr float ANCHO = 2.5f;
constexpr float TAMANO_TEXTO = 15.0f;
constexpr float PLOT_FROM = -5.0f;
constexpr float PLOT_TO = 5.0f;
constexpr Punto PLOT_ORIGIN{300.0f, 220.0f};
constexpr float PLOT_SCALE = 30.0f;
constexpr float MIN_PLOT_SCALE = 1.0f;

enum class Kind { Trazo, Flecha, Rectangulo, Elipse, Texto, Funcion };

struct Keyword {
  std::string_view word;
  Kind kind;
};

constexpr Keyword KEYWORDS[] = {
    {"trazo", Kind::Trazo},           {"linea", Kind::Trazo},     {"línea", Kind::Trazo},
    {"flecha", Kind::Flecha},         {"rect", Kind::Rectangulo}, {"rectangulo", Kind::Rectangulo},
    {"rectángulo", Kind::Rectangulo}, {"elipse", Kind::Elipse},   {"circulo", Kind::Elipse},
    {"círculo", Kind::Elipse},        {"texto", Kind::Texto},     {"funcion", Kind::Funcion},
    {"función", Kind::Funcion},       {"grafica", Kind::Funcion}, {"gráfica", Kind::Funcion},
};

std::string_view trim(std::string_view s) {
  return unicode::trim_white_space(s);
}

// Byte offset of the first white-space character, or npos.
std::size_t find_white_space(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    if (unicode::is_white_space(unicode::decode_next(s, pos))) return start;
  }
  return std::string_view::npos;
}

// (before the first white space, the rest trimmed); none without white space.
std::optional<std::pair<std::string_view, std::string_view>> split_at_white_space(std::string_view s) {
  const std::size_t cut = find_white_space(s);
  if (cut == std::string_view::npos) return std::nullopt;
  return std::pair{s.substr(0, cut), trim(s.substr(cut))};
}

// The non-empty runs between white space.
std::vector<std::string_view> pieces(std::string_view s) {
  std::vector<std::string_view> out;
  for (s = trim(s); !s.empty();) {
    const auto split = split_at_white_space(s);
    if (!split) {
      out.push_back(s);
      break;
    }
    out.push_back(split->first);
    s = split->second;
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits with an optional fraction (at least one digit in all), then an
// optional exponent with its own sign.
bool is_decimal(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == s.size();
}

// Whether a decimal that does not fit an f32 lies above its range (rather
// than below): the power of ten of its first significant digit, counted from
// the point and shifted by the exponent, is positive.
bool above_range(std::string_view s) {
  long order = 0;
  bool significant = false, fraction = false;
  std::size_t i = 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      fraction = true;
    } else if (!fraction && (significant || s[i] != '0')) {
      significant = true;
      ++order;
    } else if (fraction && !significant) {
      if (s[i] == '0') {
        --order;
      } else {
        significant = true;
      }
    }
  }
  long exponent = 0;
  bool negative = false;
  if (i < s.size()) {
    ++i;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    // Saturates far beyond any order a script could write out.
    for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000L);
  }
  return order + (negative ? -exponent : exponent) > 0;
}

// One f32 in the grammar of `par`'s halves.
std::optional<float> number(std::string_view s) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  float value = 0;
  if (unicode::ascii_iequals(s, "inf") || unicode::ascii_iequals(s, "infinity")) {
    value = INF;
  } else if (unicode::ascii_iequals(s, "nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    // Checked first: from_chars also reads forms outside the grammar, such
    // as nan(…).
    if (!is_decimal(s)) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
      value = above_range(s) ? INF : 0.0f;
    } else if (ec != std::errc{} || end != s.data() + s.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

std::vector<Punto> points(std::string_view args) {
  std::vector<Punto> out;
  for (std::string_view piece : pieces(args)) {
    if (auto p = par(piece)) out.push_back(*p);
  }
  return out;
}

std::optional<Elemento> points_element(Kind kind, std::string_view args) {
  std::vector<Punto> ps = points(args);
  if (kind == Kind::Trazo) {
    if (ps.size() < 2) return std::nullopt;
    return Trazo{std::move(ps), std::nullopt, ANCHO};
  }
  if (ps.size() != 2) return std::nullopt;
  switch (kind) {
    case Kind::Flecha:
      return Flecha{ps[0], ps[1], std::nullopt, ANCHO};
    case Kind::Rectangulo:
      return Rectangulo{ps[0], ps[1], std::nullopt, ANCHO, std::nullopt};
    default:
      return Elipse{ps[0], ps[1], std::nullopt, ANCHO, std::nullopt};
  }
}

std::optional<Elemento> text_element(std::string_view args) {
  const auto split = split_at_white_space(args);
  if (!split) return std::nullopt;
  const auto pos = par(split->first);
  if (!pos) return std::nullopt;
  std::string_view text = split->second;
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  text = trim(text);
  if (text.empty()) return std::nullopt;
  return Texto{*pos, std::string(text), TAMANO_TEXTO, std::nullopt};
}

// formula [x from [x to]] [@ origin [scale]]
std::optional<Elemento> plot_element(std::string_view args) {
  const std::size_t at = args.find('@');
  const std::vector<std::string_view> range = pieces(args.substr(0, at));
  if (range.empty()) return std::nullopt;
  Funcion f{std::string(range[0]), PLOT_FROM, PLOT_TO, PLOT_ORIGIN, PLOT_SCALE, std::nullopt};
  // Every piece after the formula must be a number: a formula written with
  // blanks in it would otherwise plot only its first piece.
  for (std::size_t k = 1; k < range.size(); ++k) {
    const auto v = number(range[k]);
    if (!v) return std::nullopt;
    if (k == 1) f.x_desde = *v;
    if (k == 2) f.x_hasta = *v;
  }
  if (at != std::string_view::npos) {
    const std::vector<std::string_view> place = pieces(args.substr(at + 1));
    if (!place.empty()) f.origen = par(place[0]).value_or(PLOT_ORIGIN);
    if (place.size() > 1) {
      if (const auto v = number(place[1]))
        f.escala = std::isnan(*v) ? MIN_PLOT_SCALE : std::max(*v, MIN_PLOT_SCALE);
    }
  }
  if (!(f.x_hasta > f.x_desde) || !formula::Formula::compilar(f.formula)) return std::nullopt;
  return f;
}

std::optional<Elemento> read_line(std::string_view line) {
  // Texts and formulas are stored as UTF-8; bytes that are not would leave a
  // board whose stored form no longer reads back.
  if (unicode::to_valid_utf8(line) != line) return std::nullopt;
  const auto split = split_at_white_space(line);
  if (!split) return std::nullopt;
  const std::string keyword = unicode::to_lower(split->first);
  const auto* entry = std::find_if(std::begin(KEYWORDS), std::end(KEYWORDS),
                                   [&](const Keyword& k) { return k.word == keyword; });
  if (entry == std::end(KEYWORDS)) return std::nullopt;
  switch (entry->kind) {
    case Kind::Texto:
      return text_element(split->second);
    case Kind::Funcion:
      return plot_element(split->second);
    default:
      return points_element(entry->kind, split->second);
  }
}

}  // namespace

std::vector<Elemento> parsear_guion(std::string_view guion) {
  std::vector<Elemento> out;
  while (!guion.empty()) {
    const std::size_t cut = guion.find_first_of(";\n");
    const std::string_view line = trim(guion.substr(0, cut));
    if (!line.empty()) {
      if (auto e = read_line(line)) out.push_back(std::move(*e));
    }
    if (cut == std::string_view::npos) break;
    guion.remove_prefix(cut + 1);
  }
  return out;
}

std::optional<Punto> par(std::string_view texto) {
  const std::size_t comma = texto.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = number(trim(texto.substr(0, comma)));
  const auto y = number(trim(texto.substr(comma + 1)));
  if (!x || !y) return std::nullopt;
  return Punto{*x, *y};
}

}  // namespace tolmena_core::guion
