#pragma once
// A small line-oriented language describing board elements, as a user or a
// language model might write it:
//
//   trazo 0,0 10,10 20,0; rect 10,10 100,50
//   texto 10,20 "Hola mundo"
//   funcion sin(x) 0 6.3 @ 100,100 20
//
// Lines are cut at ";" and line feeds; each starts with a keyword (any letter
// case) followed by white space and its arguments. Points are x,y with no
// blank inside. A line that cannot be read describes nothing and is skipped.

#include <optional>
#include <string_view>
#include <vector>

#include "tolmena_core/elemento.hpp"

namespace tolmena_core::guion {

// The elements the script's lines describe, in line order.
std::vector<Elemento> parsear_guion(std::string_view guion);

// "x,y": split at the first comma, each half trimmed and read as an f32 (an
// optional sign, then decimal digits with an optional fraction and exponent,
// or inf, infinity or nan in any letter case). Values past the f32 range are
// infinite, values below it zero.
std::optional<Punto> par(std::string_view texto);

}  // namespace tolmena_core::guion
