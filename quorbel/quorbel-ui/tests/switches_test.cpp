/*
 * Checks how text values of environment switches turn into frame counts, milliseconds and flags,
 * and that the running program keeps its first reading. The table tests pass each raw value
 * through a fake environment and then hand the parser a view of the result, so unset and
 * unreadable values take the same path. The last test calls the real accessors instead, whose
 * answers outlive a change of environment.
 */
#include "quorbel_ui/eventloop/switches.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "env/env.hpp"

namespace sw = quorbel_ui::eventloop::switches;

namespace {

// The value as the switches see it: through env::get, so non-UTF-8 reads as unset.
std::optional<std::string> como_env(std::optional<std::string> crudo) {
  env::FakeEnv fake;
  if (crudo) fake.set("X", *crudo);
  return env::get(fake, "X");
}

// The view borrows from `s`, so the optional passed in must outlive each use of the result.
std::optional<std::string_view> vista(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

const std::optional<std::string> UNSET = std::nullopt;
const std::string NO_UTF8 = "\xff\xfe";

}  // namespace

// Only the exact text "0" gives no count, like unset or empty; "00" and "1" take the default. The
// largest 64-bit value is kept, and one more overflows to the default.
TEST(Switches, FrameCounts) {
  const struct {
    std::optional<std::string> valor;
    std::optional<std::uint64_t> perf, hint;
  } casos[] = {
      {UNSET, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"0", std::nullopt, std::nullopt},
      {"1", 60, 120},
      {"2", 2, 2},
      {"+30", 30, 30},
      {"00", 60, 120},
      {"-5", 60, 120},
      {"abc", 60, 120},
      {"+", 60, 120},
      {"++3", 60, 120},
      {" 5", 60, 120},
      {"5 ", 60, 120},
      {"18446744073709551615", 18446744073709551615u, 18446744073709551615u},
      {"18446744073709551616", 60, 120},
      {NO_UTF8, std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    const auto v = como_env(c.valor);
    // Two different defaults tell a fallback from a parsed number: "1" gives 60 and then 120,
    // while "2" gives 2 both times.
    EXPECT_EQ(sw::cuenta_cuadros(vista(v), 60), c.perf) << c.valor.value_or("<unset>");
    EXPECT_EQ(sw::cuenta_cuadros(vista(v), 120), c.hint) << c.valor.value_or("<unset>");
  }
}

// The whole text must be a number, so "5ms" falls back to 100, but out-of-range exponents do not:
// "1e400" becomes infinity and "1e-400" zero.
TEST(Switches, Milliseconds) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::optional<std::string> valor;
    double esperado;
  } casos[] = {
      {UNSET, 100.0}, {"", 100.0},     {"0", 0.0},        {"2.5e1", 25.0},  {"-3", -3.0},    {"+7.5", 7.5},
      {"1.", 1.0},    {".5", 0.5},     {"1e", 100.0},     {"e5", 100.0},    {"abc", 100.0},  {" 5", 100.0},
      {"5ms", 100.0}, {"inf", inf},    {"-Infinity", -inf}, {"0x10", 100.0}, {"1e400", inf},  {"1e-400", 0.0},
      {"+-1", 100.0}, {"--1", 100.0},  {NO_UTF8, 100.0},
  };
  for (const auto& c : casos) {
    // The temporary from `como_env` lives until the full expression ends, so the view is still
    // valid during the call.
    EXPECT_EQ(sw::milisegundos(vista(como_env(c.valor)), 100.0), c.esperado) << c.valor.value_or("<unset>");
  }
  // NaN equals nothing, itself included, so it can't be a row compared with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(sw::milisegundos(std::string_view("NaN"), 100.0)));
  EXPECT_EQ(sw::milisegundos(std::nullopt, 1000.0 / 60.0), 16.666666666666668);
}

TEST(Switches, Flags) {
  const struct {
    std::optional<std::string> valor;
    bool vsync, debug_key, presente;
  } casos[] = {
      {UNSET, true, false, false}, {"", true, true, true},      {"0", false, false, true},
      {"no", false, true, true},   {"off", false, true, true},  {"OFF", true, true, true},
      {"false", true, true, true}, {" 0", true, true, true},    {"1", true, true, true},
      {NO_UTF8, true, false, false},
  };
  for (const auto& c : casos) {
    const auto v = como_env(c.valor);
    // "no" and "off" turn off only this one, in lower case; unset leaves it on, unlike the two
    // below.
    EXPECT_EQ(sw::salvo_apagado(vista(v)), c.vsync) << c.valor.value_or("<unset>");
    EXPECT_EQ(sw::salvo_cero(vista(v)), c.debug_key) << c.valor.value_or("<unset>");
    EXPECT_EQ(sw::presente(vista(v)), c.presente) << c.valor.value_or("<unset>");
  }
}

TEST(Switches, ReadOnceAndCached) {
  namespace el = quorbel_ui::eventloop;
  // The first queries happen under the tests' empty environment.
  EXPECT_FALSE(el::handle_redraw::over_off());
  EXPECT_FALSE(el::perf::interval().has_value());
  EXPECT_EQ(el::vigia::umbral_view_ms(), 16.666666666666668);
  // The calls above must come first, or these values could be the first ones read and kept.
  env::ScopedEnv cambio(env::FakeEnv{{"QUORBEL_OVER_OFF", "1"}, {"QUORBEL_PERF", "5"}, {"QUORBEL_UI_SLOW_VIEW_MS", "0"}});
  EXPECT_FALSE(el::handle_redraw::over_off());
  EXPECT_FALSE(el::perf::interval().has_value());
  EXPECT_EQ(el::vigia::umbral_view_ms(), 16.666666666666668);
}
