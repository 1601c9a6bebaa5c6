/*
 * Checks how a text node's width constraint becomes a line limit, and how the layer census gathers
 * reports into a line of text. Measuring runs first against fakes that record the limit or return
 * fixed sizes, then against a real typesetter, where results are compared mainly with each other.
 * The census runs on a fake clock, so its one-second window is tested to the millisecond without
 * waiting.
 */
#include "quorbel_compositor/render/medicion.hpp"

#include <gtest/gtest.h>

#include "fake_measurer.hpp"
#include "layer_census.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::medicion;
namespace testing = quorbel_compositor::testing;
namespace detail = quorbel_compositor::render::medicion::detail;

using layout::AvailableSpace;

// The cases are in order of precedence: no_wrap drops the limit even with a width of 50 known, and
// a known width beats the available 40 and gets one extra unit, 50 + 1 = 51. Only then does the
// available space decide, with min-content as a limit of 0.
TEST(MeasureText, WidthLimitFollowsTheConstraint) {
  const struct {
    const char* name;
    bool no_wrap;
    std::optional<float> known;
    AvailableSpace available;
    std::optional<float> limit;
  } cases[] = {
      {"no wrap", true, 50.0f, AvailableSpace::definite(40), std::nullopt},
      {"known width", false, 50.0f, AvailableSpace::definite(40), 51.0f},
      {"definite", false, std::nullopt, AvailableSpace::definite(40), 40.0f},
      {"min-content", false, std::nullopt, AvailableSpace::min_content(), 0.0f},
      {"max-content", false, std::nullopt, AvailableSpace::max_content(), std::nullopt},
  };
  for (const auto& c : cases) {
    testing::FakeMeasurer fake;
    TextMeasure t;
    t.text = "hola mundo";
    t.no_wrap = c.no_wrap;
    (void)measure_text_node(fake, t, c.known, std::nullopt, c.available, AvailableSpace::max_content());
    EXPECT_EQ(fake.last_limit, c.limit) << c.name;
    EXPECT_EQ(fake.clamped_calls, 1) << c.name;
  }
}

TEST(MeasureText, UnlimitedWidthIsTheFullWidth) {
  // A fake whose trailing whitespace makes the two widths differ.
  struct Trailing final : TextMeasurer {
    // The values are width, full width and height. Without a limit the result takes the 46, with a
    // limit of 100 it takes the 40. The different numbers in spans would show up if the wrong call
    // were used.
    MeasuredText clamped(const TextMeasure&, std::optional<float>) override { return {40, 46, 12}; }
    MeasuredText spans(const TextMeasure&, std::optional<float>) override { return {10, 11, 5}; }
  } m;
  TextMeasure t;
  t.text = "hola ";
  EXPECT_EQ(measure_text_node(m, t, {}, {}, AvailableSpace::max_content(), {}), (layout::Size<float>{46, 12}));
  EXPECT_EQ(measure_text_node(m, t, {}, {}, AvailableSpace::definite(100), {}), (layout::Size<float>{40, 12}));
}

TEST(LayerCensus, SwitchIsOffOnlyForZeroOrUnset) {
  EXPECT_FALSE(detail::layer_probe_on(std::nullopt));
  // Only the exact text "0" switches it off; the value is not parsed as a number, so "00" counts
  // as on.
  EXPECT_FALSE(detail::layer_probe_on("0"));
  EXPECT_TRUE(detail::layer_probe_on("1"));
  EXPECT_TRUE(detail::layer_probe_on("00"));
  EXPECT_TRUE(detail::layer_probe_on(""));
}

// The last argument of a report is the group it is counted under, and the first is the depth, of
// which the largest is kept. Group 4 sees 3, 1 and 5, giving ×3 and prof 5, and is listed before
// group 10 with its two reports.
TEST(LayerCensus, AtMostOneLinePerSecondMostFrequentFirst) {
  env::FakeClock clock;
  detail::LayerCensus census(clock);
  EXPECT_FALSE(census.report(2, 1, 1, 10).has_value());
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_FALSE(census.report(3, 0, 0, 4).has_value());
  EXPECT_FALSE(census.report(1, 0, 0, 4).has_value());
  clock.advance(std::chrono::milliseconds(499));
  EXPECT_FALSE(census.report(5, 2, 1, 4).has_value()) << "999 ms is not past 999";
  clock.advance(std::chrono::milliseconds(1));
  // The report that closes the window is counted in the line it returns, hence 10n×2.
  const auto line = census.report(1, 0, 0, 10);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line,
            "quorbel-capas · en 1s por árbol: 4n×3 img 2/1 prof 5 | 10n×2 img 1/1 prof 2 · pico histórico 5");
  clock.advance(std::chrono::milliseconds(900));
  EXPECT_FALSE(census.report(9, 0, 0, 1).has_value());
  clock.advance(std::chrono::milliseconds(100));
  // Counts started afresh after the first line, so groups 4 and 10 are gone, while the historical
  // peak carries on and rises from 5 to 9.
  EXPECT_EQ(*census.report(1, 0, 0, 1),
            "quorbel-capas · en 1s por árbol: 1n×2 img 0/0 prof 9 · pico histórico 9");
}

}  // namespace

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::medicion;
namespace testing = quorbel_compositor::testing;
namespace detail = quorbel_compositor::render::medicion::detail;

TEST(MeasureTextWithTypesetter, WrapsToTheRoomAndClampsLines) {
  quorbel_text::Typesetter ts;
  TypesetterMeasurer m(ts);
  TextMeasure t;
  t.text = "una frase bastante larga para partir en renglones";
  t.size = 14;
  const auto wide = measure_text_node(m, t, {}, {}, AvailableSpace::max_content(), {});
  ASSERT_GT(wide.width, 100.0f);
  const auto narrow = measure_text_node(m, t, {}, {}, AvailableSpace::definite(wide.width / 2), {});
  EXPECT_LE(narrow.width, wide.width / 2 + 1.0f);
  // More than one and a half single-line heights means at least two lines.
  EXPECT_GT(narrow.height, wide.height * 1.5f);
  const auto min = measure_text_node(m, t, {}, {}, AvailableSpace::min_content(), {});
  EXPECT_LT(min.width, narrow.width);

  t.no_wrap = true;
  // 50 is less than half the line's width, as asserted above, so an unchanged height shows that
  // the room was ignored.
  EXPECT_EQ(measure_text_node(m, t, {}, {}, AvailableSpace::definite(50), {}).height, wide.height);
  t.no_wrap = false;
  t.max_lines = 1;
  t.ellipsis = true;
  EXPECT_EQ(measure_text_node(m, t, {}, {}, AvailableSpace::definite(wide.width / 2), {}).height, wide.height);
}

}  // namespace
