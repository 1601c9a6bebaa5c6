#pragma once
// The constant tables behind unit lookup: the built-in catalogue rows with
// their names, the prefixes in the order they are tried, and the currencies.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "zelto_expr/unidad.hpp"

namespace zelto_expr::unidad::tablas {

struct Name {
  std::string_view nombre;
  // The symbol a unit found by this name shows.
  std::string_view simbolo;
  const CatalogueRow* row;
};

// The name, if it is one of the catalogue's. Allocates nothing.
const Name* find_name(std::string_view nombre);

// One symbol per row: the canonical symbol, or the first name of a row whose
// names are their own symbols.
std::span<const std::string_view> row_symbols();

struct Prefix {
  std::string_view texto;
  std::int32_t potencia;
};

// "da" comes before "d", which decides «dam».
inline constexpr std::array<Prefix, 18> PREFIXES = {{
    {"da", 1},
    {"Y", 24},
    {"Z", 21},
    {"E", 18},
    {"P", 15},
    {"T", 12},
    {"G", 9},
    {"M", 6},
    {"k", 3},
    {"h", 2},
    {"d", -1},
    {"c", -2},
    {"m", -3},
    {"µ", -6},
    {"u", -6},
    {"n", -9},
    {"p", -12},
    {"f", -15},
}};

// The factor of each prefix, in the order of PREFIXES.
const std::array<Factor, PREFIXES.size()>& prefix_factors();

inline constexpr std::array<std::string_view, 23> CURRENCIES = {
    "USD", "EUR", "GBP", "JPY", "CHF", "CNY", "VES", "COP", "PEN", "BOB", "ARS", "CLP",
    "BRL", "MXN", "UYU", "PYG", "GTQ", "CRC", "DOP", "HNL", "NIO", "PAB", "CUP",
};

}  // namespace zelto_expr::unidad::tablas
