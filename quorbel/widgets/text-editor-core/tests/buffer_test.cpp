/*
 * Checks the text buffer's line counts, conversions between offsets and positions, clamping and
 * edits, and the two small clipboards. Fixed examples come first; a long random run then applies
 * the same edits to the buffer and to a plain UTF-32 string and compares the answers. Offsets and
 * columns count characters, and a line's length includes its break unless that is an LF.
 */
#include "text-editor-core/buffer.hpp"

#include <gtest/gtest.h>

#include <random>

#include "printers.hpp"
#include "text-editor-core/clipboard.hpp"
#include "unicode/unicode.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;

TEST(Buffer, EmptyBuffer) {
  const Buffer b;
  EXPECT_EQ(b.len_chars(), 0u);
  EXPECT_EQ(b.len_lines(), 1u);
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.line(0), "");
  EXPECT_EQ(b.line_len_chars(0), 0u);
  // Even without text there is one empty line, so an offset or position past the end has somewhere
  // to clamp to.
  EXPECT_EQ(b.offset_to_pos(5), (Pos{0, 0}));
  EXPECT_EQ(b.pos_to_offset(3, 7), 0u);
  EXPECT_EQ(b.line_lens(), std::vector<std::size_t>{0});
}

TEST(Buffer, LinesOfEachBreakKind) {
  struct Case {
    const char* text;
    std::size_t lines;
    std::vector<std::size_t> lens;
  };
  const std::vector<Case> cases = {
      {"ab\n", 2, {2, 0}},
      {"a\r\nb", 2, {2, 1}},  // the CR counts, the LF does not
      {"a\rb", 2, {2, 1}},
      {"a\u2028b", 2, {2, 1}},
      {"a\u2029\u0085\v\f", 5, {2, 1, 1, 1, 0}},
      {"a\r\nbb\rccc\u2028\n", 5, {2, 3, 4, 0, 0}},
      {"\r", 2, {1, 0}},
      {"\r\n", 2, {1, 0}},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    EXPECT_EQ(b.len_lines(), c.lines) << c.text;
    EXPECT_EQ(b.line_lens(), c.lens) << c.text;
    for (std::size_t l = 0; l < c.lines; ++l) EXPECT_EQ(b.line_len_chars(l), c.lens[l]) << c.text;
  }
}

TEST(Buffer, PositionsAroundCrLf) {
  const Buffer b = Buffer::from_str("ab\n");
  EXPECT_EQ(b.line(0), "ab\n");
  EXPECT_EQ(b.line(1), "");
  EXPECT_EQ(b.offset_to_pos(3), (Pos{1, 0}));

  const Buffer crlf = Buffer::from_str("a\r\nb");
  EXPECT_EQ(crlf.pos_to_offset(0, 9), 2u);  // between CR and LF
  EXPECT_EQ(crlf.offset_to_pos(2), (Pos{0, 2}));
  EXPECT_EQ(crlf.pos_to_offset(7, 7), 4u);
}

TEST(Buffer, ClampedReadsAndWrites) {
  Buffer b = Buffer::from_str("héllo");
  EXPECT_EQ(b.slice(5, 2), "");
  EXPECT_EQ(b.slice(1, 999), "éllo");
  EXPECT_EQ(b.slice(99, 100), "");
  EXPECT_EQ(b.char_at(5), std::nullopt);
  EXPECT_EQ(b.char_at(1), U'é');
  EXPECT_EQ(b.line(3), "");
  EXPECT_EQ(b.line_len_chars(3), 0u);

  // An empty range, one past the end and a reversed one must all leave the text alone.
  b.delete_range(2, 2);
  b.delete_range(9, 12);
  b.delete_range(4, 2);
  EXPECT_EQ(b.text(), "héllo");
  b.insert(99, "!");
  EXPECT_EQ(b.text(), "héllo!");
  b.delete_range(4, 99);
  EXPECT_EQ(b.text(), "héll");
}

TEST(Buffer, ByteConversions) {
  const Buffer b = Buffer::from_str("é\nab");
  EXPECT_EQ(b.char_to_byte(1), 2u);  // é is 2 bytes, 1 character
  EXPECT_EQ(b.char_to_byte(99), 5u);
  EXPECT_EQ(b.line_to_byte(1), 3u);
  // The line count itself is accepted as an index and gives the end of the text, so the byte range
  // of the last line can be taken like the others.
  EXPECT_EQ(b.line_to_byte(b.len_lines()), b.text().size());
  EXPECT_EQ(b.line_to_byte(99), b.text().size());
  EXPECT_EQ(b.char_to_line(99), 1u);
}

TEST(Buffer, CurrentWordPrefix) {
  const Buffer b = Buffer::from_str("let foo_1\nñandú2 x");
  struct Case {
    std::size_t line, col, start;
    const char* prefix;
  };
  // A line past the end gives start 0 and no prefix, while a column past the end clamps to 10, the
  // length of "let foo_1" with its break.
  const std::vector<Case> cases = {
      {0, 9, 4, "foo_1"}, {0, 3, 0, "let"}, {0, 4, 4, ""}, {1, 6, 0, "ñandú2"},
      {5, 3, 0, ""},      {0, 99, 10, ""},  // past the line's end: the break is no word character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.current_word_prefix(c.line, c.col), (std::pair<std::size_t, std::string>{c.start, c.prefix}))
        << c.line << ":" << c.col;
  }
}

TEST(Buffer, SetTextAndReplaceAll) {
  Buffer b = Buffer::from_str("uno");
  b.set_text("dos\ntres");
  EXPECT_EQ(b.len_lines(), 2u);
  b.replace_all("");
  EXPECT_TRUE(b.is_empty());
  // The byte 0xFF is not valid UTF-8, so it comes back as the replacement character.
  b.replace_all("a\xFF");
  EXPECT_EQ(b.text(), "a\uFFFD");
}

TEST(Clipboard, NullAndMemory) {
  using namespace quorbel_widget_text_editor_core::clipboard;
  NullClipboard null;
  EXPECT_FALSE(null.set("x"));
  EXPECT_EQ(null.get(), std::nullopt);

  MemClipboard mem;
  Clipboard& c = mem;
  EXPECT_EQ(c.get(), std::nullopt);
  EXPECT_TRUE(c.set("uno"));
  c.set("dos");
  EXPECT_EQ(c.get(), "dos");
}

// The clamping layer against a plain model with the same rules.
TEST(BufferDifferential, ClampingMatchesAModel) {
  // The fixed seed repeats the same edits in every run, so a failure can be reproduced.
  std::mt19937 rng(99);
  // CR and LF also come as separate pieces, so that inserts can join them into one break or split
  // a pair.
  const std::vector<std::u32string> pieces = {U"a",    U"é",      U" ", U"\n", U"\r",
                                              U"\r\n", U"\u2028", U"𝄞", U"xyz"};
  std::u32string model;
  Buffer b;
  auto breaks_before = [&](std::size_t c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c; ++i) {
      const char32_t ch = model[i];
      // A CR before an LF does not end the line; the LF does. In "a\r\nb" the count is 0 before
      // offset 2 and 1 before offset 3.
      const bool ends =
          ch == U'\n' || ch == U'\u2028' || (ch == U'\r' && (i + 1 == model.size() || model[i + 1] != U'\n'));
      n += ends;
    }
    return n;
  };
  for (int op = 0; op < 20000; ++op) {
    const std::size_t len = model.size();
    // Both values reach up to 7 past the end and are drawn independently, so reversed ranges occur
    // too.
    const std::size_t x = rng() % (len + 8), y = rng() % (len + 8);  // often out of range
    switch (rng() % 4) {
      case 0: {
        // This leaves the switch, not the loop, so the periodic full check still runs. An insert
        // adds at most 9 characters, which keeps the model at 609 or fewer.
        if (len > 600) break;
        std::u32string t;
        for (unsigned k = rng() % 4; k > 0; --k) t += pieces[rng() % pieces.size()];
        b.insert(x, unicode::encode_utf8(t));
        model.insert(std::min(x, len), t);
        break;
      }
      case 1: {
        b.delete_range(x, y);
        const std::size_t e = std::min(y, len);
        // The test also covers reversed and out-of-range starts, for which erase could throw.
        if (x < e) model.erase(x, e - x);
        break;
      }
      case 2: {
        const std::size_t s = std::min(x, len), e = std::min(y, len);
        ASSERT_EQ(b.slice(x, y), unicode::encode_utf8(model.substr(s, e > s ? e - s : 0)));
        break;
      }
      default: {
        const Pos p = b.offset_to_pos(x);
        const std::size_t o = std::min(x, len);
        ASSERT_EQ(p.line, breaks_before(o));
        // Converting back must give the same offset even between a CR and its LF.
        ASSERT_EQ(b.pos_to_offset(p), o);
        // Reaches two lines past the last one to exercise the clamping of lines.
        const std::size_t line = rng() % (b.len_lines() + 2);
        const std::size_t lc = std::min(line, b.len_lines() - 1);
        ASSERT_EQ(b.pos_to_offset(line, y), b.line_to_char(lc) + std::min(y, b.line_len_chars(lc)));
      }
    }
    if (op % 100 == 0) {
      ASSERT_EQ(b.text(), unicode::encode_utf8(model));
      const auto lens = b.line_lens();
      ASSERT_EQ(lens.size(), b.len_lines());
      for (std::size_t l = 0; l < lens.size(); ++l) ASSERT_EQ(lens[l], b.line_len_chars(l));
    }
  }
}

}  // namespace
