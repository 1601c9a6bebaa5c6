/*
 * Evaluates the scalar functions of the expression language, once on quantities with units and
 * once on bare doubles. A caller turns a user's spelling into a canonical name with canonico, and
 * aplicar then maps that name to an Fn and dispatches to a function that checks the argument count
 * and the dimensions before computing. In the detail namespace, plain_form decides whether a call
 * fits the double path and apply_plain runs it. Both paths share the elementary table, the
 * logarithm and the rounding helpers, and failures inside those travel as a Fallo until they
 * become an ErrorZelto. The order of Fn ties the name and function tables together.
 */
#include "zelto_expr/escalar.hpp"

#include <array>
#include <cmath>
#include <string>

#include "escalar_plano.hpp"
#include "unicode/unicode.hpp"

namespace zelto_expr::escalar {

using decimal::Decimal;
using dimension::Dimension;
using magnitud::Magnitud;
using valor::Resultado;
using valor::Valor;

namespace {

using Error = std::unexpected<error::ErrorZelto>;
using detail::Fn;



// In the order of Fn.
constexpr std::array<std::string_view, 25> NAMES = {
    "sin",   "cos",  "tan",   "asin",      "acos",  "atan", "atan2", "sinh", "cosh",
    "tanh",  "exp",  "ln",    "log",       "log10", "log2", "sqrt",  "cbrt", "abs",
    "signo", "piso", "techo", "redondear", "min",   "max",  "mod",
};

// The alias has to be written in lower case, because canonico lowers the input before comparing,
// and the canonical name has to appear in NAMES, or aplicar will not know it.
struct Alias {
  std::string_view alias;
  std::string_view canonical;
};

// Accented and unaccented spellings need separate entries, since the comparison is byte for byte
// after lowering.
constexpr Alias ALIASES[] = {
    {"sen", "sin"},     {"seno", "sin"},        {"coseno", "cos"},  {"tg", "tan"},      {"tangente", "tan"},
    {"asen", "asin"},   {"arcsin", "asin"},     {"arcsen", "asin"}, {"arccos", "acos"}, {"atg", "atan"},
    {"arctan", "atan"}, {"senh", "sinh"},       {"raiz", "sqrt"},   {"raíz", "sqrt"},   {"raiz3", "cbrt"},
    {"raíz3", "cbrt"},  {"absoluto", "abs"},    {"sign", "signo"},  {"sgn", "signo"},   {"floor", "piso"},
    {"ceil", "techo"},  {"round", "redondear"}, {"minimo", "min"},  {"mínimo", "min"},  {"maximo", "max"},
    {"máximo", "max"},  {"resto", "mod"},       {"residuo", "mod"},
};

constexpr double PI = 3.141592653589793;
constexpr double TAU = 6.283185307179586;
constexpr double PHI = 1.618033988749895;

// The position in NAMES is the value of the enum: "sin" is 0 and "atan2" is 6. Moving a name
// without moving its Fn would silently call another function.
std::optional<Fn> function_of(std::string_view nombre) {
  for (std::size_t i = 0; i < NAMES.size(); ++i) {
    if (NAMES[i] == nombre) return static_cast<Fn>(i);
  }
  return std::nullopt;
}

Error arity(std::size_t received, std::string_view expected, std::string_view funcion) {
  return Error(error::AridadIncorrecta{received, expected, std::string(funcion)});
}

Error out_of_domain(std::string_view funcion) {
  return Error(error::FueraDeDominio{std::string(funcion)});
}

// The argument's magnitude as a double, once it is known to be dimensionless.
std::expected<double, error::ErrorZelto> plain_double(const Valor& v, std::string_view funcion,
                                                      std::size_t indice) {
  // The index is the argument's position counted from 1, as the callers pass it, and serves the
  // error report.
  auto m = v.exigir_adimensional(funcion, indice);
  if (!m) return Error(m.error());
  return m->a_f64();
}

std::expected<void, error::ErrorZelto> same_dimension(const Valor& a, const Valor& b,
                                                      std::string_view operacion) {
  if (a.dimension == b.dimension) return {};
  return Error(error::DimensionesIncompatibles{a.dimension, b.dimension, operacion});
}

using detail::Fallo;

// The double answer of a one-argument elementary function; false with the failure.
bool elementary_of(Fn fn, double x, double& out, Fallo& fallo) {
  // The table lookup is dereferenced unchecked, so fn must be a one-argument function between Sin
  // and Log2; elemental gives null for Atan2 and for whatever follows Log2.
  return detail::elemental(fn)->aplicar(x, out, fallo);
}

// On failure x is ignored and only fallo counts. On success the value is an approximate number
// without dimension.
Resultado as_plain(bool ok, double x, const Fallo& fallo) {
  if (!ok) return Error(fallo.error());
  return Valor::numero(Magnitud::aproximada(x));
}

// The name given here appears in errors about count and dimension, while a domain error takes its
// name from the table. A one-argument log of a negative number is therefore reported under log10.
Resultado elementary(Fn fn, std::string_view nombre, std::span<const Valor> args) {
  auto arg = uno(nombre, args);
  if (!arg) return Error(arg.error());
  auto x = plain_double(**arg, nombre, 1);
  if (!x) return Error(x.error());
  double y = 0;
  Fallo fallo;
  const bool ok = elementary_of(fn, *x, y, fallo);
  return as_plain(ok, y, fallo);
}

bool logarithm_of(double x, double b, double& out, Fallo& fallo) {
  // Written as the negation of what is required, so that a NaN in x or b fails too. A base of 1
  // has to be excluded because its logarithm is 0 and would be the divisor below.
  if (!(b != 1 && b > 0 && x > 0)) return fallo.fuera_de_dominio("log");
  return detail::terminado_f64("log", std::log(x) / std::log(b), out, fallo);
}

// x rounded to `places` decimal places, ties away from zero.
double rounded_double(double x, std::int32_t places) {
  // Scales, rounds and scales back: 3.14159 to 2 places becomes 314.159, then 314, then 3.14. With
  // a huge count p is infinite and the product is not finite, so x comes back unchanged.
  const double p = std::pow(10.0, places);
  // A scaled value beyond the doubles has no digits left to round away.
  return std::isfinite(x * p) ? std::round(x * p) / p : x;
}

// The decimal places a rounding's second argument asks for: a negative or
// fractional count rounds to a whole number.
std::int32_t places_of(const Magnitud& m) {
  if (auto n = m.entero_exacto(); n && *n > 0) return *n;
  return 0;
}

Resultado logarithm(std::span<const Valor> args) {
  // The base-ten form goes through the elementary table instead of dividing two natural
  // logarithms.
  if (args.size() == 1) return elementary(Fn::Log, "log", args);
  if (args.size() != 2) return arity(args.size(), "1 o 2", "log");
  auto x = plain_double(args[0], "log", 1);
  if (!x) return Error(x.error());
  auto b = plain_double(args[1], "log", 2);
  if (!b) return Error(b.error());
  double y = 0;
  Fallo fallo;
  const bool ok = logarithm_of(*x, *b, y, fallo);
  return as_plain(ok, y, fallo);
}

Resultado arc_tangent2(std::span<const Valor> args) {
  auto pair = dos("atan2", args);
  if (!pair) return Error(pair.error());
  const auto [first, second] = *pair;
  // The two arguments may carry units as long as they share a dimension, because only their ratio
  // matters: 1 m against 1 m gives the same angle as 1 against 1.
  if (auto ok = same_dimension(*first, *second, "comparar en atan2"); !ok) return Error(ok.error());
  return terminado("atan2", std::atan2(first->magnitud.a_f64(), second->magnitud.a_f64()));
}

Resultado square_root(std::span<const Valor> args) {
  auto arg = uno("sqrt", args);
  if (!arg) return Error(arg.error());
  // The dimension is halved before the root is taken, so an area yields a length, while an odd
  // exponent or a currency is an error whatever the number is.
  auto half = mitad_dimension((*arg)->dimension);
  if (!half) return Error(error::DimensionFraccionaria{(*arg)->dimension});
  auto root = (*arg)->magnitud.raiz();
  if (!root) return Error(root.error());
  // The argument's display unit is dropped, since a unit of area cannot present a length.
  return Valor{*root, *half, std::nullopt};
}

Resultado cube_root(std::span<const Valor> args) {
  auto arg = uno("cbrt", args);
  if (!arg) return Error(arg.error());
  // Unlike sqrt, the cube root accepts only dimensionless arguments, so a volume is refused here.
  auto x = plain_double(**arg, "cbrt", 1);
  if (!x) return Error(x.error());
  return terminado("cbrt", std::cbrt(*x));
}

Resultado absolute(std::span<const Valor> args) {
  auto arg = uno("abs", args);
  if (!arg) return Error(arg.error());
  // Works on a copy and replaces only the magnitude, so the dimension and the display unit
  // survive. An exact value stays exact.
  Valor out = **arg;
  // The sign of the base-unit magnitude: -5 °C is 268.15 K and stays -5 °C.
  if (const auto* e = std::get_if<magnitud::Exacta>(&out.magnitud.forma())) {
    out.magnitud = Magnitud::exacta(e->valor.abs());
  } else {
    out.magnitud = Magnitud::aproximada(std::fabs(out.magnitud.a_f64()));
  }
  return out;
}

Resultado sign(std::span<const Valor> args) {
  auto arg = uno("signo", args);
  if (!arg) return Error(arg.error());
  // Compares the base-unit magnitude, so -5 °C counts as positive. If no order can be established
  // the result stays 0. The argument may have any dimension, but the sign returned has none.
  auto order = (*arg)->magnitud.comparar(Magnitud());
  std::int64_t s = 0;
  if (order && *order < 0) s = -1;
  if (order && *order > 0) s = 1;
  return Valor::numero(Magnitud::exacta(Decimal(s)));
}

Resultado rounded_down_or_up(Fn fn, std::span<const Valor> args) {
  const std::string_view nombre = fn == Fn::Piso ? "piso" : "techo";
  auto arg = uno(nombre, args);
  if (!arg) return Error(arg.error());
  // Rounding happens in the unit the value is shown in, not in base units: the floor of 2.7 km is
  // 2 km, not 2700 m. rearmar then converts the rounded number back.
  auto shown = (*arg)->en_presentacion();
  if (!shown) return Error(shown.error());
  Magnitud r;
  if (const auto* e = std::get_if<magnitud::Exacta>(&shown->forma())) {
    r = Magnitud::exacta(fn == Fn::Piso ? e->valor.floor() : e->valor.ceil());
  } else {
    const double x = shown->a_f64();
    r = Magnitud::aproximada(fn == Fn::Piso ? std::floor(x) : std::ceil(x));
  }
  return rearmar(**arg, r);
}

Resultado rounded(std::span<const Valor> args) {
  if (args.size() != 1 && args.size() != 2) return arity(args.size(), "1 o 2", "redondear");
  std::int32_t places = 0;
  if (args.size() == 2) {
    auto p = args[1].exigir_adimensional("redondear", 2);
    if (!p) return Error(p.error());
    places = places_of(*p);
  }
  auto shown = args[0].en_presentacion();
  if (!shown) return Error(shown.error());
  Magnitud r;
  if (const auto* e = std::get_if<magnitud::Exacta>(&shown->forma())) {
    // The cast cannot wrap, because places is either 0 or a positive count from places_of.
    r = Magnitud::exacta(e->valor.round_dp(static_cast<std::uint32_t>(places)));
  } else {
    r = Magnitud::aproximada(rounded_double(shown->a_f64(), places));
  }
  return rearmar(args[0], r);
}

Resultado smallest_or_largest(Fn fn, std::span<const Valor> args) {
  const std::string_view nombre = fn == Fn::Min ? "min" : "max";
  if (args.empty()) return arity(0, "al menos 1", nombre);
  const Valor* choice = &args[0];
  // Skipping the first element is valid only because the empty case has already returned.
  for (const Valor& v : args.subspan(1)) {
    auto order = choice->comparar(v);
    if (!order) return Error(order.error());
    // Ties keep the earlier argument.
    if (fn == Fn::Min ? *order > 0 : *order < 0) choice = &v;
  }
  // The winner is returned whole, in its own display unit. In min(3, 1, 1) the second argument
  // wins: 3 is replaced by the first 1, and the tie leaves that choice alone.
  return *choice;
}

Resultado remainder(std::span<const Valor> args) {
  auto pair = dos("mod", args);
  if (!pair) return Error(pair.error());
  const auto [first, second] = *pair;
  if (auto ok = same_dimension(*first, *second, "sacar el resto entre"); !ok) return Error(ok.error());
  auto r = first->magnitud.resto(second->magnitud);
  if (!r) return Error(r.error());
  // The remainder is expressed like the first argument, taking over its dimension and display
  // unit.
  return Valor{*r, first->dimension, first->presentacion};
}

}  // namespace

// Lowers the input, then tries the canonical names before the aliases: "SEN" becomes "sen" and
// then "sin". The view returned points into the static tables, so it does not depend on the
// argument's lifetime.
std::optional<std::string_view> canonico(std::string_view nombre) {
  const std::string lower = unicode::to_lower(nombre);
  if (auto fn = function_of(lower)) return NAMES[static_cast<std::size_t>(*fn)];
  for (const Alias& a : ALIASES) {
    if (a.alias == lower) return a.canonical;
  }
  return std::nullopt;
}

bool existe(std::string_view nombre) {
  return canonico(nombre).has_value();
}

std::span<const std::string_view> nombres() {
  return NAMES;
}

// Constants are matched in the exact spellings listed, without the lowering that function names
// get: "PI" is found but "TAU" is not. The values are approximate numbers without dimension.
std::optional<Valor> constante(std::string_view nombre) {
  double x = 0;
  if (nombre == "pi" || nombre == "PI" || nombre == "Pi" || nombre == "π") {
    x = PI;
  } else if (nombre == "tau" || nombre == "τ") {
    x = TAU;
  } else if (nombre == "phi" || nombre == "φ") {
    x = PHI;
  } else {
    return std::nullopt;
  }
  return Valor::numero(Magnitud::aproximada(x));
}

// Knows canonical names only, in lower case; an alias such as "sen" is an unknown function here
// unless canonico has translated it first.
Resultado aplicar(std::string_view nombre, std::span<const Valor> argumentos) {
  auto fn = function_of(nombre);
  if (!fn) return Error(error::FuncionDesconocida{std::string(nombre)});
  switch (*fn) {
    case Fn::Log:
      return logarithm(argumentos);
    case Fn::Atan2:
      return arc_tangent2(argumentos);
    case Fn::Sqrt:
      return square_root(argumentos);
    case Fn::Cbrt:
      return cube_root(argumentos);
    case Fn::Abs:
      return absolute(argumentos);
    case Fn::Signo:
      return sign(argumentos);
    case Fn::Piso:
    case Fn::Techo:
      return rounded_down_or_up(*fn, argumentos);
    case Fn::Redondear:
      return rounded(argumentos);
    case Fn::Min:
    case Fn::Max:
      return smallest_or_largest(*fn, argumentos);
    case Fn::Mod:
      return remainder(argumentos);
    default:
      // What is left are the one-argument functions that have a row in the elementary table, as
      // elementary_of requires. An Fn added without its own case would land here.
      return elementary(*fn, nombre, argumentos);
  }
}

// The pointer refers to the caller's span, with no copy made, so it is good only while the
// arguments live. The same holds for the pair that dos returns.
std::expected<const Valor*, error::ErrorZelto> uno(std::string_view funcion,
                                                   std::span<const Valor> argumentos) {
  if (argumentos.size() != 1) return arity(argumentos.size(), "1", funcion);
  return &argumentos[0];
}

std::expected<std::pair<const Valor*, const Valor*>, error::ErrorZelto> dos(
    std::string_view funcion, std::span<const Valor> argumentos) {
  if (argumentos.size() != 2) return arity(argumentos.size(), "2", funcion);
  return std::pair{&argumentos[0], &argumentos[1]};
}

std::expected<void, error::ErrorZelto> exigir(std::string_view funcion, bool condicion) {
  if (condicion) return {};
  return out_of_domain(funcion);
}

// Sends a finished double through the same check the plain path uses, so both paths report a bad
// result alike under the given function name.
Resultado terminado(std::string_view funcion, double x) {
  double y = 0;
  Fallo fallo;
  const bool ok = detail::terminado_f64(funcion, x, y, fallo);
  return as_plain(ok, y, fallo);
}

// Inverse of en_presentacion: the number is taken in the display unit of `como` and converted to
// base units, which can fail. Without a display unit the number is already the base magnitude and
// is stored as it is.
Resultado rearmar(const Valor& como, const Magnitud& en_la_presentacion) {
  if (!como.presentacion) return Valor{en_la_presentacion, como.dimension, std::nullopt};
  auto base = como.presentacion->a_base(en_la_presentacion);
  if (!base) return Error(base.error());
  return Valor{*base, como.dimension, como.presentacion};
}

std::optional<Dimension> mitad_dimension(const Dimension& d) {
  if (d.moneda) return std::nullopt;
  Dimension half;
  for (std::size_t i = 0; i < dimension::BASES; ++i) {
    // A negative odd exponent leaves -1, which is why the test is against 0 and not 1. m^2·s^-2
    // halves to m·s^-1, while m^3 has no half.
    if (d.exponentes[i] % 2 != 0) return std::nullopt;
    half.exponentes[i] = static_cast<std::int8_t>(d.exponentes[i] / 2);
  }
  return half;
}

}  // namespace zelto_expr::escalar

namespace zelto_expr::escalar::detail {

// The operation's name is used only for a domain failure, which is also the default.
error::ErrorZelto Fallo::error() const {
  switch (tipo) {
    case Tipo::Desbordamiento:
      return error::Desbordamiento{};
    case Tipo::DivisionPorCero:
      return error::DivisionPorCero{};
    default:
      return error::FueraDeDominio{std::string(operacion)};
  }
}

namespace {

using Dominio = Elemental::Dominio;

// In the order of Fn from Sin to Log2; the one-argument log is log10, errors included.
const Elemental ELEMENTALES[] = {
    {[](double x) { return std::sin(x); }, Dominio::Todo, "sin"},
    {[](double x) { return std::cos(x); }, Dominio::Todo, "cos"},
    {[](double x) { return std::tan(x); }, Dominio::Todo, "tan"},
    {[](double x) { return std::asin(x); }, Dominio::HastaUno, "asin"},
    {[](double x) { return std::acos(x); }, Dominio::HastaUno, "acos"},
    {[](double x) { return std::atan(x); }, Dominio::Todo, "atan"},
    {nullptr, Dominio::Todo, "atan2"},
    {[](double x) { return std::sinh(x); }, Dominio::Todo, "sinh"},
    {[](double x) { return std::cosh(x); }, Dominio::Todo, "cosh"},
    {[](double x) { return std::tanh(x); }, Dominio::Todo, "tanh"},
    {[](double x) { return std::exp(x); }, Dominio::Todo, "exp"},
    {[](double x) { return std::log(x); }, Dominio::Positivo, "ln"},
    {[](double x) { return std::log10(x); }, Dominio::Positivo, "log10"},
    {[](double x) { return std::log10(x); }, Dominio::Positivo, "log10"},
    {[](double x) { return std::log2(x); }, Dominio::Positivo, "log2"},
};

}  // namespace

const Elemental* elemental(Fn fn) {
  const auto i = static_cast<std::size_t>(fn);
  // Rows follow Fn only as far as Log2, so later functions fall outside the table, and Atan2 keeps
  // an empty row merely to hold its place. Both cases give null.
  if (i >= std::size(ELEMENTALES) || !ELEMENTALES[i].calculo) return nullptr;
  return &ELEMENTALES[i];
}

// Gatekeeper for apply_plain: returns the function only if it has a double version and the count
// suits it. A wrong count gives nullopt and not an arity error.
std::optional<Fn> plain_form(std::string_view canonical, std::size_t count) {
  auto fn = function_of(canonical);
  if (!fn) return std::nullopt;
  switch (*fn) {
    case Fn::Signo:
      return std::nullopt;
    case Fn::Log:
    case Fn::Redondear:
      return count == 1 || count == 2 ? fn : std::nullopt;
    case Fn::Atan2:
    case Fn::Mod:
      return count == 2 ? fn : std::nullopt;
    case Fn::Min:
    case Fn::Max:
      return count >= 1 ? fn : std::nullopt;
    default:
      return count == 1 ? fn : std::nullopt;
  }
}

bool reads_only_doubles(Fn fn) {
  return fn == Fn::Log || fn == Fn::Atan2 || fn == Fn::Mod;
}

// Expects a function and a count that plain_form has accepted, because arguments are indexed
// without checking. A false return means the reason is in fallo and out is not to be used.
bool apply_plain(Fn fn, std::span<const double> args, double& out, Fallo& fallo) {
  const double x = args[0];
  switch (fn) {
    case Fn::Log:
      if (args.size() == 1) return elementary_of(Fn::Log, x, out, fallo);
      return logarithm_of(x, args[1], out, fallo);
    case Fn::Atan2:
      return terminado_f64("atan2", std::atan2(x, args[1]), out, fallo);
    case Fn::Sqrt:
      // Magnitud::raiz of a double.
      if (x < 0) return fallo.fuera_de_dominio("sqrt");
      out = std::sqrt(x);
      return true;
    case Fn::Cbrt:
      return terminado_f64("cbrt", std::cbrt(x), out, fallo);
    case Fn::Abs:
      out = std::fabs(x);
      return true;
    case Fn::Piso:
      out = std::floor(x);
      return true;
    case Fn::Techo:
      out = std::ceil(x);
      return true;
    case Fn::Redondear:
      // The count is wrapped as a magnitude so that places_of applies the same rule as in the path
      // with units: -1 or 2.5 places mean none.
      out = rounded_double(x, args.size() == 2 ? places_of(Magnitud::aproximada(args[1])) : 0);
      return true;
    case Fn::Min:
    case Fn::Max: {
      double choice = x;
      // A single argument is returned as it came, since there is no pair to compare.
      for (double v : args.subspan(1)) {
        // Magnitud::comparar of two doubles: an unordered pair cannot be compared.
        const std::partial_ordering order = choice <=> v;
        if (order == std::partial_ordering::unordered) return fallo.falla(Fallo::Tipo::Desbordamiento);
        // Ties keep the earlier argument.
        if (fn == Fn::Min ? order > 0 : order < 0) choice = v;
      }
      out = choice;
      return true;
    }
    case Fn::Mod:
      // Magnitud::resto of two doubles.
      if (args[1] == 0) return fallo.falla(Fallo::Tipo::DivisionPorCero);
      // The result takes the sign of x: -7 and 3 give -1. A zero divisor must be caught
      // beforehand, as fmod would answer NaN instead of failing.
      out = std::fmod(x, args[1]);
      return true;
    default:
      // Signo must not arrive here, since it has no row in the elementary table; plain_form turns
      // it away.
      return elementary_of(fn, x, out, fallo);
  }
}

}  // namespace zelto_expr::escalar::detail
