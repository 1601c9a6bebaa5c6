#pragma once
// The built-in functions applied to plain approximate numbers held as bare
// doubles: what `aplicar` answers for such arguments, without building a
// value per argument. The compiled program calls these; `aplicar` shares
// their kernels, so both give the same doubles and the same errors.

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "zelto_expr/error.hpp"

namespace zelto_expr::escalar::detail {

enum class Fn : std::uint8_t {
  Sin,
  Cos,
  Tan,
  Asin,
  Acos,
  Atan,
  Atan2,
  Sinh,
  Cosh,
  Tanh,
  Exp,
  Ln,
  Log,
  Log10,
  Log2,
  Sqrt,
  Cbrt,
  Abs,
  Signo,
  Piso,
  Techo,
  Redondear,
  Min,
  Max,
  Mod,
};

// The function of a canonical name, when applying it to `count` plain
// approximate numbers answers a plain approximate number or an error: every
// function but "signo" (an exact answer), at a count it accepts.
std::optional<Fn> plain_form(std::string_view canonical, std::size_t count);

// Whether an exact plain argument may stand as its nearest double: true for
// the functions that read every argument only as a double ("log" with two
// arguments, "atan2", "mod"), not for those that answer an argument whole or
// read it exactly ("min", "max", "redondear").
bool reads_only_doubles(Fn fn);

// A failure on plain doubles, made into its ErrorZelto only when one happens.
struct Fallo {
  enum class Tipo : std::uint8_t { FueraDeDominio, Desbordamiento, DivisionPorCero };
  Tipo tipo = Tipo::FueraDeDominio;
  std::string_view operacion;  // of FueraDeDominio, a name that lives for the whole program

  bool falla(Tipo t) {
    tipo = t;
    return false;
  }
  bool fuera_de_dominio(std::string_view nombre) {
    operacion = nombre;
    return falla(Tipo::FueraDeDominio);
  }
  error::ErrorZelto error() const;
};

// `fn` applied to plain approximate numbers, as `aplicar` would: true with
// the answer in `out`, or false with the failure.
bool apply_plain(Fn fn, std::span<const double> args, double& out, Fallo& fallo);

// `terminado` on a bare double: a not-a-number is FueraDeDominio, an infinity Desbordamiento.
inline bool terminado_f64(std::string_view funcion, double x, double& out, Fallo& fallo) {
  if (std::isnan(x)) return fallo.fuera_de_dominio(funcion);
  if (std::isinf(x)) return fallo.falla(Fallo::Tipo::Desbordamiento);
  out = x;
  return true;
}

// A one-argument elementary function of a double: its domain, its
// computation and the name its failures carry.
struct Elemental {
  enum class Dominio : std::uint8_t { Todo, HastaUno, Positivo };  // |x| <= 1; x > 0
  double (*calculo)(double);
  Dominio dominio;
  std::string_view nombre;

  // What `aplicar` answers for one plain approximate argument.
  bool aplicar(double x, double& out, Fallo& fallo) const {
    const bool in_domain = dominio == Dominio::Todo       ? true
                           : dominio == Dominio::HastaUno ? std::fabs(x) <= 1
                                                          : x > 0;
    if (!in_domain) return fallo.fuera_de_dominio(nombre);
    return terminado_f64(nombre, calculo(x), out, fallo);
  }
};

// The entry of "sin" to "log2" taking one argument ("log" being "log10"); none for the others.
const Elemental* elemental(Fn fn);

}  // namespace zelto_expr::escalar::detail
