/*
 * Turns unit texts such as «km/h» into a symbol, a factor, an offset and a dimension, and converts
 * magnitudes into and out of base units with them. A text is trimmed and split at its operators; a
 * piece is looked up among the built-in names, then as a prefixed name, a currency and last in the
 * caller's own catalogue, and the factors and exponents found are combined. A factor stays a
 * fraction of two decimals while no digit is lost and becomes a double otherwise. Stored units
 * pass through a record that holds a built-in unit as its symbol alone.
 */
#include "zelto_expr/unidad.hpp"

#include <charconv>
#include <cmath>

#include "unicode/unicode.hpp"
#include "unidad_tablas.hpp"

namespace zelto_expr::unidad {

using decimal::Decimal;
using magnitud::Magnitud;
using magnitud::Resultado;

namespace {

using Error = std::unexpected<error::ErrorZelto>;

Error unknown_unit(std::string_view name) {
  return Error(error::UnidadDesconocida{std::string(name)});
}

Unidad unit_of(std::string_view simbolo, const CatalogueRow& row) {
  return Unidad{std::string(simbolo), row.factor, row.desplazamiento, row.dimension};
}

// Takes the first prefix in table order whose remainder is a catalogue name. The remainder is not
// split again, so «kdag» finds nothing, while «dag» is «da» and «g»: 0.001 × 10 = 0.01 kg.
std::optional<Unidad> prefixed(std::string_view nombre) {
  const auto& factors = tablas::prefix_factors();
  for (std::size_t i = 0; i < tablas::PREFIXES.size(); ++i) {
    const std::string_view prefix = tablas::PREFIXES[i].texto;
    if (nombre.size() <= prefix.size() || !nombre.starts_with(prefix)) continue;
    const tablas::Name* rest = tablas::find_name(nombre.substr(prefix.size()));
    // A temperature scale takes no prefix: «mC» is no unit.
    if (!rest || !rest->row->desplazamiento.is_zero()) continue;
    return Unidad{std::string(nombre), rest->row->factor.mul(factors[i]), Decimal(), rest->row->dimension};
  }
  return std::nullopt;
}

std::optional<Unidad> currency(std::string_view nombre) {
  bool known = nombre == "Bs" || nombre == "bs";
  for (std::string_view code : tablas::CURRENCIES) known = known || nombre == code;
  if (!known) return std::nullopt;
  Unidad u{std::string(nombre), Factor(), Decimal(), {}};
  u.dimension.moneda = dimension::Moneda::nueva(nombre);
  return u;
}

std::optional<Unidad> resolve(std::string_view nombre, const Catalogo& catalogo) {
  // Built-in units come first, so an own unit whose symbol is also a built-in, prefixed or
  // currency name is not reached from here.
  if (auto u = buscar(nombre)) return u;
  if (const Unidad* own = catalogo.propia(nombre)) return *own;
  return std::nullopt;
}

// A signed 32-bit decimal with an optional sign; anything else is 0.
std::int32_t exponent_of(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is dropped by hand; «+-3» is then refused,
  // or it would read as -3.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The number must fill the whole text: «2x», an empty text and «3000000000», too large for 32
  // bits, give 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return n;
}

void store_piece(std::vector<Pieza>& pieces, std::string& buffer, bool divide) {
  if (buffer.empty()) return;
  const std::string_view text = buffer;
  const std::size_t caret = text.find('^');
  Pieza p;
  p.texto = std::string(unicode::trim_white_space(text.substr(0, caret)));
  if (caret != std::string_view::npos)
    p.exponente = exponent_of(unicode::trim_white_space(text.substr(caret + 1)));
  p.divide = divide;
  pieces.push_back(std::move(p));
  // text is a view into buffer, so the clearing has to wait until the name and exponent are taken
  // out.
  buffer.clear();
}

// Adds `power` copies of the exponents to `acc`; none when one leaves a signed byte.
bool add_exponents(dimension::Dimension& acc, const dimension::Dimension& unit, std::int64_t power) {
  for (std::size_t i = 0; i < dimension::BASES; ++i) {
    const std::int64_t product = unit.exponentes[i] * power;
    if (product < -128 || product > 127) return false;
    const std::int64_t sum = acc.exponentes[i] + product;
    // The running sum must fit after each piece, so «m^100*m^100/m^100» fails at 200 although it
    // would end at 100. On false the earlier positions of acc may already be changed, and the
    // caller has to discard it.
    if (sum < -128 || sum > 127) return false;
    acc.exponentes[i] = static_cast<std::int8_t>(sum);
  }
  return true;
}

}  // namespace

// ---- Factor ----

void compact_write(compact::Writer& w, const Exacto& exacto) {
  compact_write(w, magnitud::Exacta{exacto.num});
  compact_write(w, magnitud::Exacta{exacto.den});
}

void compact_read(compact::Reader& r, Exacto& exacto) {
  magnitud::Exacta num, den;
  compact_read(r, num);
  compact_read(r, den);
  exacto = Exacto{num.valor, den.valor};
}

double Factor::a_f64() const {
  if (const auto* e = std::get_if<Exacto>(&forma_)) return e->num.to_f64() / e->den.to_f64();
  return std::get<Aproximado>(forma_).valor;
}

// Numerators and denominators are multiplied apart and not reduced: 5/9 times 1/60 is 5/540. One
// approximate side makes the product approximate.
Factor Factor::mul(const Factor& otro) const {
  const auto* a = std::get_if<Exacto>(&forma_);
  const auto* b = std::get_if<Exacto>(&otro.forma_);
  if (a && b) {
    // A product that drops a digit, or underflows to zero, is no exact factor:
    // fm^2 would become 0 and converting into it would divide by zero.
    auto num = a->num.mul_exact(b->num);
    auto den = a->den.mul_exact(b->den);
    if (num && den) return Exacto{*num, *den};
  }
  return Aproximado{otro.a_f64() * a_f64()};
}

Factor Factor::inverso() const {
  if (const auto* e = std::get_if<Exacto>(&forma_)) return Exacto{e->den, e->num};
  return Aproximado{1.0 / std::get<Aproximado>(forma_).valor};
}

Factor Factor::potencia(std::int64_t n) const {
  if (n == 0) return Factor();
  const Factor base = n < 0 ? inverso() : *this;
  // Subtracting from an unsigned zero gives the size of n even for the lowest 64-bit value, whose
  // negation does not fit a signed one.
  const std::uint64_t copies = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  // Squaring keeps the exact results of repeated multiplication: a power loses
  // a digit exactly when some partial product would. Huge exponents (x rad^2e9)
  // then end at once.
  if (const auto* e = std::get_if<Exacto>(&base.forma_)) {
    auto num = e->num.pow_exact(copies);
    auto den = e->den.pow_exact(copies);
    if (num && den) return Exacto{*num, *den};
  }
  return Aproximado{std::pow(base.a_f64(), static_cast<double>(copies))};
}

// ---- Unidad ----

Resultado Unidad::a_base(const Magnitud& en_la_unidad) const {
  Magnitud m = en_la_unidad;
  // The offset is counted in the unit's own degrees, so it is added before scaling: 32 °F is (32 +
  // 459.67) × 5 / 9 = 273.15 K.
  if (!desplazamiento.is_zero()) {
    auto shifted = m.suma(Magnitud::exacta(desplazamiento));
    if (!shifted) return shifted;
    m = *shifted;
  }
  if (const auto* a = std::get_if<Aproximado>(&factor.forma())) return m.mult(Magnitud::aproximada(a->valor));
  const auto& e = std::get<Exacto>(factor.forma());
  // Multiplying first and dividing last avoids a rounded quotient: 90 rpm is 90 × 1 / 60 = 1.5 Hz,
  // while 1/60 alone has no finite decimal.
  auto scaled = m.mult(Magnitud::exacta(e.num));
  if (!scaled) return scaled;
  return scaled->div(Magnitud::exacta(e.den));
}

// Undoes a_base in reverse order, factor first and offset last: 273.15 K is 273.15 × 9 / 5 -
// 459.67 = 32 °F.
Resultado Unidad::desde_base(const Magnitud& en_base) const {
  Resultado m;
  if (const auto* a = std::get_if<Aproximado>(&factor.forma())) {
    m = en_base.mult(Magnitud::aproximada(1.0 / a->valor));
  } else {
    const auto& e = std::get<Exacto>(factor.forma());
    m = en_base.mult(Magnitud::exacta(e.den));
    if (m) m = m->div(Magnitud::exacta(e.num));
  }
  if (!m || desplazamiento.is_zero()) return m;
  return m->resta(Magnitud::exacta(desplazamiento));
}

// Fractions are not reduced, so a factor of one is a numerator equal to its denominator. Hz and
// rad pass that test too but are not listed below, so a value given in them keeps its unit for
// display.
bool Unidad::es_base() const {
  const auto* e = std::get_if<Exacto>(&factor.forma());
  if (!e || e->num != e->den || !desplazamiento.is_zero()) return false;
  for (std::string_view base : {"", "m", "s", "A", "K", "kg", "cd", "mol", "bit"}) {
    if (simbolo == base) return true;
  }
  return false;
}

// ---- Stored form ----

EnDisco en_disco(const Unidad& unidad) {
  // The symbol alone is stored only if looking it up gives back this same unit. A composite such
  // as «km/h», or an own unit that shares a built-in symbol but has another factor, is written in
  // full.
  if (auto built_in = buscar(unidad.simbolo); built_in && *built_in == unidad)
    return Integrada{unidad.simbolo};
  return Propia{unidad.simbolo, unidad.factor, magnitud::Exacta{unidad.desplazamiento}, unidad.dimension};
}

std::optional<Unidad> desde_disco(const EnDisco& guardada) {
  if (const auto* i = std::get_if<Integrada>(&guardada)) return buscar(i->simbolo);
  const auto& p = std::get<Propia>(guardada);
  // A zero numerator would make desde_base divide by zero, and a zero denominator a_base.
  if (const auto* e = std::get_if<Exacto>(&p.factor.forma()); e && (e->num.is_zero() || e->den.is_zero())) {
    return std::nullopt;
  }
  return Unidad{p.simbolo, p.factor, p.desplazamiento.valor, p.dimension};
}

void compact_write(compact::Writer& w, const Unidad& unidad) {
  w.write(en_disco(unidad));
}

void compact_read(compact::Reader& r, Unidad& unidad) {
  EnDisco guardada;
  r.read(guardada);
  // After a failed read guardada may be incomplete, so nothing is built from it and unidad keeps
  // its old value.
  if (!r.ok()) return;
  auto u = desde_disco(guardada);
  if (!u) {
    r.fail(compact::CompactError::RecordMismatch);
    return;
  }
  unidad = std::move(*u);
}

// ---- Lookup ----

std::optional<CatalogueRow> catalogo(std::string_view nombre) {
  if (const tablas::Name* n = tablas::find_name(nombre)) return *n->row;
  return std::nullopt;
}

// «metros» gives «m». A name outside the catalogue comes back as the caller's own view, valid only
// as long as the text behind it.
std::string_view canonico(std::string_view nombre) {
  if (const tablas::Name* n = tablas::find_name(nombre)) return n->simbolo;
  return nombre;
}

// Whole names win over prefixed ones: «min» is the minute, not a thousandth of an inch, and «cd»
// the candela, not a hundredth of a day.
std::optional<Unidad> buscar(std::string_view nombre) {
  if (const tablas::Name* n = tablas::find_name(nombre)) return unit_of(n->simbolo, *n->row);
  if (auto u = prefixed(nombre)) return u;
  return currency(nombre);
}

std::optional<Unidad> Catalogo::resolver(std::string_view nombre) const {
  return resolve(nombre, *this);
}

const Unidad* Catalogo::propia(std::string_view simbolo) const {
  for (const Unidad& u : unidades) {
    if (u.simbolo == simbolo) return &u;
  }
  return nullptr;
}

// ---- Unit texts ----

std::vector<Pieza> trocear(std::string_view texto) {
  // Spaces are dropped wherever they stand, so «k m» reads as «km». After the first slash the
  // remaining pieces all divide: «J/kg*K» is J over both kg and K.
  std::vector<Pieza> pieces;
  std::string buffer;
  bool seen_slash = false;
  for (std::size_t i = 0; i < texto.size();) {
    const std::string_view rest = texto.substr(i);
    if (rest.starts_with(' ')) {
      ++i;
    } else if (rest.starts_with('*') || rest.starts_with("·") || rest.starts_with("⋅")) {
      store_piece(pieces, buffer, seen_slash);
      i += rest.starts_with('*') ? 1 : rest.starts_with("·") ? 2 : 3;
    } else if (rest.starts_with('/')) {
      store_piece(pieces, buffer, seen_slash);
      seen_slash = true;
      ++i;
    } else {
      buffer += texto[i++];
    }
  }
  store_piece(pieces, buffer, seen_slash);
  return pieces;
}

std::expected<Unidad, error::ErrorZelto> parsear_con(std::string_view texto, const Catalogo& catalogo) {
  const std::string_view text = unicode::trim_white_space(texto);
  if (text.empty()) return Unidad{};
  const std::vector<Pieza> pieces = trocear(text);
  if (pieces.empty()) return unknown_unit(text);
  // The only road on which a temperature scale keeps its offset.
  if (pieces.size() == 1 && pieces[0].exponente == 1 && !pieces[0].divide) {
    if (auto u = resolve(pieces[0].texto, catalogo)) return *u;
    return unknown_unit(pieces[0].texto);
  }
  Unidad acc;
  for (const Pieza& piece : pieces) {
    auto u = resolve(piece.texto, catalogo);
    if (!u) return unknown_unit(piece.texto);
    // An offset cannot be carried through a product, so «°C/m» is refused, and so is «°C^0».
    if (!u->desplazamiento.is_zero()) return Error(error::EscalaEnUnidadCompuesta{u->simbolo});
    // Widened: the denominator's -(-2^31) does not fit 32 bits.
    const std::int64_t power = piece.divide ? -std::int64_t{piece.exponente} : piece.exponente;
    if (!add_exponents(acc.dimension, u->dimension, power)) return Error(error::Desbordamiento{});
    // The first currency met with a non-zero power wins.
    if (!acc.dimension.moneda && power != 0) acc.dimension.moneda = u->dimension.moneda;
    // «km/h» ends as 1000/3600, so 36 km/h is 36 × 1000 / 3600 = 10 m/s.
    acc.factor = acc.factor.mul(u->factor.potencia(power));
  }
  acc.simbolo = std::string(text);
  return acc;
}

std::expected<Unidad, error::ErrorZelto> parsear(std::string_view texto) {
  return parsear_con(texto, Catalogo{});
}

}  // namespace zelto_expr::unidad
