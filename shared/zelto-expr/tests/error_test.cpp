/*
 * Pins the index of chosen error variants and their total number, so that inserting, removing or
 * reordering one is noticed.
 */
#include "zelto_expr/error.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zelto_expr::error;

// Callers and stored diagnostics rely on the fixed numbering of the variants.
TEST(ErrorZelto, VariantsKeepTheirNumbers) {
  // Adding or removing a variant stops the build here; the index checks below catch a swap that
  // keeps the count.
  static_assert(std::variant_size_v<ErrorZelto> == 22);
  EXPECT_EQ(ErrorZelto(CaracterInesperado{U'&', 3}).index(), 0u);
  EXPECT_EQ(ErrorZelto(ParentesisSinCerrar{}).index(), 4u);
  EXPECT_EQ(ErrorZelto(NoConvertible{}).index(), 7u);
  EXPECT_EQ(ErrorZelto(DimensionesIncompatibles{}).index(), 10u);
  EXPECT_EQ(ErrorZelto(MonedasDistintas{"USD", "EUR"}).index(), 14u);
  EXPECT_EQ(ErrorZelto(FuncionDesconocida{"foo"}).index(), 17u);
  EXPECT_EQ(ErrorZelto(DivisionPorCero{}).index(), 19u);
  EXPECT_EQ(ErrorZelto(FueraDeDominio{"^"}).index(), 20u);
  EXPECT_EQ(ErrorZelto(Desbordamiento{}).index(), 21u);
}

}  // namespace
