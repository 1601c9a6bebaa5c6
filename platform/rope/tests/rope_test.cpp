/*
 * Checks the rope against a plain UTF-32 string that gets the same edits, where every answer comes
 * from a simple linear scan. expect_same is the shared full comparison: it runs the rope's
 * self-check, then compares text, lengths, line starts and iteration in both directions. Small
 * tests pin down break kinds, multi-byte offsets, ill-formed input, chunk seams, copying and range
 * errors. A long random run with a fixed seed then mixes insertions, removals and point queries.
 */
#include "rope/rope.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "unicode/unicode.hpp"

namespace {

using rope::Rope;

// ---- a plain model of the same text ----------------------------------------

bool ends_break(const std::u32string& t, std::size_t i) {
  switch (t[i]) {
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
      return true;
    case U'\r':
      // A CR at the end of the text is a break of its own, as it is in the rope.
      return i + 1 == t.size() || t[i + 1] != U'\n';
    default:
      return false;
  }
}

// Reference text held one character per element, so an index here is the same number as a char
// offset in the rope.
struct Model {
  std::u32string text;

  std::vector<std::size_t> line_starts() const {
    // Starting with 0 gives the empty text its one line, and a break at the very end adds an empty
    // last line.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (ends_break(text, i)) starts.push_back(i + 1);
    }
    return starts;
  }
  std::size_t char_to_line(std::size_t c) const {
    std::size_t n = 0;
    // The test of a CR looks at the character after it even when that lies past c, so an offset
    // between CR and LF counts no break yet.
    for (std::size_t i = 0; i < c; ++i) n += ends_break(text, i) ? 1 : 0;
    return n;
  }
  std::size_t char_to_byte(std::size_t c) const {
    return unicode::encode_utf8(std::u32string_view(text).substr(0, c)).size();
  }
};

// A failed ASSERT leaves only this function, so a caller that loops must look for the failure
// itself.
void expect_same(const Rope& r, const Model& m) {
  ASSERT_EQ(r.check(), "");
  const std::string utf8 = unicode::encode_utf8(m.text);
  ASSERT_EQ(r.to_string(), utf8);
  ASSERT_EQ(r.len_chars(), m.text.size());
  ASSERT_EQ(r.len_bytes(), utf8.size());
  const auto starts = m.line_starts();
  ASSERT_EQ(r.len_lines(), starts.size());
  for (std::size_t l = 0; l < starts.size(); ++l) {
    ASSERT_EQ(r.line_to_char(l), starts[l]) << "line " << l;
    // Every eighth line and the last one get the costlier checks below; line starts are compared
    // for all lines.
    if (l % 8 != 0 && l + 1 != starts.size()) continue;  // the rest on a sample of lines
    ASSERT_EQ(r.char_to_line(starts[l]), l);
    const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : m.text.size();
    ASSERT_EQ(r.line(l), unicode::encode_utf8(std::u32string_view(m.text).substr(starts[l], end - starts[l])));
  }
  // One past the last line is a legal argument and gives the end of the text.
  ASSERT_EQ(r.line_to_char(starts.size()), m.text.size());
  ASSERT_EQ(r.line_to_byte(starts.size()), utf8.size());
  // Walk the whole text both ways.
  auto it = r.chars_at(0);
  for (char32_t c : m.text) ASSERT_EQ(it.next(), c);
  ASSERT_EQ(it.next(), std::nullopt);
  // The same iterator turns round here: the failed next() left it at the end, so prev() must give
  // the last character first.
  for (std::size_t i = m.text.size(); i-- > 0;) ASSERT_EQ(it.prev(), m.text[i]);
  ASSERT_EQ(it.prev(), std::nullopt);
}

// ---- line breaks ---------------------------------------------------------

TEST(RopeLines, EveryBreakKind) {
  struct Case {
    std::u32string text;
    std::vector<std::size_t> starts;  // char offset of every line start
  };
  // In the mixed CR and LF case, the first CR stands alone (line at 1), CR LF is one break (3),
  // then come LF (4) and the final CR (5).
  const std::vector<Case> cases = {
      {U"", {0}},
      {U"abc", {0}},
      {U"a\nb", {0, 2}},
      {U"a\vb", {0, 2}},
      {U"a\fb", {0, 2}},
      {U"a\rb", {0, 2}},
      {U"a\r\nb", {0, 3}},
      {U"a\u0085b", {0, 2}},
      {U"a\u2028b", {0, 2}},
      {U"a\u2029b", {0, 2}},
      {U"\n", {0, 1}},
      {U"\r\r\n\n\r", {0, 1, 3, 4, 5}},
      {U"\n\r", {0, 1, 2}},
      {U"é\u0085€\u2028𝄞", {0, 2, 4}},
      {U"\u0084\u00C2", {0}},  // neighbours of NEL are not breaks
  };
  for (const auto& c : cases) {
    Model m{c.text};
    // Other tests trust the model, so it is held against hand-written offsets before the rope is
    // held against it.
    ASSERT_EQ(m.line_starts(), c.starts);  // the model agrees with the table
    Rope r(unicode::encode_utf8(c.text));
    expect_same(r, m);
  }
}

TEST(RopeLines, OffsetBetweenCrAndLfStaysOnTheCrLine) {
  Rope r("a\r\nb");
  EXPECT_EQ(r.char_to_line(1), 0u);
  // Offset 2 has the CR before it, but the break ends with the LF, so the line changes only at
  // offset 3.
  EXPECT_EQ(r.char_to_line(2), 0u);
  EXPECT_EQ(r.char_to_line(3), 1u);
  EXPECT_EQ(r.char_to_line(4), 1u);
}

TEST(RopeConversions, BytesAndCharsOfMultiByteText) {
  Rope r("aé€𝄞b");
  // The characters take 1, 2, 3, 4 and 1 bytes, so these are the running sums, with the total
  // length last.
  const std::vector<std::size_t> bytes = {0, 1, 3, 6, 10, 11};
  for (std::size_t c = 0; c < bytes.size(); ++c) {
    EXPECT_EQ(r.char_to_byte(c), bytes[c]);
    EXPECT_EQ(r.byte_to_char(bytes[c]), c);
  }
  EXPECT_EQ(r.byte_to_char(2), 1u);  // inside é
  EXPECT_EQ(r.byte_to_char(8), 3u);  // inside 𝄞
  EXPECT_EQ(r.char_at(3), U'𝄞');
  EXPECT_EQ(r.slice(1, 4), "é€𝄞");
  EXPECT_EQ(r.slice(2, 2), "");
}

TEST(RopeEdits, IllFormedInputIsStoredAsReplacement) {
  Rope r("a\xFF");
  EXPECT_EQ(r.to_string(), "a\uFFFD");
  // The inserted bytes are made valid on their own before they join the text, so a lone lead byte
  // becomes U+FFFD whatever follows it.
  r.insert(1, "\xC3");
  EXPECT_EQ(r.to_string(), "a\uFFFD\uFFFD");
  EXPECT_EQ(r.len_chars(), 3u);
}

// ---- CR LF at chunk seams --------------------------------------------------

std::vector<std::size_t> seams(const Rope& r) {
  std::vector<std::size_t> out;
  std::size_t at = 0;
  r.for_each_chunk([&](std::string_view chunk) {
    at += unicode::count_chars(chunk);
    out.push_back(at);
  });
  out.pop_back();
  return out;
}

TEST(RopeSeams, CrLfNeverStraddlesAChunkSeam) {
  // Texts long enough for several chunks, with the break right at a cut.
  for (std::size_t pad : {1022u, 1023u, 1024u, 1025u, 2047u}) {
    std::string text(pad, 'a');
    text += "\r\n";
    text += std::string(3000, 'b');
    Rope r(text);
    ASSERT_EQ(r.check(), "") << pad;
    EXPECT_EQ(r.len_lines(), 2u);
  }

  // Edits that join a CR and an LF held by different chunks.
  std::string base(3000, 'x');
  Rope r(base);
  auto cuts = seams(r);
  ASSERT_FALSE(cuts.empty());
  // 3000 bytes are cut into three chunks of 1000, so s is 1000.
  const std::size_t s = cuts.front();
  Model m{unicode::decode_utf8(base)};

  r.insert(s, "\r");  // CR at the end of the left chunk, or the start of the right
  m.text.insert(s, U"\r");
  r.insert(s + 1, "\n");  // the LF joins it from the other side
  m.text.insert(s + 1, U"\n");
  expect_same(r, m);

  // The y turns one break into two, as CR and LF now each end a line; the count must change for
  // the CR, which lies just before the edit.
  r.insert(s + 1, "y");  // split the pair again
  m.text.insert(s + 1, U"y");
  expect_same(r, m);
  r.remove(s + 1, s + 2);  // and join it by a removal
  m.text.erase(s + 1, 1);
  expect_same(r, m);
  EXPECT_EQ(r.len_lines(), 2u);
}

TEST(RopeSeams, ChunksStayLargeUnderManySmallEdits) {
  std::mt19937 rng(7);
  // This makes 196 chunks of about 1020 bytes, close to the limit of 1024, so a few insertions
  // into one chunk force it to be cut again.
  Rope r(std::string(200000, 'q'));
  for (int i = 0; i < 20000; ++i) {
    const std::size_t at = rng() % (r.len_chars() + 1);
    // Short texts only grow, so the run cannot shrink the rope to nothing.
    if (rng() % 2 == 0 || r.len_chars() < 1000) {
      r.insert(at, rng() % 3 == 0 ? "\r\n" : "z");
    } else {
      const std::size_t end = std::min(r.len_chars(), at + rng() % 3);
      r.remove(std::min(at, end), end);
    }
  }
  ASSERT_EQ(r.check(), "");
  // If chunks average at least 250 bytes, just under the minimum of 256 that edits aim for, their
  // number stays within this bound.
  EXPECT_LE(r.chunk_count(), r.len_bytes() / 250 + 1);
}

TEST(RopeEdits, RemovingEverythingAndStartingAgain) {
  Rope r(std::string(5000, 'a'));
  // Nothing is left to build a leaf from, so the root becomes null, and the insertion below must
  // build a new tree.
  r.remove(0, r.len_chars());
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(r.len_lines(), 1u);
  EXPECT_EQ(r.chars_at(0).next(), std::nullopt);
  r.insert(0, "x\ny");
  EXPECT_EQ(r.to_string(), "x\ny");
  EXPECT_EQ(r.line(1), "y");
}

TEST(RopeEdits, CopiesAreIndependent) {
  Rope a("uno\ndos");
  Rope b = a;
  // This edit changes a leaf in place, so it would show in a if the copy shared nodes.
  b.insert(0, "cero\n");
  EXPECT_EQ(a.to_string(), "uno\ndos");
  EXPECT_EQ(b.len_lines(), 3u);
  a = b;
  EXPECT_EQ(a.to_string(), b.to_string());
}

TEST(RopeDeathTest, OutOfRangeStopsWithAMessage) {
  Rope r("abc");
  EXPECT_DEATH(r.char_at(3), "rope: char 3 out of range");
  EXPECT_DEATH(r.insert(4, "x"), "out of range");
  EXPECT_DEATH(r.line_to_char(2), "rope: line 2 out of range");
}

// ---- randomised differential test ----------------------------------------

TEST(RopeDifferential, MatchesAPlainStringModel) {
  std::mt19937_64 rng(20240611);
  // Plain pieces are listed twice to weight the draw: 18 of 26 are plain and 8 are breaks.
  const std::vector<std::u32string> pieces = {
      U"a", U"b", U" ", U"é", U"€", U"𝄞", U"hola", U"ñandú", U"x\u0301",  // plain text
      U"a", U"b", U" ", U"é", U"€", U"𝄞", U"hola", U"ñandú", U"x\u0301",
      U"\r", U"\n", U"\r\n", U"\v", U"\f", U"\u0085", U"\u2028", U"\u2029",  // every break kind
  };
  auto random_text = [&](std::size_t n) {
    std::u32string t;
    for (std::size_t i = 0; i < n; ++i) t += pieces[rng() % pieces.size()];
    return t;
  };
  auto pick_position = [&](const Rope& r) -> std::size_t {
    const std::size_t len = r.len_chars();
    if (rng() % 3 == 0) {  // at or beside a chunk seam
      const auto cuts = seams(r);
      if (!cuts.empty()) {
        const std::size_t s = cuts[rng() % cuts.size()];
        // Gives the seam or the offset on either side; s is at least 1 because chunks are not
        // empty, so taking 1 off cannot wrap.
        const std::size_t at = s + (rng() % 3) - 1;
        return std::min(at, len);
      }
    }
    return rng() % (len + 1);
  };

  Model m;
  Rope r;
  constexpr int OPS = 100000;
  for (int op = 0; op < OPS; ++op) {
    const std::size_t len = m.text.size();
    const unsigned kind = rng() % 10;
    // From 3000 characters on, kinds 0 to 3 fall through to the removal branch, so seven
    // operations in ten remove text and the length stays bounded.
    if (kind < 4 && len < 3000) {
      const std::size_t at = pick_position(r);
      // Most insertions have 1 to 4 pieces and tend to fit in a leaf; about one in 50 has 300 to
      // 1799 and makes the rope cut new chunks.
      const std::size_t n = rng() % 50 == 0 ? 300 + rng() % 1500 : 1 + rng() % 4;
      const std::u32string t = random_text(n);
      r.insert(at, unicode::encode_utf8(t));
      m.text.insert(at, t);
    } else if (kind < 7 && len > 0) {
      const std::size_t at = pick_position(r);
      const std::size_t span = rng() % 40 == 0 ? rng() % 2000 : rng() % 4;
      const std::size_t end = std::min(len, at + span);
      r.remove(at, end);
      m.text.erase(at, end - at);
    } else {
      // Point queries.
      const std::size_t c = rng() % (len + 1);
      ASSERT_EQ(r.char_to_line(c), m.char_to_line(c)) << "op " << op;
      ASSERT_EQ(r.char_to_byte(c), m.char_to_byte(c)) << "op " << op;
      ASSERT_EQ(r.byte_to_char(r.char_to_byte(c)), c);
      if (c < len) {
        ASSERT_EQ(r.char_at(c), m.text[c]);
      }
      // The range may be empty or reach the end of the text; the + 1 also keeps the divisor above
      // zero when c is len.
      const std::size_t e = c + rng() % (len - c + 1);
      ASSERT_EQ(r.slice(c, e), unicode::encode_utf8(std::u32string_view(m.text).substr(c, e - c)));
      const std::size_t l = rng() % r.len_lines();
      const auto starts = m.line_starts();
      ASSERT_EQ(r.line_to_char(l), starts[l]);
      auto it = r.chars_at(c);
      if (c < len) {
        ASSERT_EQ(it.next(), m.text[c]);
      }
      if (c > 0) {
        // next() may have moved the iterator, so a new one is needed to read the character before
        // c.
        it = r.chars_at(c);
        ASSERT_EQ(it.prev(), m.text[c - 1]);
      }
    }
    // The full comparison walks the whole text several times, so it runs once in 100 operations.
    if (op % 100 == 99) {
      expect_same(r, m);
      if (HasFatalFailure()) FAIL() << "after op " << op;
    }
  }
}

}  // namespace
