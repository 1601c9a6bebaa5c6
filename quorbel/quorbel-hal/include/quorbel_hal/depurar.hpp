#pragma once
// Debug forms of values for diagnostic lines, written once for the whole toolkit.
//
// The diagnostics print values the way a developer reads them in a debugger:
// floats always with a fraction or an exponent ("1.0", "0.25", "1e16", "1.5e-7",
// "inf", "NaN"), strings quoted and escaped, optionals as "Some(..)" / "None",
// records as "Rect { x: 10.0, y: 20.0, w: 100.0, h: 30.0 }" and tagged values as
// "Named(ArrowUp)". Every function returns a std::string to drop into a format call.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbel_hal::depurar {

// Shortest text that reads back as the same value, with ".0" on whole numbers;
// exponent form below 1e-4 and from 1e16 on.
std::string forma(double valor);
std::string forma(float valor);
std::string forma(bool valor);
// Quoted, with \" \\ \n \r \t \0 and other control characters (\u{1b}) escaped.
std::string forma(std::string_view texto);
inline std::string forma(const char* texto) { return forma(std::string_view(texto)); }
inline std::string forma(const std::string& texto) { return forma(std::string_view(texto)); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string forma(T valor) {
  return std::to_string(valor);
}

// "Some(<inner>)" or "None", with `inner` applied to the value.
template <class T, class F>
std::string opcional(const std::optional<T>& valor, F&& inner) {
  if (!valor) return "None";
  return "Some(" + std::string(inner(*valor)) + ")";
}
template <class T>
std::string opcional(const std::optional<T>& valor) {
  return opcional(valor, [](const T& v) { return forma(v); });
}

// "Nombre(<contenido>)": a tagged value with one payload already in debug form.
std::string etiqueta(std::string_view nombre, std::string_view contenido);

// A record's debug form, built field by field: "Nombre { a: 1.0, b: true }", or
// "Nombre" alone without fields.
class Registro {
 public:
  explicit Registro(std::string_view nombre);
  // `valor` is already in debug form.
  Registro& campo(std::string_view nombre, std::string_view valor);
  template <class T>
  Registro& valor(std::string_view nombre, const T& v) {
    return campo(nombre, forma(v));
  }
  std::string fin() const;

 private:
  std::string texto_;
  bool con_campos_ = false;
};

}  // namespace quorbel_hal::depurar
