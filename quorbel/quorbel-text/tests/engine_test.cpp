/*
 * Checks the layout engine from family-list parsing through line breaking, alignment, spacing,
 * bidirectional order and selection to the glyphs themselves. Most tests go through one typesetter
 * and read the resulting tree of lines, runs, clusters and glyphs. Expected widths are mostly
 * measured with the same engine instead of written down, while the shaping test takes its expected
 * glyphs from the external hb-shape tool.
 */
#include "quorbel_text/engine.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "outside_tool/outside_tool.hpp"
#include "quorbel_text/fonts.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {

using namespace quorbel_text;

// A function-local static, so that construction waits for the first test that needs it; a
// namespace-scope object would be built before the test environment installs its fonts.
Typesetter& shared() {
  static Typesetter ts;
  return ts;
}

// Fields not set here keep the request's defaults. With no width, lines end only at hard breaks.
Layout lay(std::string_view text, std::optional<float> width = std::nullopt, TextAlign align = TextAlign::Start,
           float size = 16.0f) {
  TextRequest r;
  r.text = text;
  r.size = size;
  r.max_width = width;
  r.align = align;
  return shared().layout_inner(r);
}

// `text` must be the string that was laid out, because the line holds byte offsets into it. The
// result is a view into the caller's buffer and includes the line's trailing space.
std::string_view line_text(const Layout& l, std::string_view text, std::size_t i) {
  const ByteRange r = l.lines()[i].text;
  return text.substr(r.start, r.end - r.start);
}

TEST(FamilyList, ParsesCssSyntax) {
  using E = FamilyEntry;
  EXPECT_EQ(parse_family_list("Liberation Mono, 'Fira Code' , monospace"),
            (std::vector<E>{{"Liberation Mono", std::nullopt},
                            {"Fira Code", std::nullopt},
                            {"monospace", GenericFamily::Monospace}}));
  // Quotes make a generic keyword an ordinary name; unquoted, it is matched in any case.
  EXPECT_EQ(parse_family_list("\"sans-serif\", Sans-Serif"),
            (std::vector<E>{{"sans-serif", std::nullopt}, {"sans-serif", GenericFamily::SansSerif}}));
  // Runs of spaces inside a name shrink to one, and empty items between commas are dropped.
  EXPECT_EQ(parse_family_list("  Inter   Display ,,"), (std::vector<E>{{"Inter Display", std::nullopt}}));
  EXPECT_TRUE(parse_family_list("").empty());
  EXPECT_EQ(parse_family_list("'a,b', c").size(), 2u);  // a comma inside quotes stays
}

TEST(Lines, BreakAtTheWidthAndAtHardBreaks) {
  const std::string text = "uno dos tres cuatro";
  // Measuring two words keeps the test independent of font metrics. The extra pixel absorbs
  // rounding but is too little for "tres" to join the first line.
  const float w = lay("uno dos").width() + 1;
  const Layout l = lay(text, w);
  ASSERT_EQ(l.lines().size(), 3u);
  EXPECT_EQ(line_text(l, text, 0), "uno dos ");
  EXPECT_EQ(line_text(l, text, 1), "tres ");
  EXPECT_EQ(line_text(l, text, 2), "cuatro");
  // `advance` leaves out the trailing space, so even a line ending in one stays within the width.
  for (const Line& line : l.lines()) EXPECT_LE(line.advance, w);
  EXPECT_GT(l.lines()[0].full_advance, l.lines()[0].advance);  // the trailing space hangs

  const Layout hard = lay("a\nb\n");
  ASSERT_EQ(hard.lines().size(), 3u);  // a trailing break ends with an empty line
  EXPECT_TRUE(hard.lines()[0].hard_break);
  // The text is four bytes long, so the line after the last break is the empty range at its end.
  EXPECT_EQ(hard.lines()[2].text, (ByteRange{4, 4}));
  EXPECT_EQ(hard.height(), hard.lines()[0].height * 3);
  EXPECT_EQ(hard.lines()[1].top, hard.lines()[0].height);
}

TEST(Lines, LongWordsOverflowUnlessBreakAnywhere) {
  TextRequest r;
  r.text = "supercalifragilístico";
  // The word has no ordinary break opportunity, so at this width it either sticks out on one line
  // or, with break_anywhere, splits between characters.
  r.max_width = 40;
  EXPECT_EQ(shared().layout_inner(r).lines().size(), 1u);
  r.break_anywhere = true;
  const Layout l = shared().layout_inner(r);
  EXPECT_GT(l.lines().size(), 2u);
  for (const Line& line : l.lines()) EXPECT_LE(line.advance, 40.0f);
}

TEST(Lines, MetricsAreWholePixels) {
  // A fractional size makes the rounding visible: 15.3 * 1.2 is 18.36, which the rounded line
  // height may miss by up to a pixel.
  const Layout l = lay("Hola", std::nullopt, TextAlign::Start, 15.3f);
  const Line& line = l.lines()[0];
  EXPECT_EQ(line.ascent, std::round(line.ascent));
  EXPECT_EQ(line.descent, std::round(line.descent));
  EXPECT_EQ(line.baseline, line.ascent);
  EXPECT_NEAR(line.height, 15.3f * 1.2f, 1.0f);
}

TEST(Align, OffsetsLinesWithinTheWidth) {
  const float natural = lay("hola").width();
  struct Case {
    TextAlign align;
    float offset;
  };
  // The free space is 200 minus the natural width. For a natural width of 30, centring would give
  // 85 and end alignment 170.
  const Case cases[] = {{TextAlign::Start, 0.0f},
                        {TextAlign::Center, (200 - natural) / 2},
                        {TextAlign::End, 200 - natural},
                        {TextAlign::Justify, 0.0f}};  // a last line is not justified
  for (const Case& c : cases) {
    const Layout l = lay("hola", 200.0f, c.align);
    EXPECT_NEAR(l.lines()[0].offset, c.offset, 0.01f) << static_cast<int>(c.align);
    // A run's offset already includes its line's offset, so code that places glyphs must not add
    // the two together.
    EXPECT_NEAR(l.lines()[0].runs[0].offset, c.offset, 0.01f);
  }
  // Without a width the layout's own width is the alignment width.
  const Layout two = lay("a\nmucho más largo", std::nullopt, TextAlign::End);
  // The longer second line sets the layout's width, and the short first line is pushed until it
  // ends there.
  EXPECT_NEAR(two.lines()[0].offset + two.lines()[0].advance, two.width(), 0.01f);
}

TEST(Align, JustifyFillsEveryLineButTheLast) {
  const std::string text = "uno dos tres cuatro cinco seis";
  // Ten pixels more than the three words need: too little for "cuatro", so the gaps between words
  // have to absorb them.
  const float w = lay("uno dos tres").width() + 10;
  const Layout l = lay(text, w, TextAlign::Justify);
  ASSERT_GE(l.lines().size(), 2u);
  const Line& first = l.lines()[0];
  EXPECT_NEAR(first.advance, w, 0.01f);
  // Glyphs move with their clusters: the last glyph of the line ends at the width.
  const quorbel_text::Run& last_run = first.runs.back();
  // The trailing space hangs past the width, so the cluster that must end at w is the last one
  // that is not whitespace.
  const Cluster* last_word = nullptr;
  for (const Cluster& c : last_run.clusters)
    if (!c.whitespace) last_word = &c;
  ASSERT_NE(last_word, nullptr);
  EXPECT_NEAR(last_run.offset + last_word->x + last_word->advance, w, 0.01f);
  ASSERT_GT(last_word->glyph_end, last_word->glyph_begin);
  // glyph_end is exclusive, and glyph positions are relative to the run. This check catches
  // stretching that moves clusters but leaves their glyphs behind.
  const PositionedGlyph& g = last_run.glyphs[last_word->glyph_end - 1];
  EXPECT_NEAR(last_run.offset + g.x + g.advance, w, 0.5f);
  EXPECT_LT(l.lines().back().advance, w - 1);
}

TEST(Spacing, LetterAndWordSpacingWiden) {
  TextRequest r;
  r.text = "ab cd";
  const float base = shared().layout_inner(r).width();
  r.letter_spacing = 2;
  // All five characters widen, the space and the last letter included: 5 * 2 = 10.
  EXPECT_NEAR(shared().layout_inner(r).width(), base + 2 * 5 - 0.0f, 0.01f);
  r.letter_spacing = 0;
  r.word_spacing = 7;
  // Only the single space gets word spacing.
  EXPECT_NEAR(shared().layout_inner(r).width(), base + 7, 0.01f);
}

TEST(Bidi, RightToLeftRunsAreReversed) {
  const std::string text = "abc \u05D0\u05D1\u05D2 def";
  const Layout l = lay(text);
  ASSERT_EQ(l.lines().size(), 1u);
  const auto& runs = l.lines()[0].runs;
  // Searched by direction, not by index, so the test does not depend on how the surrounding Latin
  // text and spaces are split into runs.
  const auto rtl = std::find_if(runs.begin(), runs.end(), [](const quorbel_text::Run& r) { return r.is_rtl(); });
  ASSERT_NE(rtl, runs.end());
  ASSERT_GE(rtl->clusters.size(), 3u);
  // Visual order: the later letters of a right-to-left run stand on the left.
  EXPECT_GT(rtl->clusters[0].text.start, rtl->clusters[1].text.start);
  // The first strongly directional letter decides the paragraph's direction: Latin here, Hebrew in
  // the next line.
  EXPECT_FALSE(l.is_rtl());
  EXPECT_TRUE(lay("\u05D0\u05D1 abc").is_rtl());
}

TEST(Selection, PointToCursorExtendAndGeometry) {
  const std::string text = "uno dos\ntres";
  const Layout l = lay(text);
  ASSERT_EQ(l.lines().size(), 2u);
  // Points outside the text go to the nearest position: left of a line to its start, below the
  // last line to the end of the text.
  EXPECT_EQ(Cursor::from_point(l, -5, 1).index, 0u);
  EXPECT_EQ(Cursor::from_point(l, 1000, 1).index, 7u);  // before the line break
  EXPECT_EQ(Cursor::from_point(l, 1000, 1000).index, text.size());
  const quorbel_text::Run& run = l.lines()[0].runs[0];
  const Cluster& d = run.clusters[4];  // 'd'
  // The middle of a cluster is the dividing line: a point 20% into "d" gives the position before
  // it, byte 4, and one at 80% gives byte 5.
  EXPECT_EQ(Cursor::from_point(l, run.offset + d.x + 0.2f * d.advance, 2).index, 4u);
  EXPECT_EQ(Cursor::from_point(l, run.offset + d.x + 0.8f * d.advance, 2).index, 5u);

  Selection s = Selection::from_point(l, run.offset + d.x, 2);
  EXPECT_TRUE(s.is_collapsed());
  EXPECT_TRUE(s.geometry(l).empty());
  // The anchor stays at byte 4 while the focus moves to 0. text_range returns the two in ascending
  // order.
  s = s.extend_to_point(l, 2, 2);
  EXPECT_EQ(s.text_range(), (ByteRange{0, 4}));  // the focus went before the anchor
  // Bytes 2 to 10 cross the break at byte 7: the first line is covered from byte 2, the second
  // from its start at 8 up to 10.
  s = Selection(Cursor{2}, Cursor{10});
  const auto rects = s.geometry(l);
  ASSERT_EQ(rects.size(), 2u);  // one per line
  EXPECT_EQ(rects[0].y0, 0.0f);
  EXPECT_EQ(rects[1].y0, l.lines()[1].top);
  EXPECT_LT(rects[0].x0, rects[0].x1);
}

// The advance of the cluster that starts at byte `at`.
std::optional<float> advance_at(const Layout& l, std::size_t at) {
  for (const Line& line : l.lines()) {
    for (const quorbel_text::Run& run : line.runs) {
      for (const Cluster& c : run.clusters) {
        // Only the start is compared, so an offset in the middle of a cluster finds nothing.
        if (c.text.start == at) return c.advance;
      }
    }
  }
  return std::nullopt;
}

// A space takes the first font of its own family that has it, whatever font the
// character before it fell back to: after an emoji or a CJK character a space is as
// wide as anywhere else in Inter, and Liberation Mono's columns stay 0.6 em wide.
TEST(Fonts, SpacesAfterAFallbackGlyphKeepTheirFamilysWidth) {
  auto lay_in = [](std::string_view text, std::optional<std::string_view> family) {
    TextRequest r;
    r.text = text;
    r.size = 40;
    r.family = family;
    return shared().layout_inner(r);
  };
  const float inter_space = *advance_at(lay_in("a b", std::nullopt), 1);
  // 1229 of 2048 units is the 0.6 em column, about 24.004 pixels at size 40.
  const float mono_space = 40.0f * 1229.0f / 2048.0f;
  struct Case {
    std::optional<std::string_view> family;
    std::string text;
    std::size_t space;  // byte offset of the space
    float width;
  };
  // The offsets count UTF-8 bytes: the emoji takes four and the CJK character three, so "x", the
  // emoji and then the space puts the space at 5.
  const Case cases[] = {
      {std::nullopt, "a\U0001F600 b", 5, inter_space},
      {std::nullopt, "\u4E16 b", 3, inter_space},
      {"Liberation Mono", "x\U0001F600 y", 5, mono_space},
      {"Liberation Mono", "x\u4E16 y", 4, mono_space},
      {"Liberation Mono", "\u4E16\t y", 4, mono_space},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto w = advance_at(lay_in(c.text, c.family), c.space);
    ASSERT_TRUE(w);
    EXPECT_NEAR(*w, c.width, 0.01f);
  }
}

// Glyph ids and advances (font units) that Debian's hb-shape gives for a text.
std::vector<std::pair<unsigned, long>> hb_shape(const char* font, const std::string& text) {
  const auto run = outside_tool::run_tool({"hb-shape", "--no-glyph-names", "--no-clusters", font, text});
  EXPECT_EQ(run.exit_code, 0) << run.error;
  std::vector<std::pair<unsigned, long>> glyphs;
  // Items look like 43+600, or 43@0,-5+600 when the glyph is displaced. The displacement is
  // matched but not captured, so both forms give id 43 and advance 600.
  const std::regex item(R"((\d+)(?:@-?\d+,-?\d+)?\+(-?\d+))");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), item); it != std::sregex_iterator(); ++it) {
    glyphs.emplace_back(std::stoul((*it)[1]), std::stol((*it)[2]));
  }
  return glyphs;
}

// The system fonts of the fixed test set (fonts.conf), with their packages.
constexpr const char* EMOJI_PATH = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* DEVANAGARI_PATH = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
constexpr const char* CJK_PATH = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Every glyph of each sequence comes from the one font of its family, spaces
// included, in the visual order hb-shape gives.
TEST(Shaping, SingleLineRunsMatchHbShape) {
  struct Case {
    const char* font_path;
    const char* package;
    std::optional<std::string_view> family;
    std::string text;
  };
  // The texts cover possible ligatures and kerning, right-to-left order, Arabic joining,
  // Devanagari conjuncts, full-width punctuation, and emoji built from modifiers, joiners and flag
  // pairs.
  const Case cases[] = {
      {QUORBEL_TEXT_INTER_PATH, "fonts-inter", std::nullopt, "Hola, vormo"},
      {QUORBEL_TEXT_INTER_PATH, "fonts-inter", std::nullopt, "office AVATAR Tj fi"},
      {QUORBEL_TEXT_LIBERATION_MONO_PATH, "fonts-liberation2", "Liberation Mono", "let x = f(1);"},
      {QUORBEL_TEXT_DEJAVU_PATH, "fonts-dejavu-core", "DejaVu Sans", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
      {QUORBEL_TEXT_DEJAVU_PATH, "fonts-dejavu-core", "DejaVu Sans",
       "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
      {DEVANAGARI_PATH, "fonts-lohit-deva", "Lohit Devanagari",
       "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u094D\u0937"},
      {CJK_PATH, "fonts-droid-fallback", "Droid Sans Fallback", "\u4F60\u597D\uFF0C\u4E16\u754C \u65E5\u672C"},
      {EMOJI_PATH, "fonts-noto-color-emoji", "Noto Color Emoji",
       "\U0001F44D\U0001F3FD\u2764\uFE0F\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EA\U0001F1F8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The package name serves only this message, which tells what to install when a font file is
    // absent.
    ASSERT_TRUE(std::filesystem::exists(c.font_path)) << c.font_path << ": install " << c.package;
    const auto expected = hb_shape(c.font_path, c.text);
    ASSERT_FALSE(expected.empty());
    TextRequest r;
    r.text = c.text;
    r.size = 32;
    r.family = c.family;
    const Layout l = shared().layout_inner(r);
    ASSERT_EQ(l.lines().size(), 1u);
    // Runs, and clusters inside them, are stored in visual order, so appending them in turn gives
    // the left-to-right sequence that hb-shape prints.
    std::vector<PositionedGlyph> glyphs;
    for (const quorbel_text::Run& run : l.lines()[0].runs) {
      for (const Cluster& cl : run.clusters) {
        // Cluster advance over its glyphs' own advances: the pen steps of hb-shape.
        for (std::uint32_t g = cl.glyph_begin; g < cl.glyph_end; ++g) glyphs.push_back(run.glyphs[g]);
      }
    }
    ASSERT_EQ(glyphs.size(), expected.size());
    hb_blob_t* blob = hb_blob_create_from_file(c.font_path);
    hb_face_t* face = hb_face_create(blob, 0);
    // Pixels per font unit. With 2048 units per em it is 32 / 2048 = 0.015625, so an advance of
    // 1229 units is about 19.2 pixels. It has to be read before the face is destroyed.
    const double scale = 32.0 / hb_face_get_upem(face);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(glyphs[i].id, expected[i].first) << i;
      // Dividing by the scale turns pixels back into font units, in which hb-shape reports.
      EXPECT_NEAR(glyphs[i].advance / scale, expected[i].second, 0.05) << i;
    }
  }
}

}  // namespace
