/*
 * Keeps the built-in units as rows of text and turns them, on first use, into parsed factors,
 * offsets and dimensions with an index of names. The index is sorted by length and then bytes, so
 * that a name is found by binary search. The prefix factors are built once in the same way. A
 * number that does not parse, a name given twice or a prefix without an exact decimal stops the
 * program when the tables are built.
 */
#include "unidad_tablas.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zelto_expr::unidad::tablas {

namespace {

using decimal::Decimal;
using Exps = std::array<std::int8_t, dimension::BASES>;

// Exponents over m, kg, s, A, K, mol, cd, bit.
constexpr Exps NONE = {};
constexpr Exps LENGTH = {1, 0, 0, 0, 0, 0, 0, 0};
constexpr Exps AREA = {2, 0, 0, 0, 0, 0, 0, 0};
constexpr Exps VOLUME = {3, 0, 0, 0, 0, 0, 0, 0};
constexpr Exps MASS = {0, 1, 0, 0, 0, 0, 0, 0};
constexpr Exps TIME = {0, 0, 1, 0, 0, 0, 0, 0};
constexpr Exps CURRENT = {0, 0, 0, 1, 0, 0, 0, 0};
constexpr Exps TEMPERATURE = {0, 0, 0, 0, 1, 0, 0, 0};
constexpr Exps SUBSTANCE = {0, 0, 0, 0, 0, 1, 0, 0};
constexpr Exps LUMINOUS = {0, 0, 0, 0, 0, 0, 1, 0};
constexpr Exps INFORMATION = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr Exps FREQUENCY = {0, 0, -1, 0, 0, 0, 0, 0};
// Derived units are sums of exponents: force times length adds 1 to the metre and gives ENERGY,
// and dividing that by time takes 1 from the second and gives POWER.
constexpr Exps FORCE = {1, 1, -2, 0, 0, 0, 0, 0};
constexpr Exps PRESSURE = {-1, 1, -2, 0, 0, 0, 0, 0};
constexpr Exps ENERGY = {2, 1, -2, 0, 0, 0, 0, 0};
constexpr Exps POWER = {2, 1, -3, 0, 0, 0, 0, 0};
constexpr Exps VOLTAGE = {2, 1, -3, -1, 0, 0, 0, 0};

// π/180, the one approximate built-in factor.
constexpr double DEGREE = 0.017453292519943295;

struct RowSpec {
  // Empty: each name is its own symbol.
  std::string_view simbolo;
  // Separated by spaces.
  std::string_view nombres;
  // Decimal texts; an empty numerator is the degree.
  std::string_view num;
  // A separate denominator keeps factors exact that have no finite decimal, such as 1/60 for rpm,
  // 5/9 for °F and 101325/760 for torr.
  std::string_view den;
  // Counted in the unit's own degrees and added before the factor applies: 50 °F is (50 + 459.67)
  // × 5 / 9 = 283.15 K.
  std::string_view desplazamiento;
  Exps exps;
};

// Factors lead to the base units of the exponents, which for information is the bit: KiB is 1024 ×
// 8 = 8192. Names are case-sensitive («cal» and «Cal» differ by 1000), must be unique over all
// rows and are parted by single spaces, since two in a row would enter an empty name. A name added
// here also takes precedence over a prefixed reading of the same text.
constexpr RowSpec ROWS[] = {
    {"m", "m metro metros meter meters", "1", "1", "0", LENGTH},
    {"km", "km kms kilómetro kilometro kilómetros kilometros", "1000", "1", "0", LENGTH},
    {"cm", "cm centímetro centimetro centímetros centimetros", "0.01", "1", "0", LENGTH},
    {"mm", "mm milímetro milimetro", "0.001", "1", "0", LENGTH},
    {"in", "in pulg pulgada pulgadas inch inches", "0.0254", "1", "0", LENGTH},
    {"ft", "ft pie pies foot feet", "0.3048", "1", "0", LENGTH},
    {"yd", "yd yarda yardas yard yards", "0.9144", "1", "0", LENGTH},
    {"mi", "mi milla millas mile miles", "1609.344", "1", "0", LENGTH},
    {"", "mn nmi", "1852", "1", "0", LENGTH},
    {"", "ua au", "149597870700", "1", "0", LENGTH},
    {"", "ly al", "9460730472580800", "1", "0", LENGTH},
    {"Å", "Å angstrom", "0.0000000001", "1", "0", LENGTH},
    {"kg", "kg kilo kilos kilogramo kilogramos", "1", "1", "0", MASS},
    {"g", "g gramo gramos gram grams", "0.001", "1", "0", MASS},
    {"t", "t ton tonelada toneladas tonne", "1000", "1", "0", MASS},
    {"lb", "lb lbs libra libras pound pounds", "0.45359237", "1", "0", MASS},
    {"oz", "oz onza onzas ounce ounces", "0.028349523125", "1", "0", MASS},
    {"st", "st stone", "6.35029318", "1", "0", MASS},
    {"qq", "qq quintal quintales", "100", "1", "0", MASS},
    {"s", "s seg segundo segundos sec second seconds", "1", "1", "0", TIME},
    {"min", "min minuto minutos minute minutes", "60", "1", "0", TIME},
    {"h", "h hr hora horas hour hours", "3600", "1", "0", TIME},
    {"d", "d día dia días dias day days", "86400", "1", "0", TIME},
    {"semana", "semana semanas week weeks", "604800", "1", "0", TIME},
    {"año", "año anio años anios year years", "31557600", "1", "0", TIME},
    {"A", "A amp amperio amperios ampere amperes", "1", "1", "0", CURRENT},
    {"K", "K kelvin kelvins", "1", "1", "0", TEMPERATURE},
    {"°C", "°C C celsius centígrados centigrados", "1", "1", "273.15", TEMPERATURE},
    {"°F", "°F F fahrenheit", "5", "9", "459.67", TEMPERATURE},
    {"mol", "mol moles", "1", "1", "0", SUBSTANCE},
    {"cd", "cd candela candelas", "1", "1", "0", LUMINOUS},
    {"bit", "bit bits", "1", "1", "0", INFORMATION},
    {"", "b", "1", "1", "0", INFORMATION},
    {"B", "B byte bytes", "8", "1", "0", INFORMATION},
    {"KiB", "KiB kib", "8192", "1", "0", INFORMATION},
    {"MiB", "MiB mib", "8388608", "1", "0", INFORMATION},
    {"GiB", "GiB gib", "8589934592", "1", "0", INFORMATION},
    {"TiB", "TiB tib", "8796093022208", "1", "0", INFORMATION},
    {"Hz", "Hz hz hercio hercios hertz", "1", "1", "0", FREQUENCY},
    {"rpm", "rpm", "1", "60", "0", FREQUENCY},
    {"N", "N newton newtons", "1", "1", "0", FORCE},
    {"Pa", "Pa pascal pascales", "1", "1", "0", PRESSURE},
    {"bar", "bar bares", "100000", "1", "0", PRESSURE},
    {"atm", "atm", "101325", "1", "0", PRESSURE},
    {"torr", "torr mmHg", "101325", "760", "0", PRESSURE},
    {"J", "J joule joules julio julios", "1", "1", "0", ENERGY},
    {"cal", "cal caloría caloria calorías calorias", "4.184", "1", "0", ENERGY},
    {"kcal", "kcal Cal", "4184", "1", "0", ENERGY},
    {"Wh", "Wh", "3600", "1", "0", ENERGY},
    {"kWh", "kWh", "3600000", "1", "0", ENERGY},
    {"W", "W watt watts vatio vatios", "1", "1", "0", POWER},
    {"V", "V volt volts voltio voltios", "1", "1", "0", VOLTAGE},
    {"L", "L l litro litros liter liters", "0.001", "1", "0", VOLUME},
    {"ha", "ha hectárea hectarea hectáreas hectareas", "10000", "1", "0", AREA},
    {"rad", "rad radián radian radianes radians", "1", "1", "0", NONE},
    {"°", "° deg", "", "", "0", NONE},
};

constexpr std::size_t ROW_COUNT = std::size(ROWS);

// The tables are constants, so an error in them is not reported to callers but ends the program.
// The length is passed to the format because a string_view need not end in a null.
[[noreturn]] void broken_table(std::string_view what) {
  std::fprintf(stderr, "zelto-expr: broken unit table: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

Decimal decimal_of(std::string_view text) {
  auto d = Decimal::parse(text);
  if (!d) broken_table(text);
  return *d;
}

CatalogueRow row_of(const RowSpec& spec) {
  CatalogueRow row;
  // The denominator is not read for the degree, but the offset is still parsed below, so that row
  // needs its «0».
  if (spec.num.empty()) {
    row.factor = Aproximado{DEGREE};
  } else {
    row.factor = Exacto{decimal_of(spec.num), decimal_of(spec.den)};
  }
  row.desplazamiento = decimal_of(spec.desplazamiento);
  row.dimension.exponentes = spec.exps;
  return row;
}

// Sorting and searching must share this order, or the binary search misses names that exist.
// Length decides first, so «kg» comes before «bar»; bytes settle equal lengths, so «cd» comes
// before «cm».
bool shorter_first(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

struct Tables {
  std::array<CatalogueRow, ROW_COUNT> rows;
  std::array<std::string_view, ROW_COUNT> symbols;
  // Ordered by length, then bytes.
  std::vector<Name> names;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    for (std::size_t i = 0; i < ROW_COUNT; ++i) {
      const RowSpec& spec = ROWS[i];
      out.rows[i] = row_of(spec);
      std::string_view rest = spec.nombres;
      out.symbols[i] = spec.simbolo.empty() ? rest.substr(0, rest.find(' ')) : spec.simbolo;
      while (!rest.empty()) {
        // At the last name find returns npos, and min turns it into the length left. «mn nmi»
        // gives end 2 and drops 3 bytes, then gives end 3 and drops the remaining 3, which ends
        // the loop.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view name = rest.substr(0, end);
        // In a row without a symbol each name shows itself, so «nmi» stays «nmi», while «metros»
        // shows «m».
        out.names.push_back({name, spec.simbolo.empty() ? name : spec.simbolo, &out.rows[i]});
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    }
    std::sort(out.names.begin(), out.names.end(),
              [](const Name& a, const Name& b) { return shorter_first(a.nombre, b.nombre); });
    // Equal names are neighbours after the sort, so comparing adjacent pairs finds them all. A
    // duplicate would leave one of its two entries out of reach of find_name.
    for (std::size_t i = 1; i < out.names.size(); ++i) {
      if (out.names[i - 1].nombre == out.names[i].nombre) broken_table(out.names[i].nombre);
    }
    return out;
  }();
  return t;
}

}  // namespace

const Name* find_name(std::string_view nombre) {
  const auto& names = tables().names;
  auto it = std::lower_bound(names.begin(), names.end(), nombre, [](const Name& n, std::string_view key) {
    return shorter_first(n.nombre, key);
  });
  // lower_bound gives the first name not ordered before the key, which need not be the key: «kx»
  // lands on «lb». The end is tested first because it cannot be dereferenced.
  if (it == names.end() || it->nombre != nombre) return nullptr;
  return &*it;
}

std::span<const std::string_view> row_symbols() {
  return tables().symbols;
}

// Entry i belongs to PREFIXES[i], and prefixed reads both lists with one index, so the orders must
// agree.
const std::array<Factor, PREFIXES.size()>& prefix_factors() {
  static const std::array<Factor, PREFIXES.size()> factors = [] {
    std::array<Factor, PREFIXES.size()> out;
    for (std::size_t i = 0; i < PREFIXES.size(); ++i) {
      const int p = PREFIXES[i].potencia;
      // 10^p as one exact decimal: 10^24 fits 96 bits, 10^-15 the scale.
      auto power = p >= 0 ? Decimal(10).pow_exact(static_cast<std::uint64_t>(p))
                          : Decimal::from_parts(1, static_cast<std::uint32_t>(-p), false);
      if (!power) broken_table(PREFIXES[i].texto);
      // With the whole power in the numerator, a prefix leaves a row's denominator as it is: a
      // thousandth of 1/60 is 0.001/60.
      out[i] = Exacto{*power, Decimal(1)};
    }
    return out;
  }();
  return factors;
}

}  // namespace zelto_expr::unidad::tablas
