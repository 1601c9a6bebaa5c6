/*
 * Pins how a dimension, eight signed exponents with an optional currency, is written, named,
 * compared and stored. Most values are built by dim, which passes the currency code through
 * Moneda::nueva, so letter case is settled before anything is compared. The storage test goes both
 * ways between bytes and Dimension and includes input that must not decode.
 */
#include "zelto_expr/dimension.hpp"

#include <gtest/gtest.h>

#include <string>

#include "compact/compact.hpp"

namespace {

using zelto_expr::dimension::Dimension;
using zelto_expr::dimension::Moneda;
using zelto_expr::dimension::SimbolosDimension;

// The exponents stand for m, kg, s, A, K, mol, cd and bit, in that order. A code that nueva
// refuses leaves the currency empty without any failure here.
Dimension dim(std::array<std::int8_t, 8> e, const char* currency = nullptr) {
  Dimension d{e, std::nullopt};
  if (currency) d.moneda = Moneda::nueva(currency);
  return d;
}

TEST(Dimension, SymbolsAndNames) {
  struct Row {
    Dimension d;
    const char* symbols;
    const char* name;  // nullptr: no name
  };
  // The currency is written first, then the units in array order; negative exponents go below the
  // slash, in parentheses when there are several. The rows with -128 matter because +128 does not
  // fit in eight bits, so the sign has to be dropped in a wider type.
  const Row rows[] = {
      {dim({1, 1, -2, 0, 0, 0, 0, 0}), "m·kg/s^2", "fuerza"},
      {dim({2, 1, -3, -1, 0, 0, 0, 0}), "m^2·kg/(s^3·A)", "tensión eléctrica"},
      {dim({0, 0, -1, 0, 0, 0, 0, 0}), "1/s", "frecuencia"},
      {dim({0, 0, -1, 0, 0, 0, 0, 0}, "USD"), "USD/s", nullptr},
      {dim({1, 0, 0, 0, 0, 0, 0, 0}, "usd"), "USD·m", nullptr},
      {dim({0, 0, 0, 0, 0, 0, 0, 0}, "EUR"), "EUR", "dinero"},
      {dim({0, 0, 0, 0, 0, 0, 0, 0}), "1", "un número sin unidad"},
      {dim({0, 0, 0, 0, 0, 0, 0, -1}), "1/bit", nullptr},
      {dim({0, 0, -1, 0, 0, 0, 0, 1}), "bit/s", "tasa de transferencia"},
      {dim({1, 0, 0, 0, 0, 0, 0, 1}), "m·bit", nullptr},
      {dim({-128, 0, 0, 0, 0, 0, 0, 0}), "1/m^128", nullptr},
      {dim({127, 0, -128, 0, 0, 0, 1, 0}), "m^127·cd/s^128", nullptr},
      {dim({-1, 1, -2, 0, 0, 0, 0, 0}), "kg/(m·s^2)", "presión"},
      {dim({-3, 1, 0, 0, 0, 0, 0, 0}), "kg/m^3", "densidad"},
      {dim({0, 0, 1, 1, 0, 0, 0, 0}), "s·A", "carga eléctrica"},
      {dim({0, 0, 0, 0, 1, 1, 0, 0}), "K·mol", nullptr},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(to_string(SimbolosDimension{r.d}), r.symbols);
    // A currency takes part in the naming: 1/s is "frecuencia", but USD/s has no name.
    EXPECT_EQ(r.d.nombre(), r.name ? std::optional<std::string_view>(r.name) : std::nullopt) << r.symbols;
    // Printing the dimension itself prefers the name and falls back to the symbols.
    EXPECT_EQ(to_string(r.d), r.name ? r.name : r.symbols);
  }
}

TEST(Dimension, EqualityCountsTheCurrency) {
  EXPECT_EQ(dim({0, 0, -1, 0, 0, 0, 0, 0}, "usd"), dim({0, 0, -1, 0, 0, 0, 0, 0}, "USD"));
  EXPECT_NE(dim({0, 0, 0, 0, 0, 0, 0, 0}, "USD"), dim({0, 0, 0, 0, 0, 0, 0, 0}, "EUR"));
  // Both sides have all exponents at zero, so only the currency tells them apart.
  EXPECT_NE(dim({0, 0, 0, 0, 0, 0, 0, 0}, "USD"), dim({0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(dim({0, 0, 0, 0, 0, 0, 0, 0}).es_adimensional());
  EXPECT_FALSE(dim({0, 0, 0, 0, 0, 0, 0, 0}, "USD").es_adimensional());
}

TEST(Moneda, CodesOfTwoToFourAsciiLetters) {
  for (const char* same : {"eur", "Eur", "EUR"}) EXPECT_EQ(Moneda::nueva(same), Moneda::nueva("EUR")) << same;
  EXPECT_EQ(Moneda::nueva("Bs")->codigo(), "BS");
  EXPECT_EQ(Moneda::nueva("abcd")->codigo(), "ABCD");
  // Length alone cannot refuse "€" or "ÉU": each takes three bytes in UTF-8, so every byte has to
  // be checked as a letter.
  for (const char* refused : {"E", "EUROS", "US$", "€", "1AB", "", "U D", "ÉU"}) {
    EXPECT_EQ(Moneda::nueva(refused), std::nullopt) << refused;
  }
  EXPECT_EQ(to_string(*Moneda::nueva("usd")), "USD");
  EXPECT_EQ(debug_string(*Moneda::nueva("usd")), "Moneda(USD)");
  // Built directly, without the checks of nueva. 0xFF never occurs in UTF-8, so the code reads as
  // "?".
  EXPECT_EQ((Moneda{{0xFF, 0x41, 0, 0}}).codigo(), "?");
}

TEST(Dimension, StoredFormIsExponentBytesThenOptionalCurrency) {
  // 0xFE is -2 as a signed byte. The ninth byte says whether a currency follows, and if so four
  // bytes come after it, padded with zero.
  const compact::Bytes plain = {0x01, 0x01, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const compact::Bytes money = {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 'U', 'S', 'D', 0x00};
  EXPECT_EQ(compact::encode_compact(dim({1, 1, -2, 0, 0, 0, 0, 0})), plain);
  EXPECT_EQ(compact::encode_compact(dim({0, 0, -1, 0, 0, 0, 0, 0}, "USD")), money);
  EXPECT_EQ(compact::decode_compact<Dimension>(money), dim({0, 0, -1, 0, 0, 0, 0, 0}, "USD"));
  // A read currency is taken as stored, even when no code makes it.
  const compact::Bytes odd = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xC3, 0x28, 0x00, 0x00};
  EXPECT_EQ(compact::decode_compact<Dimension>(odd)->moneda->codigo(), "?");
  // Without its last byte the currency flag is missing, and below a flag of 2 is neither absent
  // nor present; both must fail to decode.
  EXPECT_FALSE(compact::decode_compact<Dimension>(compact::Bytes(plain.begin(), plain.end() - 1)));
  EXPECT_FALSE(compact::decode_compact<Dimension>(compact::Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x02}));
}

}  // namespace
