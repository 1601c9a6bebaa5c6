#pragma once
// How the family's typed and signed records fail: with one of their fixed
// texts, "<record> :: <what went wrong>" ("canal :: deserializacion fallida").
// Every text is a literal, so the view never dangles.

#include <expected>
#include <string_view>

namespace format {

using Fallo = std::string_view;

template <class T>
using Resultado = std::expected<T, Fallo>;

}  // namespace format
