#pragma once
// The 25 built-in functions with their Spanish and English aliases, the named
// constants, and `aplicar`, which checks a call's arguments in the order
// count, dimensions, domain, computation and answers the first failure.

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "zelto_expr/dimension.hpp"
#include "zelto_expr/error.hpp"
#include "zelto_expr/magnitud.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_expr::escalar {

// The canonical name of a function or alias, after full Unicode lower-casing
// («SIN», «Seno» and «RAÍZ» are found).
std::optional<std::string_view> canonico(std::string_view nombre);
bool existe(std::string_view nombre);
// The 25 canonical names, "sin" first, "mod" last.
std::span<const std::string_view> nombres();
// "pi", "PI", "Pi", "π", "tau", "τ", "phi", "φ": approximate plain numbers. Case counts.
std::optional<valor::Valor> constante(std::string_view nombre);

// Applies a function by its canonical name; an alias is FuncionDesconocida.
valor::Resultado aplicar(std::string_view nombre, std::span<const valor::Valor> argumentos);

// The one argument, or AridadIncorrecta with "1".
std::expected<const valor::Valor*, error::ErrorZelto> uno(std::string_view funcion,
                                                          std::span<const valor::Valor> argumentos);
// The two arguments, or AridadIncorrecta with "2".
std::expected<std::pair<const valor::Valor*, const valor::Valor*>, error::ErrorZelto> dos(
    std::string_view funcion, std::span<const valor::Valor> argumentos);
// FueraDeDominio with the function's name unless the condition holds.
std::expected<void, error::ErrorZelto> exigir(std::string_view funcion, bool condicion);
// An approximate plain number; not-a-number is FueraDeDominio, an infinity Desbordamiento.
valor::Resultado terminado(std::string_view funcion, double x);
// A value like `como` (dimension and presentation unit) whose magnitude in the
// unit it is shown in is `en_la_presentacion`.
valor::Resultado rearmar(const valor::Valor& como, const magnitud::Magnitud& en_la_presentacion);
// Every exponent halved and no currency; none with a currency or an odd exponent.
std::optional<dimension::Dimension> mitad_dimension(const dimension::Dimension& d);

}  // namespace zelto_expr::escalar
