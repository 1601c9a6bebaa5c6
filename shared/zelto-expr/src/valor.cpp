#include "zelto_expr/valor.hpp"

#include <cmath>

namespace zelto_expr::valor {

using dimension::Dimension;
using magnitud::Magnitud;
using unidad::Unidad;

namespace {

using Error = std::unexpected<error::ErrorZelto>;

std::optional<Unidad> shown_in(Unidad u) {
  if (u.es_base()) return std::nullopt;
  return u;
}

bool no_exponents(const Dimension& d) {
  for (std::int8_t e : d.exponentes) {
    if (e != 0) return false;
  }
  return true;
}

// Combines the exponents position by position; none when one leaves a signed byte.
template <class Op>
std::optional<Dimension> combined(const Dimension& a, const Dimension& b, Op op) {
  Dimension out;
  for (std::size_t i = 0; i < dimension::BASES; ++i) {
    const int e = op(int{a.exponentes[i]}, int{b.exponentes[i]});
    if (e < -128 || e > 127) return std::nullopt;
    out.exponentes[i] = static_cast<std::int8_t>(e);
  }
  return out;
}

Error different_currencies(const Dimension& a, const Dimension& b) {
  return Error(error::MonedasDistintas{a.moneda->codigo(), b.moneda->codigo()});
}

// The number shown and whether it is the base-unit number because the conversion failed.
struct Shown {
  Magnitud magnitud;
  bool fallback = false;
};

Shown shown(const Valor& v) {
  if (!v.presentacion) return {v.magnitud};
  auto m = v.presentacion->desde_base(v.magnitud);
  if (!m) return {v.magnitud, true};
  return {*m};
}

}  // namespace

Resultado Valor::con_unidad(const Magnitud& m, Unidad u) {
  auto base = u.a_base(m);
  if (!base) return Error(base.error());
  Dimension d = u.dimension;
  return Valor{*base, d, shown_in(std::move(u))};
}

Resultado Valor::presentar_en(Unidad u) const {
  if (u.dimension != dimension) return Error(error::NoConvertible{dimension, u.dimension});
  return Valor{magnitud, dimension, shown_in(std::move(u))};
}

magnitud::Resultado Valor::en_presentacion() const {
  if (!presentacion) return magnitud;
  return presentacion->desde_base(magnitud);
}

bool Valor::se_muestra_exacto() const {
  auto m = en_presentacion();
  return m && m->es_exacta();
}

std::expected<Magnitud, error::ErrorZelto> Valor::exigir_adimensional(std::string_view funcion,
                                                                      std::size_t indice) const {
  if (dimension.es_adimensional()) return magnitud;
  return Error(error::ArgumentoConDimension{dimension, indice, std::string(funcion)});
}

std::expected<void, error::ErrorZelto> Valor::exigir_misma_dimension(const Valor& derecha,
                                                                     std::string_view operacion) const {
  const Dimension& a = dimension;
  const Dimension& b = derecha.dimension;
  if (a == b) return {};
  if (a.moneda && b.moneda && no_exponents(a) && no_exponents(b)) return different_currencies(a, b);
  if (a.moneda && !b.moneda && !no_exponents(b)) {
    return Error(error::DineroConDimension{b, a.moneda->codigo()});
  }
  return Error(error::DimensionesIncompatibles{a, b, operacion});
}

namespace {

bool on_offset_scale(const Valor& v) {
  return v.presentacion && !v.presentacion->desplazamiento.is_zero();
}

// The size of a temperature shown on a scale with an offset, taken as a
// difference: 5 °C added to a temperature adds 5 K, not 278.15 K.
magnitud::Resultado as_difference(const Valor& v) {
  auto shown = v.presentacion->desde_base(v.magnitud);
  if (!shown) return shown;
  Unidad scale = *v.presentacion;
  scale.desplazamiento = decimal::Decimal(0);
  return scale.a_base(*shown);
}

// What a sum or difference adds or takes away: a second temperature on a
// scale with an offset counts as a difference when the first is on one too.
magnitud::Resultado second_operand(const Valor& first, const Valor& second) {
  if (on_offset_scale(first) && on_offset_scale(second)) return as_difference(second);
  return second.magnitud;
}

// A temperature on a scale with an offset changed by a plain factor: the
// number it shows is scaled, so 10 °C * 2 is 20 °C, not 566.3 K, and (-40) °C,
// read as -40 times one degree, is -40 °C. A reading on such a scale is a
// number on that scale; scaling the kelvin behind it would make x °C, the
// product the parser builds for a unit after a term, anything but x degrees.
template <class Change>
Resultado scaled_on_its_scale(const Valor& temperature, Change change) {
  auto shown = temperature.presentacion->desde_base(temperature.magnitud);
  if (!shown) return Error(shown.error());
  auto changed = change(*shown);
  if (!changed) return Error(changed.error());
  auto base = temperature.presentacion->a_base(*changed);
  if (!base) return Error(base.error());
  return Valor{*base, temperature.dimension, temperature.presentacion};
}

}  // namespace

Resultado Valor::suma(const Valor& otro) const {
  if (auto ok = exigir_misma_dimension(otro, "sumar"); !ok) return Error(ok.error());
  const auto added = second_operand(*this, otro);
  if (!added) return Error(added.error());
  auto m = magnitud.suma(*added);
  if (!m) return Error(m.error());
  return Valor{*m, dimension, presentacion};
}

Resultado Valor::resta(const Valor& sustraendo) const {
  if (auto ok = exigir_misma_dimension(sustraendo, "restar"); !ok) return Error(ok.error());
  const auto taken = second_operand(*this, sustraendo);
  if (!taken) return Error(taken.error());
  auto m = magnitud.resta(*taken);
  if (!m) return Error(m.error());
  return Valor{*m, dimension, presentacion};
}

Resultado Valor::mult(const Valor& otro) const {
  // Money times money has no meaning, even in one currency.
  if (dimension.moneda && otro.dimension.moneda) return different_currencies(dimension, otro.dimension);
  if (on_offset_scale(*this) && otro.dimension.es_adimensional())
    return scaled_on_its_scale(*this, [&](const Magnitud& shown) { return shown.mult(otro.magnitud); });
  if (on_offset_scale(otro) && dimension.es_adimensional())
    return scaled_on_its_scale(otro, [&](const Magnitud& shown) { return magnitud.mult(shown); });
  auto d = combined(dimension, otro.dimension, [](int x, int y) { return x + y; });
  if (!d) return Error(error::Desbordamiento{});
  d->moneda = dimension.moneda ? dimension.moneda : otro.dimension.moneda;
  auto m = magnitud.mult(otro.magnitud);
  if (!m) return Error(m.error());
  std::optional<Unidad> unit;
  if (otro.dimension.es_adimensional()) {
    unit = presentacion;
  } else if (dimension.es_adimensional()) {
    unit = otro.presentacion;
  }
  return Valor{*m, *d, std::move(unit)};
}

Resultado Valor::div(const Valor& divisor) const {
  const Dimension& b = divisor.dimension;
  if (dimension.moneda && b.moneda && dimension.moneda != b.moneda) return different_currencies(dimension, b);
  if (on_offset_scale(*this) && b.es_adimensional())
    return scaled_on_its_scale(*this, [&](const Magnitud& shown) { return shown.div(divisor.magnitud); });
  auto d = combined(dimension, b, [](int x, int y) { return x - y; });
  if (!d) return Error(error::Desbordamiento{});
  // Equal currencies cancel; a currency in the divisor alone is dropped.
  if (dimension.moneda && dimension.moneda != b.moneda) d->moneda = dimension.moneda;
  auto m = magnitud.div(divisor.magnitud);
  if (!m) return Error(m.error());
  return Valor{*m, *d, b.es_adimensional() ? presentacion : std::nullopt};
}

Resultado Valor::pow(const Valor& exponente) const {
  if (!exponente.dimension.es_adimensional()) {
    return Error(error::ExponenteConDimension{exponente.dimension});
  }
  if (dimension.es_adimensional()) {
    auto m = magnitud.pow(exponente.magnitud);
    if (!m) return Error(m.error());
    return numero(*m);
  }
  auto n = exponente.magnitud.entero_exacto();
  if (!n) return Error(error::DimensionFraccionaria{dimension});
  Dimension d;
  for (std::size_t i = 0; i < dimension::BASES; ++i) {
    const std::int64_t e = std::int64_t{dimension.exponentes[i]} * *n;
    if (e < -128 || e > 127) return Error(error::Desbordamiento{});
    d.exponentes[i] = static_cast<std::int8_t>(e);
  }
  // A currency survives any non-zero power, negative ones too.
  if (*n != 0) d.moneda = dimension.moneda;
  auto m = magnitud.pow_entero(*n);
  if (!m) return Error(m.error());
  return Valor{*m, d, std::nullopt};
}

namespace {

Magnitud negated_magnitude(const Magnitud& m) {
  return m.es_exacta() ? Magnitud::exacta(std::get<magnitud::Exacta>(m.forma()).valor.negated())
                       : Magnitud::aproximada(-std::get<magnitud::Aproximada>(m.forma()).valor);
}

}  // namespace

Valor Valor::neg() const {
  // A sign belongs to the number on its own scale: -(40 °C) is -40 °C, 233.15 K.
  if (on_offset_scale(*this)) {
    if (auto shown = presentacion->desde_base(magnitud)) {
      if (auto base = presentacion->a_base(negated_magnitude(*shown))) return Valor{*base, dimension, presentacion};
    }
  }
  return Valor{negated_magnitude(magnitud), dimension, presentacion};
}

std::expected<std::weak_ordering, error::ErrorZelto> Valor::comparar(const Valor& otro) const {
  if (auto ok = exigir_misma_dimension(otro, "comparar"); !ok) return Error(ok.error());
  auto order = magnitud.comparar(otro.magnitud);
  // A not-a-number cannot be ordered.
  if (!order) return Error(error::Desbordamiento{});
  return *order;
}

std::string Valor::rotulo() const {
  const Shown s = shown(*this);
  const bool exact = !s.fallback && s.magnitud.es_exacta();
  return (exact ? "" : "≈") + to_string(*this);
}

std::string to_string(const Valor& valor) {
  const Shown s = shown(valor);
  std::string out = to_string(s.magnitud);
  // When the number could not be brought into the unit, the base-unit number
  // goes with the dimension's symbols, which describe it truly.
  if (!s.fallback && valor.presentacion && !valor.presentacion->simbolo.empty()) {
    out += ' ';
    out += valor.presentacion->simbolo;
  } else if (!valor.dimension.es_adimensional()) {
    out += ' ';
    out += to_string(dimension::SimbolosDimension{valor.dimension});
  }
  return out;
}

}  // namespace zelto_expr::valor
