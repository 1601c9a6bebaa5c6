#include "dravo_reactor/reactor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "narvo_core/formula/render.hpp"

namespace {

using dravo_reactor::Cell;
using dravo_reactor::Reactor;
using narvo_core::formula::ast::FormulaArg;
using narvo_core::formula::eval::FunctionLibrary;
using narvo_core::formula::eval::HashMapResolver;
using narvo_core::formula::parse::ParseError;
using narvo_core::value::SheetError;
using narvo_core::value::SheetValue;

Cell c(std::string_view text) {
  return *Cell::from_str(text);
}

std::string joined(const std::vector<Cell>& list) {
  std::string out;
  for (const auto& x : list) out += (out.empty() ? "" : " ") + to_string(x);
  return out;
}

class NoFunctions final : public FunctionLibrary {
 public:
  SheetValue call(std::string_view, std::span<const FormulaArg>) const override {
    return SheetValue(SheetError::Name);
  }
};

class ReactorTest : public ::testing::Test {
 protected:
  ReactorTest() : random(3), reactor(random), values(random) {}

  void set(std::string_view cell, std::string_view text) {
    auto done = reactor.set_formula(c(cell), text);
    ASSERT_TRUE(done) << text << ": " << to_string(done.error());
  }
  std::string downstream(std::string_view cell) { return joined(reactor.downstream(c(cell)).order); }
  std::string shown(std::string_view cell) {
    auto it = values.values.find(c(cell));
    return it == values.values.end() ? "(none)" : it->second.to_display_string();
  }
  std::string formula_text(std::string_view cell) {
    const auto* tree = reactor.formula(c(cell));
    return tree ? narvo_core::formula::render::render(*tree) : "(none)";
  }

  crypto::SeededRandom random;
  Reactor reactor;
  HashMapResolver values;
  NoFunctions library;
};

TEST_F(ReactorTest, FormulasReadThroughTheResolver) {
  set("B1", "=A1+1");
  EXPECT_EQ(downstream("A1"), "B1");
  values.values[c("A1")] = SheetValue(decimal::Decimal(2));
  EXPECT_EQ(reactor.eval(c("B1"), values, library)->to_display_string(), "3");
  EXPECT_EQ(reactor.eval(c("$B$1"), values, library)->to_display_string(), "3");
  EXPECT_FALSE(reactor.eval(c("C1"), values, library));
  EXPECT_EQ(reactor.formula(c("C1")), nullptr);

  set("$C$1", "B1*2");
  EXPECT_EQ(formula_text("C1"), "B1*2");
  EXPECT_EQ(downstream("A1"), "B1 C1");
}

TEST_F(ReactorTest, ANewFormulaReplacesTheOldEdges) {
  set("B1", "=A1");
  set("B1", "=C1");
  EXPECT_EQ(downstream("A1"), "");
  EXPECT_EQ(downstream("C1"), "B1");
}

TEST_F(ReactorTest, RefusedTextsLeaveEverythingAsItWas) {
  set("B1", "=A1+1");
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const struct {
    std::string text;
    ParseError::Kind kind;
  } rows[] = {
      {"=1+", ParseError::Kind::UnexpectedEnd},
      {repeat("(", 100'000) + "C1" + repeat(")", 100'000), ParseError::Kind::TooDeep},
      {repeat("-", 100'000) + "C1", ParseError::Kind::TooDeep},
      {"=C1" + repeat("+C1", 99'999), ParseError::Kind::TooDeep},
      {"=SUM(A1:MWLQKWV4294967295)", ParseError::Kind::RangeTooLarge},
  };
  for (const auto& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    auto done = reactor.set_formula(c("B1"), row.text);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, row.kind) << to_string(done.error());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(formula_text("B1"), "A1+1");
    EXPECT_EQ(downstream("A1"), "B1");
    EXPECT_EQ(downstream("C1"), "");
  }
  EXPECT_EQ(to_string(reactor.set_formula(c("B1"), "=1+").error()),
            "unexpected end of input; expected expression");
}

// The cells that read a cleared cell keep their edge to it, so they are
// still recomputed when something is written there.
TEST_F(ReactorTest, ClearingDropsOnlyTheCellsOwnReads) {
  set("B1", "=A1");
  set("C1", "=B1");
  reactor.clear_formula(c("$B$1"));
  EXPECT_FALSE(reactor.eval(c("B1"), values, library));
  EXPECT_EQ(downstream("A1"), "");
  EXPECT_EQ(downstream("B1"), "C1");
  reactor.clear_formula(c("Z9"));
  EXPECT_EQ(downstream("B1"), "C1");
}

TEST_F(ReactorTest, RecomputeStoresInOrderAndMarksCycles) {
  set("B1", "=C1+A1");
  set("C1", "=B1");
  set("D1", "=A1*2");
  set("E1", "=D1+B1");
  set("F1", "=D1+1");
  values.values[c("A1")] = SheetValue(decimal::Decimal(5));
  values.values[c("B1")] = SheetValue(decimal::Decimal(99));  // stale

  const auto plan = reactor.recompute(c("A1"), values, library);
  EXPECT_EQ(joined(plan.order), "D1 F1");
  EXPECT_EQ(joined(plan.left_out), "B1 C1 E1");
  EXPECT_EQ(shown("D1"), "10");
  EXPECT_EQ(shown("F1"), "11");
  EXPECT_EQ(shown("B1"), "#CYCLE!");
  EXPECT_EQ(shown("C1"), "#CYCLE!");
  EXPECT_EQ(shown("E1"), "#CYCLE!");
}

TEST_F(ReactorTest, RecomputeFollowsAChain) {
  set("A2", "=A1+1");
  set("A3", "=A2*A2");
  set("B1", "=A3&\"!\"");
  values.values[c("A1")] = SheetValue(decimal::Decimal(2));
  EXPECT_EQ(joined(reactor.recompute(c("A1"), values, library).order), "A2 A3 B1");
  EXPECT_EQ(shown("B1"), "9!");
}

}  // namespace
