/*
 * Follows units of measure from a name or compound text to factor, offset and dimension, then on
 * to conversions, equality and stored bytes. The describe overloads flatten a unit, a missing one
 * or an error into one string, so a table row checks the parts of a result together. Factors come
 * in two forms, exact quotients and approximate doubles, and several tests pin down where the
 * first turns into the second. The last test sends the factors through a single run of GNU units
 * and matches the answers by position.
 */
#include "zelto_expr/unidad.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "helpers.hpp"
#include "outside_tool/outside_tool.hpp"
#include "unidad_tablas.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::dimension::SimbolosDimension;
using zelto_expr::unidad::Aproximado;
using zelto_expr::unidad::buscar;
using zelto_expr::unidad::Catalogo;
using zelto_expr::unidad::Exacto;
using zelto_expr::unidad::Factor;
using zelto_expr::unidad::parsear;
using zelto_expr::unidad::Pieza;

// The quotient is printed unreduced, as in 101325/760, because equality tells unreduced forms
// apart. A leading ~ marks an approximate factor, shown to six significant digits, so a table row
// checks it no further than that.
std::string factor_text(const Factor& f) {
  if (const auto* e = std::get_if<Exacto>(&f.forma())) {
    return to_string(e->num.normalized()) + "/" + to_string(e->den.normalized());
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "~%.6g", std::get<Aproximado>(f.forma()).valor);
  return buf;
}

// "km 1000/1 [m]", "°C 1/1+273.15 [K]", "usd ~0.0174533 [1]".
std::string describe(const Unidad& u) {
  std::string out = u.simbolo + " " + factor_text(u.factor);
  if (!u.desplazamiento.is_zero()) out += "+" + to_string(u.desplazamiento.normalized());
  return out + " [" + to_string(SimbolosDimension{u.dimension}) + "]";
}

std::string describe(const std::optional<Unidad>& u) {
  return u ? describe(*u) : "none";
}

// The helper needs its qualified name because the overloads here hide it from ordinary lookup.
std::string describe(const std::expected<Unidad, zelto_expr::error::ErrorZelto>& u) {
  return u ? describe(*u) : zelto_test::describe(u.error());
}

// An alias comes back under its main symbol (kilómetros gives km), but a prefix put on an alias
// keeps the text as written (kmetros). Prefixes are refused on temperatures with an offset, so mC,
// k°C and kcelsius find nothing. Case counts: Km and usd are not km and USD. Prefix and unit
// factors multiply: PB is 10^15 times 8 bits.
TEST(Unidad, BuiltInNamesPrefixesAndCurrencies) {
  const std::pair<const char*, const char*> rows[] = {
      {"kilómetros", "km 1000/1 [m]"},
      {"kms", "km 1000/1 [m]"},
      {"metros", "m 1/1 [m]"},
      {"dam", "dam 10/1 [m]"},
      {"hm", "hm 100/1 [m]"},
      {"kmetros", "kmetros 1000/1 [m]"},
      {"nm", "nm 0.000000001/1 [m]"},
      {"mn", "mn 1852/1 [m]"},
      {"nmi", "nmi 1852/1 [m]"},
      {"al", "al 9460730472580800/1 [m]"},
      {"ms", "ms 0.001/1 [s]"},
      {"µs", "µs 0.000001/1 [s]"},
      {"us", "us 0.000001/1 [s]"},
      {"min", "min 60/1 [s]"},
      {"mmol", "mmol 0.001/1 [mol]"},
      {"mb", "mb 0.001/1 [bit]"},
      {"b", "b 1/1 [bit]"},
      {"bits", "bit 1/1 [bit]"},
      {"PB", "PB 8000000000000000/1 [bit]"},
      {"mbar", "mbar 100/1 [kg/(m·s^2)]"},
      {"Pa", "Pa 1/1 [kg/(m·s^2)]"},
      {"ha", "ha 10000/1 [m^2]"},
      {"Cal", "kcal 4184/1 [m^2·kg/s^2]"},
      {"cal", "cal 4.184/1 [m^2·kg/s^2]"},
      {"mmHg", "torr 101325/760 [kg/(m·s^2)]"},
      {"rpm", "rpm 1/60 [1/s]"},
      {"C", "°C 1/1+273.15 [K]"},
      {"fahrenheit", "°F 5/9+459.67 [K]"},
      {"deg", "° ~0.0174533 [1]"},
      {"USD", "USD 1/1 [USD]"},
      {"Bs", "Bs 1/1 [BS]"},
      {"bs", "bs 1/1 [BS]"},
      {"mC", "none"},
      {"k°C", "none"},
      {"kcelsius", "none"},
      {"usd", "none"},
      {"Km", "none"},
      {"f", "none"},
      {"", "none"},
  };
  for (const auto& [name, expected] : rows) EXPECT_EQ(describe(buscar(name)), expected) << name;
  EXPECT_EQ(zelto_expr::unidad::canonico("kilómetros"), "km");
  EXPECT_EQ(zelto_expr::unidad::canonico("kPa"), "kPa");
  // catalogo has neither, although canonico accepts kPa and buscar finds USD.
  EXPECT_FALSE(zelto_expr::unidad::catalogo("kPa"));
  EXPECT_FALSE(zelto_expr::unidad::catalogo("USD"));
  EXPECT_EQ(buscar("bs")->dimension, buscar("Bs")->dimension);
}

// The slash holds for what follows it, not just for the next name: in m/s*kg⋅A both kg and A
// divide too.
TEST(Unidad, SplitsTextsIntoPieces) {
  using P = std::vector<Pieza>;
  EXPECT_EQ(zelto_expr::unidad::trocear("kg·m^2/s^2"),
            (P{{"kg", 1, false}, {"m", 2, false}, {"s", 2, true}}));
  EXPECT_EQ(zelto_expr::unidad::trocear("m/s*kg⋅A"),
            (P{{"m", 1, false}, {"s", 1, true}, {"kg", 1, true}, {"A", 1, true}}));
  // Blanks vanish even within a name, so k m is km, and a run of separators leaves no empty piece.
  // An exponent that is not a whole number, such as 2x, or is too large to hold becomes 0, not an
  // error.
  EXPECT_EQ(zelto_expr::unidad::trocear("k m ^ +3**/\ts^2x"), (P{{"km", 3, false}, {"s", 0, true}}));
  EXPECT_EQ(zelto_expr::unidad::trocear("m^99999999999"), (P{{"m", 0, false}}));
}

// The symbol keeps the compound text as typed, without its outer blanks. A lone piece with
// exponent 1 gives the unit itself instead, so metros^1 is m.
TEST(Unidad, ParsesCompoundTexts) {
  // Exponents in a dimension run from -128 to 127, so m^127 passes while m^128 and m^64·m^64 give
  // error 21. Units with an offset are refused in compounds (error 6). Of two currencies the first
  // with a nonzero exponent stays: USD·EUR is [USD], USD^0·EUR is [EUR]. 1/s fails because 1 is
  // looked up as a unit name.
  const std::pair<const char*, const char*> rows[] = {
      {"", " 1/1 [1]"},
      {"  ", " 1/1 [1]"},
      {"*", "error 5 *"},
      {"/", "error 5 /"},
      {"metros^1", "m 1/1 [m]"},
      {"metros^2", "metros^2 1/1 [m^2]"},
      {" km/h ", "km/h 1000/3600 [m/s]"},
      {"km / h", "km / h 1000/3600 [m/s]"},
      {"m/s*kg", "m/s*kg 1/1 [m/(kg·s)]"},
      {"m/s/s", "m/s/s 1/1 [m/s^2]"},
      {"/s", "/s 1/1 [1/s]"},
      {"m**s", "m**s 1/1 [m·s]"},
      {"1/s", "error 5 1"},
      {"k m", "km 1000/1 [m]"},
      {"km h", "error 5 kmh"},
      {"m^-2", "m^-2 1/1 [1/m^2]"},
      {"m^ -2", "m^ -2 1/1 [1/m^2]"},
      {"m^x", "m^x 1/1 [1]"},
      {"m^", "m^ 1/1 [1]"},
      {"°C", "°C 1/1+273.15 [K]"},
      {"°C/s", "error 6 °C"},
      {"°C^2", "error 6 °C"},
      {"celsius/s", "error 6 °C"},
      {"USD/kg", "USD/kg 1/1 [USD/kg]"},
      {"USD·EUR", "USD·EUR 1/1 [USD]"},
      {"USD^0·EUR", "USD^0·EUR 1/1 [EUR]"},
      {"kg·m^2/s^2", "kg·m^2/s^2 1/1 [m^2·kg/s^2]"},
      {"°/s", "°/s ~0.0174533 [1/s]"},
      {"TiB^3", "TiB^3 ~6.80565e+38 [bit^3]"},
      {"m^127", "m^127 1/1 [m^127]"},
      {"m^128", "error 21"},
      {"m^64·m^64", "error 21"},
      {"m^-128", "m^-128 1/1 [1/m^128]"},
      {"s/m^-2147483648", "error 21"},
      // Exact products that would drop digits, or underflow to zero, turn approximate.
      {"fm^2", "fm^2 ~1e-30 [m^2]"},
      {"pm^3", "pm^3 ~1e-36 [m^3]"},
      {"mm^10", "mm^10 ~1e-30 [m^10]"},
      {"furlong", "error 5 furlong"},
  };
  // On the TiB^3 row: TiB is 2^43 bits, so its cube is 2^129, about 6.8e38, beyond the largest
  // exact value of about 7.9e28, and the factor turns approximate.
  for (const auto& [text, expected] : rows) EXPECT_EQ(describe(parsear(text)), expected) << text;
}

TEST(Unidad, ConvertsIntoAndOutOfBaseUnits) {
  auto in_base = [](const char* number, const char* u) { return unit(u).a_base(ex(number)); };
  auto from_base = [](const Magnitud& m, const char* u) { return unit(u).desde_base(m); };
  // The offset is added before scaling: (212 + 459.67) * 5 / 9 = 373.15.
  EXPECT_EQ(in_base("212", "°F"), ex("373.15"));
  EXPECT_EQ(in_base("25", "°C"), ex("298.15"));
  // 459.67 * 5 / 9 does not terminate, so this result can only be approximate.
  auto zero_f = in_base("0", "°F");
  ASSERT_TRUE(zero_f);
  EXPECT_FALSE(zero_f->es_exacta());
  EXPECT_NEAR(zero_f->a_f64(), 255.37222222222223, 1e-12);
  EXPECT_EQ(from_base(ex("273.15"), "°C"), ex("0"));
  EXPECT_EQ(from_base(ex("373.15"), "°F"), ex("212"));
  EXPECT_EQ(in_base("90", "°"), ap(90 * 0.017453292519943295));
  // Multiplying before dividing keeps this exact: 36 * 1000 / 3600 = 10, whereas 1000 / 3600 alone
  // does not terminate.
  EXPECT_EQ(in_base("36", "km/h"), ex("10"));
  // Were fm^2 an exact 0, this would divide by zero.
  auto square_fm = from_base(ex("1"), "fm^2");
  ASSERT_TRUE(square_fm);
  EXPECT_NEAR(square_fm->a_f64(), 1e30, 1e16);
  // nm^3 is 1e-27, so the result would be 100 / 1e-27 = 1e29, above the largest exact value; that
  // is an error here, not an approximation.
  auto too_many = from_base(ex("100"), "nm^3");
  ASSERT_FALSE(too_many);
  EXPECT_EQ(zelto_test::describe(too_many.error()), "error 21");
}

// A factor of 1 is not enough: b, USD and m*s have it and still do not count as base units.
// Aliases are resolved first, so metros and m^1 pass as m.
TEST(Unidad, BaseUnitsNeedNoConversion) {
  const std::pair<const char*, bool> rows[] = {
      {"", true},     {"m", true},   {"metros", true}, {"kg", true},   {"K", true},
      {"bit", true},  {"km", false}, {"g", false},     {"°C", false},  {"b", false},
      {"m*s", false}, {"m^1", true}, {"rad", false},   {"USD", false},
  };
  for (const auto& [text, base] : rows) EXPECT_EQ(unit(text).es_base(), base) << text;
}

// Quotients are compared part by part without reducing, so 1/2 differs from 2/4, but each part
// compares by value, so 1.00/2.0 equals 1/2.
TEST(Unidad, EqualityComparesFormsAndValues) {
  Unidad half = unit("m");
  half.factor = Exacto{Decimal(1), Decimal(2)};
  Unidad two_quarters = half;
  two_quarters.factor = Exacto{Decimal(2), Decimal(4)};
  Unidad scaled = half;
  scaled.factor = Exacto{*Decimal::parse("1.00"), *Decimal::parse("2.0")};
  EXPECT_NE(half, two_quarters);
  EXPECT_EQ(half, scaled);
  Unidad not_a_number = half;
  not_a_number.factor = Aproximado{NAN};
  EXPECT_NE(not_a_number, not_a_number);
  EXPECT_EQ(unit("kilómetros"), unit("km^1"));
  // Factor and dimension are the same; the spacing kept in the symbol makes the units differ.
  EXPECT_NE(unit("km/h"), unit("km / h"));
}

// The power by squaring agrees with repeated multiplication, exactness included.
TEST(Unidad, PowersAgreeWithRepeatedProducts) {
  // Twelve powers are enough to carry exact factors past the exact range: 1000^9 = 1e27 still
  // fits, 1000^10 = 1e30 does not.
  const Factor factors[] = {Exacto{Decimal(1000), Decimal(1)},
                            Exacto{*Decimal::parse("0.001"), Decimal(1)},
                            Exacto{Decimal(101325), Decimal(760)},
                            Exacto{Decimal(8796093022208), Decimal(1)},
                            Exacto{*Decimal::parse("0.3048"), Decimal(3)},
                            Aproximado{0.017453292519943295}};
  for (const Factor& f : factors) {
    // The default factor has to be one, or the first product would not equal f^1.
    Factor repeated;
    for (int n = 1; n <= 12; ++n) {
      repeated = repeated.mul(f);
      const Factor squared = f.potencia(n);
      // Both ways must turn approximate at the same exponent, though their intermediate products
      // differ.
      ASSERT_EQ(squared.es_exacto(), repeated.es_exacto()) << factor_text(f) << "^" << n;
      if (squared.es_exacto()) {
        EXPECT_EQ(squared, repeated);
      } else {
        EXPECT_NEAR(squared.a_f64() / repeated.a_f64(), 1.0, 1e-14);
      }
      const Factor inverse = f.potencia(-n);
      if (squared.es_exacto()) {
        EXPECT_EQ(inverse, repeated.inverso());
      } else {
        EXPECT_NEAR(inverse.a_f64() * repeated.a_f64(), 1.0, 1e-14);
      }
    }
  }
}

// The work must not grow with the value of the exponent: two billion products would overrun the
// limit. rad and ° have no dimension, so the exponent range of dimensions is not exceeded, and the
// power of ° underflows to 0. -2147483648 is the least 32-bit integer, whose negation does not fit
// in that type.
TEST(Unidad, HugeExponentsEndAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  for (int paint = 0; paint < 161; ++paint) {
    EXPECT_EQ(describe(parsear("rad^2000000000")), "rad^2000000000 1/1 [1]");
    EXPECT_EQ(describe(parsear("°^2000000000")), "°^2000000000 ~0 [1]");
    EXPECT_EQ(describe(parsear("USD/rad^-2147483648")), "USD/rad^-2147483648 1/1 [USD]");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(Unidad, CatalogueComesAfterTheBuiltInUnits) {
  Catalogo catalogo;
  Unidad furlong = unit("m");
  furlong.simbolo = "furlong";
  furlong.factor = Exacto{*Decimal::parse("201.168"), Decimal(1)};
  Unidad fake_km = furlong;
  fake_km.simbolo = "km";
  // The false km is 201.168 m long, so it would show below if the catalogue won over the built-in
  // unit.
  catalogo.unidades = {furlong, fake_km};
  EXPECT_EQ(catalogo.resolver("furlong"), furlong);
  EXPECT_EQ(catalogo.resolver("km"), buscar("km"));
  EXPECT_FALSE(catalogo.resolver("Furlong"));
  EXPECT_EQ(describe(zelto_expr::unidad::parsear_con("furlong", catalogo)), "furlong 201.168/1 [m]");
  EXPECT_EQ(describe(zelto_expr::unidad::parsear_con("furlong/h", catalogo)), "furlong/h 201.168/3600 [m/s]");
  EXPECT_EQ(describe(parsear("furlong/h")), "error 5 furlong");
}

// A built-in unit is stored as its name alone, while a compound carries its symbol, factor, offset
// and dimension.
TEST(Unidad, StoredFormNamesBuiltInsAndSpellsOutTheRest) {
  const compact::Bytes km = {0x00, 0x02, 'k', 'm'};
  const compact::Bytes km_per_h = {0x01, 0x04, 'k',  'm',  '/',  'h',  // Propia, the symbol
                                   0x00, 0x04, '1',  '0',  '0',  '0',  0x04, '3',  '6', '0', '0',  // Exacto
                                   0x01, '0',                                                      // offset
                                   0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // m/s, no currency
  EXPECT_EQ(compact::encode_compact(unit("kilómetros")), km);
  EXPECT_EQ(compact::encode_compact(unit("km/h")), km_per_h);
  EXPECT_EQ(compact::decode_compact<Unidad>(km), unit("km"));
  EXPECT_EQ(compact::decode_compact<Unidad>(km_per_h), unit("km/h"));
  // These cover an offset, approximate factors, currencies and the empty symbol.
  for (const char* text : {"°F", "°/s", "USD/kg", "bs", "", "TiB^3"}) {
    EXPECT_EQ(compact::decode_compact<Unidad>(compact::encode_compact(unit(text))), unit(text)) << text;
  }
  const compact::Bytes unknown = {0x00, 0x03, 'x', 'y', 'z'};
  compact::Bytes zero_den = km_per_h;
  zero_den[13] = 0x01;
  zero_den[14] = '0';
  zero_den.erase(zero_den.begin() + 15, zero_den.begin() + 18);
  for (const compact::Bytes& bad : {unknown, zero_den, compact::Bytes{0x02}}) {
    EXPECT_FALSE(compact::decode_compact<Unidad>(bad));
  }
}

// GNU units' name of each built-in unit that it spells otherwise or takes
// for another unit ("h" is Planck's constant there, "b" the barn, "ton" the short ton).
const std::map<std::string_view, std::string_view> GNU_NAMES = {
    {"mn", "nmi"},      {"ua", "au"},           {"st", "stone"},  {"qq", "quintal"}, {"h", "hr"},
    {"semana", "week"}, {"año", "julianyear"},  {"rpm", "1/min"}, {"rad", "radian"}, {"°", "degree"},
    {"°C", "degC"},     {"°F", "degF"},         {"b", "bit"},     {"ton", "tonne"},  {"year", "julianyear"},
    {"mmHg", "torr"},   {"caloría", "calorie"}, {"Cal", "kcal"},
};

// Writes a dimension as GNU units reads it, with blanks for the multiplying dots, which take two
// bytes each in UTF-8. No dimension becomes radian, which suits angles such as °.
std::string gnu_base(const zelto_expr::dimension::Dimension& d) {
  std::string s = to_string(SimbolosDimension{d});
  if (s == "1") return "radian";
  for (std::size_t at; (at = s.find("·")) != std::string::npos;) s.replace(at, 2, " ");
  return s;
}

TEST(Unidad, FactorsAgreeWithGnuUnits) {
  // One conversion: `factor` is how many `want` make one `have`, or the converted reading for the
  // temperature functions. `ours` only labels failures.
  struct Check {
    std::string ours;
    std::string have;
    std::string want;
    double factor;
  };
  std::vector<Check> checks;
  // One name per row, and the aliases that GNU units spells otherwise.
  std::vector<std::string_view> names(zelto_expr::unidad::tablas::row_symbols().begin(),
                                      zelto_expr::unidad::tablas::row_symbols().end());
  for (std::string_view alias : {"ton", "year", "mmHg", "caloría", "Cal"}) names.push_back(alias);
  for (std::string_view name : names) {
    auto u = buscar(name);
    ASSERT_TRUE(u) << name;
    auto gnu = GNU_NAMES.find(name);
    checks.push_back({std::string(name), std::string(gnu == GNU_NAMES.end() ? name : gnu->second),
                      gnu_base(u->dimension), u->factor.a_f64()});
  }
  for (const auto& prefix : zelto_expr::unidad::tablas::PREFIXES) {
    // GNU units takes "Tm" for thulium: the prefix goes on the long name.
    const std::string name = std::string(prefix.texto) + "m";
    checks.push_back({name, std::string(prefix.texto) + "meter", "m", buscar(name)->factor.a_f64()});
  }
  // The offsets, through GNU units' temperature functions.
  checks.push_back({"100 °C", "tempC(100)", "K", unit("°C").a_base(ex("100"))->a_f64()});
  // With the offset this is (-40 + 459.67) * 5 / 9 = 233.15 K.
  checks.push_back({"-40 °F", "tempF(-40)", "K", unit("°F").a_base(ex("-40"))->a_f64()});

  std::string input;
  for (const Check& c : checks) input += c.have + "\n" + c.want + "\n";
  // With -t each pair of lines yields a bare number, and 15 digits are enough for the 1e-13
  // tolerance below.
  auto run = outside_tool::run_tool({"units", "-t", "-d", "15"},
                                    {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  ASSERT_EQ(run.exit_code, 0) << "GNU units is needed (Debian package units): " << run.error;
  const auto lines = outside_tool::words(run.out);
  // Answers are matched by position, so a stray message would shift those after it.
  ASSERT_EQ(lines.size(), checks.size()) << run.out;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    char* end = nullptr;
    const double theirs = std::strtod(lines[i].c_str(), &end);
    ASSERT_EQ(*end, '\0') << checks[i].ours << ": " << lines[i];
    // The ratio makes the tolerance relative, as factors range from tiny prefixes to light years.
    EXPECT_NEAR(checks[i].factor / theirs, 1.0, 1e-13) << checks[i].ours << " (" << checks[i].have << ")";
  }
}

}  // namespace
