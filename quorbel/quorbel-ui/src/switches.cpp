/*
 * Turns environment variables into the settings that the event loop queries. The rules in switches
 * are plain functions from an optional text to a value and never touch the environment. leer
 * fetches a variable and applies a rule to it, and una_vez keeps the first result. A variable
 * changed after its first query therefore has no effect for the rest of the process.
 */
#include "quorbel_ui/eventloop/switches.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "env/env.hpp"

namespace quorbel_ui::eventloop {
namespace switches {
namespace {

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Only a is folded, and only in ASCII, so b must be given in lower case: "INF" matches "inf", but
// nothing with capitals can match "INF".
bool igual_sin_caso(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)? — the whole text.
bool es_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t enteros = 0, fraccion = 0;
  while (i < s.size() && es_digito(s[i])) ++i, ++enteros;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && es_digito(s[i])) ++i, ++fraccion;
  }
  // Rejects a lone sign or point, which the steps above let through without any digit.
  if (enteros + fraccion == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && es_digito(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  // Trailing text fails here: "12ms" stops at 2 of 4 characters.
  return i == s.size();
}

// For a well-formed decimal without sign: true when its value is at least 1.
bool magnitud_positiva(std::string_view s) {
  // Works on digit positions alone, since it is called for values that do not fit a double. For
  // "0.002e5" the first significant digit gives position -2, and with exponent 5 the sum is 3, so
  // the value, 200, is at least 1. For "0.5" the sum is 0, hence false.
  const std::size_t e = s.find_first_of("eE");
  const std::string_view mantisa = s.substr(0, e);
  long long exponente = 0;
  if (e != std::string_view::npos) {
    std::string_view x = s.substr(e + 1);
    const bool negativo = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '+' || x[0] == '-')) x.remove_prefix(1);
    // The cap keeps an exponent of any length from overflowing; a billion already decides the sign
    // of the sum for ordinary text.
    for (char c : x) exponente = std::min(exponente * 10 + (c - '0'), 1'000'000'000LL);
    if (negativo) exponente = -exponente;
  }
  const std::size_t punto = std::min(mantisa.find('.'), mantisa.size());
  const std::size_t primero = mantisa.find_first_not_of("0.");
  // A mantissa of zeros is zero whatever its exponent.
  if (primero == std::string_view::npos) return false;
  // Decimal position of the first significant digit: value ~ 10^(posicion - 1).
  const long long posicion = primero < punto ? static_cast<long long>(punto - primero)
                                              : -static_cast<long long>(primero - punto - 1);
  return posicion + exponente > 0;
}

std::optional<double> parse_real(std::string_view s) {
  bool negativo = false;
  std::string_view cuerpo = s;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!cuerpo.empty() && (cuerpo[0] == '+' || cuerpo[0] == '-')) {
    negativo = cuerpo[0] == '-';
    cuerpo.remove_prefix(1);
  }
  if (igual_sin_caso(cuerpo, "inf") || igual_sin_caso(cuerpo, "infinity")) {
    return negativo ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (igual_sin_caso(cuerpo, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Checks s, with its sign, and not cuerpo: "+-5" is rejected here, while from_chars would read
  // the remaining "-5".
  if (!es_decimal(s)) return std::nullopt;

  double valor = 0.0;
  auto [fin, error] = std::from_chars(cuerpo.data(), cuerpo.data() + cuerpo.size(), valor);
  if (error == std::errc::result_out_of_range) {
    // Too large becomes infinite, too small zero, as the nearest double would be.
    valor = magnitud_positiva(cuerpo) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || fin != cuerpo.data() + cuerpo.size()) {
    return std::nullopt;
  }
  // The sign returns last, so it also applies to the out-of-range results: "-1e400" becomes minus
  // infinity.
  return negativo ? -valor : valor;
}

}  // namespace

// Unset, empty and "0" mean off. Other text that is no usable count means on with the default:
// "1", "00", "abc" and a number too large for 64 bits all give por_defecto, while "+30" gives 30.
std::optional<std::uint64_t> cuenta_cuadros(std::optional<std::string_view> valor, std::uint64_t por_defecto) {
  if (!valor || valor->empty() || *valor == "0") return std::nullopt;
  std::string_view s = *valor;
  if (s[0] == '+') s.remove_prefix(1);
  std::uint64_t n = 0;
  const bool solo_digitos = !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  if (!solo_digitos) return por_defecto;
  auto [fin, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (error != std::errc() || fin != s.data() + s.size() || n < 2) return por_defecto;
  return n;
}

// Falls back only when the text is missing, empty or not a number. Negative values, infinities and
// NaN are passed on as they are.
double milisegundos(std::optional<std::string_view> valor, double por_defecto) {
  if (!valor || valor->empty()) return por_defecto;
  return parse_real(*valor).value_or(por_defecto);
}

// On by default. The comparison is exact, so "OFF" or an empty value leaves it on.
bool salvo_apagado(std::optional<std::string_view> valor) {
  return !(valor && (*valor == "0" || *valor == "no" || *valor == "off"));
}

// Off when unset; otherwise anything but "0" turns it on, even an empty value.
bool salvo_cero(std::optional<std::string_view> valor) { return valor && *valor != "0"; }

// The value itself is not looked at, so "0" counts as present too.
bool presente(std::optional<std::string_view> valor) { return valor.has_value(); }

}  // namespace switches

namespace {

std::optional<std::string_view> vista(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

template <class F>
auto leer(std::string_view nombre, F&& regla) {
  // The rule receives a view into a string that lives only until this expression ends, so its
  // result must not keep that view.
  return regla(vista(env::get(nombre)));
}

bool presente(std::string_view nombre) { return leer(nombre, switches::presente); }

}  // namespace

// Each lambda type gets its own function-local static: read once, and a concurrent
// first query waits for the first.
template <class F>
auto una_vez(F leer_ahora) {
  // Separate settings need separate lambda types. Two function pointers of the same type would
  // share this static, and the second would get the first one's value.
  static const auto valor = leer_ahora();
  return valor;
}

bool modo_vsync_activo() {
  return una_vez([] { return leer("QUORBEL_VSYNC_FRAMES", switches::salvo_apagado); });
}
bool frame_callback_activo() {
  return una_vez([] { return leer("QUORBEL_FRAME_CALLBACK", switches::salvo_apagado); });
}

namespace perf {
std::optional<std::uint64_t> interval() {
  // QUORBEL_PERF=1 gives 60, because counts below 2 fall back to the default.
  return una_vez([] { return leer("QUORBEL_PERF", [](auto s) { return switches::cuenta_cuadros(s, 60); }); });
}
std::optional<std::uint64_t> boundary_hint() {
  return una_vez(
      [] { return leer("QUORBEL_BOUNDARY_HINT", [](auto s) { return switches::cuenta_cuadros(s, 120); }); });
}
}  // namespace perf

namespace vigia {
double umbral_ms() {
  return una_vez([] { return leer("QUORBEL_UI_SLOW_MS", [](auto s) { return switches::milisegundos(s, 100.0); }); });
}
double umbral_view_ms() {
  // The default is one frame at 60 per second, about 16.7 ms.
  return una_vez(
      [] { return leer("QUORBEL_UI_SLOW_VIEW_MS", [](auto s) { return switches::milisegundos(s, 1000.0 / 60.0); }); });
}
}  // namespace vigia

namespace helpers {
bool sonda_teclas_activa() {
  return una_vez([] { return leer("QUORBEL_DEBUG_KEY", switches::salvo_cero); });
}
}  // namespace helpers

namespace handle_redraw {
// The switches in this group look only at presence, so setting one to "0" still enables it; it has
// to be unset to turn it off.
bool skip_habilitado() { return una_vez([] { return presente("QUORBEL_SKIP"); }); }
bool over_off() { return una_vez([] { return presente("QUORBEL_OVER_OFF"); }); }
bool over_nocache() { return una_vez([] { return presente("QUORBEL_OVER_NOCACHE"); }); }
bool over_fullframe() { return una_vez([] { return presente("QUORBEL_OVER_FULLFRAME"); }); }
bool over_debug() { return una_vez([] { return presente("QUORBEL_DEBUG_OVER"); }); }
bool raster_full() { return una_vez([] { return presente("QUORBEL_RASTER_FULL"); }); }
}  // namespace handle_redraw

namespace input {
bool click_diag_enabled() { return una_vez([] { return presente("PLINX_CLICK_DIAG"); }); }
}  // namespace input

}  // namespace quorbel_ui::eventloop
