/*
 * Checks the typesetter as callers use it: font roles and queries, style resolution, the
 * two-generation shape cache, clamping to a number of lines, styled spans and measuring. Requests
 * go in, and the tests read back either the layout, the builder's default style or the cache
 * counters. Tests that depend on cache counts build their own Typesetter, since entries left by
 * other tests in the shared one would change the numbers.
 */
#include "quorbel_text/typesetter.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quorbel_text/fonts.hpp"

namespace {

using namespace quorbel_text;

// Shared where cache contents do not matter, which saves setting up the fonts again for each test.
// It is built on first use, after the test environment has installed its fonts.
Typesetter& shared() {
  static Typesetter ts;
  return ts;
}

TextRequest req(std::string_view text, float size = 16.0f, std::optional<float> max_width = std::nullopt) {
  TextRequest r;
  r.text = text;
  r.size = size;
  r.max_width = max_width;
  return r;
}

// A run's font is an index into the list of its own layout, so `r` must come from `l`. The id of
// the font data can then be compared across layouts.
std::uint64_t font_id(const Layout& l, const quorbel_text::Run& r) { return l.fonts()[r.font].data.id(); }

TEST(Typesetter, EmptyTextIsAnEmptyCachedLayout) {
  Typesetter ts;
  const Layout l = ts.layout_inner(req(""));
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.width(), 0.0f);
  EXPECT_EQ(l.height(), 0.0f);
  // Empty text takes a cache entry like any other request.
  EXPECT_EQ(ts.shape_cache().current_size(), 1u);
  EXPECT_EQ(text_width_with(ts, "", 14), 0.0f);
  EXPECT_EQ(text_width("", 14), 0.0f);
  EXPECT_GT(text_width("hola", 14), 10.0f);
}

TEST(Typesetter, EmbeddedFontsTakeTheirRoles) {
  Typesetter& ts = shared();
  const Layout latin = ts.layout_inner(req("Hola"));
  ASSERT_EQ(latin.lines().size(), 1u);
  EXPECT_EQ(font_id(latin, latin.lines()[0].runs[0]), fonts::inter().id());  // sans-serif leads with Inter

  TextRequest mono = req("let x = 1;");
  mono.family = "Liberation Mono";
  const Layout m = ts.layout_inner(mono);
  EXPECT_EQ(font_id(m, m.lines()[0].runs[0]), fonts::liberation_mono().id());
  // The fixed font set adds no Nerd Font, so the list holds the embedded family alone.
  EXPECT_EQ(ts.monospace_list(), "Liberation Mono");

  // Hebrew is not in Inter: the common-script fallback, DejaVu Sans, has it.
  const Layout heb = ts.layout_inner(req("\u05E9\u05DC\u05D5\u05DD"));
  ASSERT_FALSE(heb.lines().empty());
  EXPECT_EQ(font_id(heb, heb.lines()[0].runs[0]), fonts::dejavu_sans().id());

  const Layout emo = ts.layout_inner(req("a\U0001F600"));
  // Inter supplies the letter but not the emoji, and a run has a single font, so the text splits
  // in two.
  ASSERT_EQ(emo.lines()[0].runs.size(), 2u);
  const quorbel_text::Run& face_run = emo.lines()[0].runs[1];
  EXPECT_NE(font_id(emo, face_run), fonts::inter().id());
  EXPECT_TRUE(ts.hay_fuente_de_emoji());
}

TEST(Typesetter, FontQueries) {
  Typesetter& ts = shared();
  EXPECT_TRUE(ts.hay_familia("liberation MONO"));
  EXPECT_TRUE(ts.hay_familia("Noto Color Emoji"));
  EXPECT_FALSE(ts.hay_familia("Comic Sans"));
  const auto all = ts.familias_disponibles();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Equal names are neighbours in a sorted list, so this finds any duplicate.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (const char* f : {"DejaVu Sans", "Inter", "Liberation Mono", "Noto Color Emoji"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), f), all.end()) << f;
  }
  // Without system fonts only the embedded ones remain, and none of those counts as an emoji font.
  Typesetter bare(SystemFonts::none());
  EXPECT_FALSE(bare.hay_fuente_de_emoji());
  EXPECT_FALSE(bare.hay_familia("Noto Color Emoji"));
}

TEST(Typesetter, MonospaceListNamesTheFirstNerdFont) {
  struct Case {
    std::vector<std::string> names;
    std::string list;
  };
  // In the second case "Zed Nerd Font" stands first in the input but is not the one named, so the
  // choice does not simply follow input order.
  const Case cases[] = {
      {{"DejaVu Sans", "Inter"}, "Liberation Mono"},
      {{"Zed Nerd Font", "Inter", "Aur Nerd Font Mono"}, "Liberation Mono, Aur Nerd Font Mono"},
      {{"Fira nerd font"}, "Liberation Mono"},  // the substring is case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(lista_monospace(c.names), c.list);
}

TEST(Typesetter, OnlyTheExactFamilyIsSubstituted) {
  Typesetter& ts = shared();
  for (const char* family : {"liberation mono", "Liberation Mono, serif"}) {
    TextRequest r = req("abc");
    r.family = family;
    // Both still reach Liberation Mono by name; the key keeps what the caller gave.
    const Layout l = ts.layout_inner(r);
    EXPECT_EQ(font_id(l, l.lines()[0].runs[0]), fonts::liberation_mono().id()) << family;
  }
  // A request without a family leaves the name empty in the style.
  EXPECT_EQ(ts.plain_builder(req("x")).default_style().family, "");
  TextRequest r = req("x");
  r.family = "Liberation Mono";
  // The exact spelling is replaced by the whole monospace list, which may also name a Nerd Font;
  // the lower-case spelling below passes through unchanged.
  EXPECT_EQ(ts.plain_builder(r).default_style().family, ts.monospace_list());
  r.family = "liberation mono";
  EXPECT_EQ(ts.plain_builder(r).default_style().family, "liberation mono");
}

TEST(Typesetter, StretchSetsAWidthOnlyBeyondAHundredthOfAPercent) {
  Typesetter& ts = shared();
  // Stretch is a percentage and width a ratio. 100.005 is within 0.01 of 100 and leaves the width
  // at exactly 1, while 100.02 becomes 1.0002.
  TextRequest r = req("x");
  r.stretch = 100.005f;
  EXPECT_EQ(ts.plain_builder(r).default_style().width, 1.0f);
  r.stretch = 100.02f;
  EXPECT_FLOAT_EQ(ts.plain_builder(r).default_style().width, 1.0002f);
}

TEST(ShapeCache, SignedZeroSizesAreDistinctKeys) {
  Typesetter ts;
  (void)ts.layout_inner(req("a", 0.0f));
  (void)ts.layout_inner(req("a", -0.0f));
  (void)ts.layout_inner(req("a", 0.0f));
  // 0.0f == -0.0f holds, so a key comparing floats by value would give one entry. The third
  // request repeats the first and adds none.
  EXPECT_EQ(ts.shape_cache().current_size(), 2u);
}

TEST(ShapeCache, TwoGenerationsRotateAtThe513thRequest) {
  Typesetter ts;
  auto text = [](int i) { return fmt::format("línea {}", i); };
  // Fills the current generation to its limit of 512 without rotating it.
  for (int i = 0; i < 512; ++i) (void)ts.layout_inner(req(text(i)));
  EXPECT_EQ(ts.shape_cache().current_size(), 512u);
  EXPECT_EQ(ts.shape_cache().rotations(), 0u);
  (void)ts.layout_inner(req(text(512)));
  // The 513th distinct text finds the generation full: the 512 entries become the previous
  // generation and the new one starts with this text.
  EXPECT_EQ(ts.shape_cache().rotations(), 1u);
  EXPECT_EQ(ts.shape_cache().current_size(), 1u);
  EXPECT_EQ(ts.shape_cache().previous_size(), 512u);

  // The first 512 are still found, and move back into the current generation.
  (void)ts.layout_inner(req(text(7)));
  // A hit in the previous generation moves the entry instead of copying it: previous goes from 512
  // to 511, current from 1 to 2.
  EXPECT_EQ(ts.shape_cache().current_size(), 2u);
  EXPECT_EQ(ts.shape_cache().previous_size(), 511u);
  EXPECT_EQ(ts.shape_cache().rotations(), 1u);

  // Fill the current generation and rotate again: what was not requested meanwhile is gone.
  for (int i = 1000; ts.shape_cache().current_size() < 512; ++i) (void)ts.layout_inner(req(text(i)));
  (void)ts.layout_inner(req("otra"));
  // The full current generation, with text 7 in it, has become the previous one, and the 511
  // entries not asked for since the first rotation are dropped.
  EXPECT_EQ(ts.shape_cache().rotations(), 2u);
  // Just one entry, the "otra" that caused the rotation.
  const std::size_t before = ts.shape_cache().current_size();
  (void)ts.layout_inner(req(text(7)));  // was promoted: still there
  EXPECT_EQ(ts.shape_cache().current_size(), before + 1);
  EXPECT_EQ(ts.shape_cache().previous_size(), 511u);
  (void)ts.layout_inner(req(text(8)));  // was not: shaped anew
  EXPECT_EQ(ts.shape_cache().previous_size(), 511u);
  // Text 8 was shaped again, so current grows while previous stays at 511; a hit would have taken
  // an entry from there.
  EXPECT_EQ(ts.shape_cache().current_size(), before + 2);
}

TEST(ShapeCache, FontContextAccessEmptiesIt) {
  Typesetter ts;
  (void)ts.layout_inner(req("uno"));
  (void)ts.font_context_mut();
  // Mutable access can change which fonts are found, which would make cached layouts stale, so
  // asking for it drops both generations even if nothing is changed.
  EXPECT_EQ(ts.shape_cache().current_size(), 0u);
  EXPECT_EQ(ts.shape_cache().previous_size(), 0u);
}

TEST(Clamp, KeepsTwoOfFiveLinesWithEllipsisAtAMultiByteCut) {
  Typesetter ts;
  const std::string text = "añño ññññ ñaño ñoño ñaña ñeñe ñiño ñuño ñaño ñoña";
  // Wide enough for the first two words with two pixels to spare, which breaks the ten words into
  // five lines of two.
  const float w = text_width_with(ts, "añño ññññ", 16) + 2;
  const Layout full = ts.layout_inner(req(text, 16, w));
  ASSERT_EQ(full.lines().size(), 5u);
  const Layout two = ts.layout_clamped(req(text, 16, w), 2, true);
  ASSERT_LE(two.lines().size(), 2u);
  // The result is a prefix of the text cut at a character boundary, past the first line,
  // without trailing space, followed by the three bytes of "…".
  ASSERT_GT(two.text_len(), 3u);
  // text_len counts bytes of the clamped text, its ellipsis included.
  const std::size_t prefix = two.text_len() - 3;
  EXPECT_GT(prefix, full.lines()[0].text.end);
  EXPECT_LE(prefix, full.lines()[1].text.end);
  // "ñ" takes two bytes, so a cut counted in bytes could fall between them; a continuation byte
  // has 10 as its top two bits.
  EXPECT_NE(static_cast<unsigned char>(text[prefix]) & 0xC0, 0x80u);  // not inside a character
  EXPECT_NE(text[prefix - 1], ' ');
  // Laying that text out again gives the same lines.
  const std::string again = text.substr(0, prefix) + "\u2026";
  EXPECT_EQ(ts.layout_inner(req(again, 16, w)).lines().size(), two.lines().size());
}

TEST(Clamp, EdgeCases) {
  Typesetter ts;
  const std::string text = "uno dos tres cuatro cinco seis siete ocho nueve diez";
  const float w = text_width_with(ts, "uno dos", 16) + 1;
  const Layout full = ts.layout_inner(req(text, 16, w));
  ASSERT_GT(full.lines().size(), 3u);
  // A limit of zero means no limit, just like an absent one.
  EXPECT_EQ(ts.layout_clamped(req(text, 16, w), 0, true).lines().size(), full.lines().size());
  EXPECT_EQ(ts.layout_clamped(req(text, 16, w), std::nullopt, true).lines().size(), full.lines().size());

  const Layout cut = ts.layout_clamped(req(text, 16, w), 1, false);
  EXPECT_EQ(cut.lines().size(), 1u);
  // The first line covers the eight bytes of "uno dos "; dropping the space leaves seven.
  EXPECT_EQ(cut.text_len(), std::string_view("uno dos").size());  // the line's trailing space is removed

  // So narrow that every character breaks apart: only "…" alone fits in one line.
  TextRequest tiny_req = req("abc def ghi", 16, 0.5f);
  tiny_req.break_anywhere = true;
  const Layout tiny = ts.layout_clamped(tiny_req, 1, true);
  EXPECT_EQ(tiny.lines().size(), 1u);
  // No text fits beside the ellipsis, so the prefix shrinks to nothing and three bytes remain. The
  // single line is kept although it is wider than 0.5.
  EXPECT_EQ(tiny.text_len(), std::string_view("\u2026").size());
}

// A cut right after the text's own "…" (a shortened title inside a longer line)
// keeps that one and adds no second.
TEST(Clamp, ACutAfterTheTextsOwnEllipsisAddsNoSecond) {
  Typesetter ts;
  const std::string own = "vecinos: una nota larga\u2026";
  // Leaves room for a second ellipsis, so its absence below cannot be put down to lack of space.
  const float w = text_width_with(ts, own + "\u2026", 16) + 1;
  const Layout l = ts.layout_clamped(req(own + " (0.85), otra nota (0.80)", 16, w), 1, true);
  EXPECT_EQ(l.lines().size(), 1u);
  EXPECT_EQ(l.text_len(), own.size());
}

TEST(Clamp, SearchesTheCutInsteadOfDroppingOneCharacterPerLayout) {
  Typesetter ts;
  std::string text;
  for (int i = 0; i < 400; ++i) text += "palabra ";
  // One line holds many words; clamping to one line with "…" must cut the word that no
  // longer fits without laying the paragraph out once per removed character.
  const float w = 600;
  const std::size_t before = ts.shape_cache().current_size();
  const Layout l = ts.layout_clamped(req(text, 16, w), 1, true);
  EXPECT_EQ(l.lines().size(), 1u);
  // Each distinct text laid out adds a cache entry, so the growth counts the layouts tried. The
  // count stays far below 512, so no rotation disturbs it.
  EXPECT_LT(ts.shape_cache().current_size() - before, 16u);
}

TEST(Spans, RangesOutsideTheTextChangeNothing) {
  Typesetter& ts = shared();
  SpanRequest base;
  base.text = "hola mundo";
  base.colour = {0, 0, 0, 1};
  const Layout plain = ts.layout_spans(base);
  TextSpan beyond;
  beyond.start = 5;
  // The text has ten bytes. A span reaching past them is dropped whole, not shortened to 5..10,
  // which would have split the line into two runs.
  beyond.end = 50;
  beyond.colour = RunBrush{1, 0, 0, 1};
  TextSpan empty;
  empty.start = 3;
  empty.end = 3;
  // If this empty span were applied, its larger size would show in the height compared below.
  empty.size = 40;
  const TextSpan spans[] = {beyond, empty};
  SpanRequest with = base;
  with.spans = spans;
  const Layout l = ts.layout_spans(with);
  ASSERT_EQ(l.lines()[0].runs.size(), plain.lines()[0].runs.size());
  EXPECT_EQ(l.lines()[0].runs[0].style.brush, (RunBrush{0, 0, 0, 1}));
  EXPECT_EQ(l.height(), plain.height());
}

TEST(Spans, StyleRangesOverrideTheDefaults) {
  Typesetter& ts = shared();
  TextSpan red;
  red.start = 5;
  red.end = 10;
  red.colour = RunBrush{1, 0, 0, 1};
  // An explicit false differs from leaving the field unset: it overrides the italic default for
  // these bytes.
  red.italic = false;
  SpanRequest r;
  r.text = "hola mundo";
  r.italic = true;
  const TextSpan spans[] = {red};
  r.spans = spans;
  const Layout l = ts.layout_spans(r);
  const auto& runs = l.lines()[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].style.brush, (RunBrush{0, 0, 0, 1}));
  // The slant is synthesised for the face, so it shows up as a skew angle on the run.
  EXPECT_GT(runs[0].synthesis.skew_degrees, 0.0f);  // italic asked of an upright face
  EXPECT_EQ(runs[1].style.brush, (RunBrush{1, 0, 0, 1}));
  EXPECT_EQ(runs[1].synthesis.skew_degrees, 0.0f);  // upright inside the italic text

  // The second range overlaps the first but ends past the ten bytes, so bytes 2 to 4 stay blue and
  // the line keeps two runs: 0 to 4 and the rest.
  const ColourRun colours[] = {{0, 4, {0, 0, 1, 1}}, {2, 99, {1, 1, 1, 1}}};
  RunsRequest rr;
  rr.text = "hola mundo";
  rr.runs = colours;
  const Layout rl = ts.layout_runs(rr);
  EXPECT_EQ(rl.lines()[0].runs[0].style.brush, (RunBrush{0, 0, 1, 1}));
  EXPECT_EQ(rl.lines()[0].runs.size(), 2u);  // the run past the end is skipped
}

TEST(Measure, BlockAndFreeFunctionsAgree) {
  Typesetter& ts = shared();
  TextBlock b;
  b.text = "dos\nlíneas";
  b.size = 20;
  const auto [w, h] = measure(ts, b);
  const Layout l = layout_block(ts, b);
  EXPECT_EQ(l.lines().size(), 2u);
  // Exact equality holds because measuring and laying out the same block must give the very same
  // floats.
  EXPECT_EQ(w, l.width());
  EXPECT_EQ(h, l.height());
  EXPECT_FLOAT_EQ(text_width_with(ts, "líneas", 20), ts.layout_inner(req("líneas", 20)).width());
}

}  // namespace
