/*
 * Turns numbers, booleans and text into their debug spelling, and builds tagged values and records
 * out of strings. Both floating-point widths share one template, which settles NaN and the
 * infinities, picks a notation by magnitude and passes fmt's digits to a rewriter. A record grows
 * one string and keeps a flag telling whether a field has been added; names and values go in
 * without quoting or escaping, so text has to be put in debug form beforehand.
 */
#include "quorbel_hal/depurar.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace quorbel_hal::depurar {
namespace {

// How the debug form writes a number: with its digits about the point, or with an
// exponent (very small and very large magnitudes).
enum class Notation : std::uint8_t { Positional, Exponent };

// Rewrites fmt's shortest round-trip text ("1", "0.0001", "1e+16", "1.5e-07") into
// the debug form.
std::string reformar(std::string_view corto, bool negativo, Notation notation) {
  std::string digitos;
  int antes_del_punto = 0;
  bool punto = false;
  std::size_t i = 0;
  for (; i < corto.size() && corto[i] != 'e'; ++i) {
    char c = corto[i];
    if (c == '.') {
      punto = true;
    } else if (c >= '0' && c <= '9') {
      digitos.push_back(c);
      if (!punto) ++antes_del_punto;
    }
  }
  int exponente = 0;
  if (i < corto.size()) exponente = std::stoi(std::string(corto.substr(i + 1)));
  // value = 0.<digitos> x 10^k
  int k = antes_del_punto + exponente;
  std::size_t primero = digitos.find_first_not_of('0');
  if (primero == std::string::npos) return negativo ? "-0.0" : "0.0";
  // Dropping leading zeros moves the point: "0.0001" gives digits 00001 with k = 1, four zeros go,
  // and k = -3 leaves 0.1 x 10^-3.
  k -= static_cast<int>(primero);
  digitos.erase(0, primero);
  digitos.erase(digitos.find_last_not_of('0') + 1);
  const int n = static_cast<int>(digitos.size());

  std::string salida = negativo ? "-" : "";
  if (notation == Notation::Exponent) {
    salida.push_back(digitos[0]);
    if (n > 1) {
      salida.push_back('.');
      salida.append(digitos, 1);
    }
    // One digit stands before the point, hence k - 1: "1.5e-07" has digits 15 and k = -6, and
    // comes out as 1.5e-7.
    salida += fmt::format("e{}", k - 1);
  } else if (k <= 0) {
    salida += "0.";
    salida.append(static_cast<std::size_t>(-k), '0');
    salida += digitos;
  } else if (k >= n) {
    salida += digitos;
    // Puts back the trailing zeros stripped above: 100 is held as digit 1 with k = 3, so two zeros
    // are added before ".0".
    salida.append(static_cast<std::size_t>(k - n), '0');
    salida += ".0";
  } else {
    salida.append(digitos, 0, static_cast<std::size_t>(k));
    salida.push_back('.');
    salida.append(digitos, static_cast<std::size_t>(k));
  }
  return salida;
}

template <class F>
std::string forma_real(F valor) {
  if (std::isnan(valor)) return "NaN";
  if (std::isinf(valor)) return valor < 0 ? "-inf" : "inf";
  const F abs = std::fabs(valor);
  const Notation notation =
      abs != F(0) && (abs < F(1e-4) || abs >= F(1e16)) ? Notation::Exponent : Notation::Positional;
  // The sign travels apart from the magnitude, so negative zero still prints as -0.0.
  return reformar(fmt::format("{}", abs), std::signbit(valor), notation);
}

}  // namespace

std::string forma(double valor) { return forma_real(valor); }
std::string forma(float valor) { return forma_real(valor); }
std::string forma(bool valor) { return valor ? "true" : "false"; }

std::string forma(std::string_view texto) {
  std::string salida = "\"";
  // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would compare below
  // 0x20 and be escaped.
  for (unsigned char c : texto) {
    switch (c) {
      case '"': salida += "\\\""; break;
      case '\\': salida += "\\\\"; break;
      case '\n': salida += "\\n"; break;
      case '\r': salida += "\\r"; break;
      case '\t': salida += "\\t"; break;
      case '\0': salida += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          salida += fmt::format("\\u{{{:x}}}", c);
        } else {
          salida.push_back(static_cast<char>(c));
        }
    }
  }
  salida.push_back('"');
  return salida;
}

std::string etiqueta(std::string_view nombre, std::string_view contenido) {
  std::string salida(nombre);
  salida.push_back('(');
  salida.append(contenido);
  salida.push_back(')');
  return salida;
}

Registro::Registro(std::string_view nombre) : texto_(nombre) {}

Registro& Registro::campo(std::string_view nombre, std::string_view valor) {
  texto_ += con_campos_ ? ", " : " { ";
  con_campos_ = true;
  texto_.append(nombre);
  texto_ += ": ";
  texto_.append(valor);
  return *this;
}

// A record without fields is its bare name, with no braces.
std::string Registro::fin() const { return con_campos_ ? texto_ + " }" : texto_; }

}  // namespace quorbel_hal::depurar
