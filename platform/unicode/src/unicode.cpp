/*
 * Implements the text helpers on top of ICU, whose int32_t lengths shape the design: long texts
 * are cut by piece_end and the results of the pieces are joined. The public functions pass
 * ICU_PIECE to the versions in detail, which take the piece size as a parameter. UTF-8 is first
 * checked and repaired where needed, and lowercasing then tries a per-character route before it
 * turns to ICU's case mapper. UTF-32 goes through UTF-16 and back, and grapheme clusters are found
 * on UTF-8. An ICU error ends the process, because the return types have no place for one.
 */
#include "unicode/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "chunks.hpp"
#include "env/env.hpp"

namespace unicode {
namespace {

// Reports the ICU error by name and aborts; callers rely on it not returning and go on without a
// check of their own.
[[noreturn]] void fail(const char* what, UErrorCode status) {
  std::fprintf(stderr, "unicode: %s: %s\n", what, u_errorName(status));
  std::abort();
}

bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// Replaces each non-scalar by one U+FFFD, so the result has as many characters as the source and
// character indices stay the same. Lengths in units can differ: a character past U+FFFF takes two.
std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (!is_scalar(c)) c = REPLACEMENT;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::u32string from_utf16(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    // Moves `i` by one unit, or by two for a surrogate pair, so the loop has no step of its own.
    U16_NEXT_OR_FFFD(text.data(), i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

enum class Direction { Lower, Upper };

// Case maps UTF-16 text with the root locale; fills `edits` when given. The
// text is one piece (detail::ICU_PIECE), so every length fits in int32_t.
std::u16string map_utf16(std::u16string_view src, Direction dir, icu::Edits* edits) {
  auto run = [&](char16_t* dest, int32_t capacity, UErrorCode& status) {
    // Each attempt starts from empty edits, so after a retry they describe the last run alone.
    if (edits != nullptr) edits->reset();
    const auto* s = src.data();
    const auto n = static_cast<int32_t>(src.size());
    return dir == Direction::Lower ? icu::CaseMap::toLower("", 0, s, n, dest, capacity, edits, status)
                                   : icu::CaseMap::toUpper("", 0, s, n, dest, capacity, edits, status);
  };
  // Full mappings grow a UTF-16 text at most threefold.
  std::u16string out(src.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // The capacity fits in int32_t: a piece of 2^28 code points is at most 2^29 UTF-16 units, and 3
  // * 2^29 + 1 = 1,610,612,737 is below 2^31.
  int32_t len = run(out.data(), static_cast<int32_t>(out.size()), status);
  // On overflow ICU returns the length it needs, and the second run gets exactly that. A missing
  // terminator is then only a warning, which U_FAILURE does not count.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(len), u'\0');
    status = U_ZERO_ERROR;
    len = run(out.data(), len, status);
  }
  if (U_FAILURE(status)) fail("case mapping", status);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Full lowercasing in the root locale maps each code point on its own, as the simple
// mapping does, but for two: U+0130 (to two code points) and U+03A3 (final sigma, by
// its context). Valid UTF-8 without them is lowered here, a table look-up a character
// rather than a case-mapping call a text (a search lowers thousands of short texts);
// none when the text holds one.
// Appends to `out`; false, and `out` as it was, when the text holds one.
bool lower_without_context(std::string_view valid, std::string& out) {
  // Remembers where the new text begins, so that a character needing context can undo all that was
  // appended.
  const std::size_t from = out.size();
  // An estimate, not a bound: U+023A takes two bytes and its lowercase U+2C65 three.
  out.reserve(from + valid.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(valid.data());
  const auto n = static_cast<std::int64_t>(valid.size());
  for (std::int64_t i = 0; i < n;) {
    // In valid UTF-8 a byte below 0x80 is a whole character, so ASCII needs neither decoding nor a
    // table look-up.
    if (bytes[i] < 0x80) {
      const char c = static_cast<char>(bytes[i++]);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      continue;
    }
    UChar32 c;
    // Reads without checking bounds or continuation bytes, which is why `valid` must be
    // well-formed. Both callers check that, or repair the text, beforehand.
    U8_NEXT_UNSAFE(bytes, i, c);
    if (c == 0x130 || c == 0x3A3) {
      out.resize(from);
      return false;
    }
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(encoded, length, u_tolower(c));
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  }
  return true;
}

// Lowercasing first tries the route without context. Uppercasing, and lowercase text that route
// declines, go to ICU piece by piece.
std::string map_utf8(std::string_view text, Direction dir, std::size_t most) {
  std::string repaired;
  if (!env::is_valid_utf8(text)) repaired = to_valid_utf8(text);
  // An empty `repaired` means the text was valid: ill-formed text is never empty and its repair
  // holds at least one U+FFFD.
  const std::string_view valid = repaired.empty() ? text : repaired;
  std::string out;
  // When this declines, `out` is empty again, so the pieces below start from a clean buffer.
  if (dir == Direction::Lower && lower_without_context(valid, out)) return out;
  out.reserve(valid.size());
  // The sink appends, so pieces mapped in order join up in `out`.
  icu::StringByteSink<std::string> sink(&out);
  for (std::size_t start = 0; start < valid.size();) {
    // The end lies past the start for any `most` of at least 1, so the loop moves on even where a
    // character is wider than the piece.
    const std::size_t end = detail::piece_end(valid, start, most);
    const icu::StringPiece piece(valid.data() + start, static_cast<int32_t>(end - start));
    UErrorCode status = U_ZERO_ERROR;
    if (dir == Direction::Lower) {
      icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    } else {
      icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    }
    if (U_FAILURE(status)) fail("case mapping", status);
    start = end;
  }
  return out;
}

// Maps each piece by way of UTF-16. The pieces can be joined directly because piece_end prefers
// cuts that no mapping context crosses.
std::u32string map_utf32(std::u32string_view text, Direction dir, std::size_t most) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = detail::piece_end(text, start, most);
    out += from_utf16(map_utf16(to_utf16(text.substr(start, end - start)), dir, nullptr));
    start = end;
  }
  return out;
}

// to_lower_mapped of one piece.
MappedText lower_mapped_piece(std::u32string_view text) {
  // Gives one character per source character, even for non-scalars, so the indices counted below
  // are those of `text`.
  const std::u16string src = to_utf16(text);
  icu::Edits edits;
  const std::u16string dest = map_utf16(src, Direction::Lower, &edits);

  // Source code point index of every source UTF-16 unit.
  std::vector<std::size_t> src_char(src.size() + 1);
  // Both units of a surrogate pair get the same index: for x, U+10400, y the four units map to 0,
  // 1, 1, 2.
  for (std::size_t i = 0, ch = 0; i < src.size(); ++ch) {
    src_char[i] = ch;
    if (U16_IS_LEAD(src[i]) && i + 1 < src.size() && U16_IS_TRAIL(src[i + 1])) src_char[++i] = ch;
    ++i;
  }

  // Source code point of every destination UTF-16 unit, from the fine edits.
  std::vector<std::size_t> dest_origin(dest.size());
  UErrorCode status = U_ZERO_ERROR;
  auto it = edits.getFineIterator();
  while (it.next(status)) {
    const auto s = static_cast<std::size_t>(it.sourceIndex());
    const auto d = static_cast<std::size_t>(it.destinationIndex());
    const auto n = static_cast<std::size_t>(it.newLength());
    // Lowering "aİb" gives four units: the change at source 1 covers destination 1 and 2, and both
    // get origin 1, so the origins are 0, 1, 1, 2.
    for (std::size_t k = 0; k < n; ++k) {
      // Unchanged spans map unit by unit; a change maps wholly to its source.
      dest_origin[d + k] = src_char[it.hasChange() ? s : s + k];
    }
  }
  // An error also ends the loop above, so it can be told from the normal end only here.
  if (U_FAILURE(status)) fail("case mapping edits", status);

  MappedText out;
  out.text.reserve(dest.size());
  out.origin.reserve(dest.size());
  for (std::size_t i = 0; i < dest.size();) {
    // The macro below moves `i` past the character, so its first unit is kept to look up the
    // origin. A pair gives one entry, which keeps `origin` as long as `text`.
    const std::size_t first = i;
    UChar32 c;
    U16_NEXT_OR_FFFD(dest.data(), i, dest.size(), c);
    out.text.push_back(static_cast<char32_t>(c));
    out.origin.push_back(dest_origin[first]);
  }
  return out;
}

// One character-break iterator per thread: creating one loads rule data.
icu::BreakIterator& grapheme_iterator() {
  // The iterator holds the current text and position, so threads must not share one. Each thread
  // builds its own on first use, and the reference stays good until that thread ends.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) fail("grapheme iterator", status);
    return made;
  }();
  return *it;
}

}  // namespace

// ---- UTF-8 and code points -------------------------------------------------

std::size_t utf8_width(char32_t c) {
  // The width of U+FFFD, which append_utf8 writes in place of a non-scalar; the two must agree.
  if (!is_scalar(c)) return 3;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar(c)) c = REPLACEMENT;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // For U+20AC: 0xE0 | 2 gives E2, the middle six bits 0x02 give 82, and the low six bits 0x2C
    // give AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  // A lower bound, exact for ASCII; wider characters make the string grow.
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

char32_t decode_next(std::string_view bytes, std::size_t& pos) {
  // A character is at most 4 bytes: ICU's int32_t offsets see only those, so
  // a text of any length decodes.
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
  const auto n = static_cast<int32_t>(std::min<std::size_t>(bytes.size() - pos, 4));
  int32_t i = 0;
  UChar32 c;
  // Stops after one character or one maximal ill-formed part, and always takes at least one byte,
  // so callers' loops end. For E2 82 78 it takes two bytes and gives U+FFFD, leaving the x for the
  // next call.
  U8_NEXT_OR_FFFD(s, i, n, c);
  pos += static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  // An upper bound, since every decoded character uses up at least one byte.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) out.push_back(decode_next(bytes, pos));
  return out;
}

std::size_t count_chars(std::string_view bytes) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < bytes.size(); ++n) {
    // ASCII skips the decoder; other bytes go through decode_next, so the count matches
    // decode_utf8 on ill-formed text too.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
    } else {
      decode_next(bytes, pos);
    }
  }
  return n;
}

std::string capped(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  constexpr std::string_view MARK = "…";
  // Leaves room for the three bytes of the mark. With "añññ" (7 bytes) and a limit of 5, `end` is
  // 2, inside the first ñ, so it moves back to 1 and the result is "a…". Reading text[end] is in
  // range because the text is longer than the limit.
  std::size_t end = max_bytes > MARK.size() ? max_bytes - MARK.size() : 0;
  // Back to the start of a character: never half of one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out(text.substr(0, end));
  // With a limit below three bytes the mark is left out too and the result is empty, so the limit
  // holds in every case.
  if (MARK.size() <= max_bytes) out += MARK;
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (env::is_valid_utf8(bytes)) return std::string(bytes);
  // Decoding turns each ill-formed part into U+FFFD, and encoding writes that out as three bytes,
  // so the result can be longer than the input.
  return encode_utf8(decode_utf8(bytes));
}

// ---- Character properties --------------------------------------------------

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Decodes from a copy of the position, so `begin` moves only once the character is known to be
    // white space.
    std::size_t next = begin;
    if (!is_white_space(decode_next(text, next))) break;
    begin = next;
  }
  // When the whole text was white space, `begin` is already at the end, the loop below does not
  // run and the result is empty.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Decoding must end exactly at `end`. In "a \x80" the step back lands on the space, but that
    // decodes to one byte and stops short of the stray byte, so nothing is trimmed.
    std::size_t at = start;
    // A malformed tail decodes as U+FFFD, which is not white space.
    if (!is_white_space(decode_next(text, at)) || at != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Narrower than is_numeric: the ideograph U+56DB has a numeric type, but its category is a letter,
// so it gives false here.
bool is_number_category(char32_t c) {
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// ---- Case mapping ----------------------------------------------------------

std::string to_lower(std::string_view text) {
  return detail::to_lower(text, detail::ICU_PIECE);
}
void append_lower(std::string& out, std::string_view text) {
  // A declined text leaves `out` as it was, so the full mapping below can append the whole text
  // without doubling a part. `text` must not point into `out`, whose buffer can move while the
  // text is being read.
  if (env::is_valid_utf8(text) && lower_without_context(text, out)) return;
  out.append(to_lower(text));
}
std::string to_upper(std::string_view text) {
  // Uppercasing has no route without ICU's case mapper; even ASCII text goes through it.
  return map_utf8(text, Direction::Upper, detail::ICU_PIECE);
}
std::u32string to_lower(std::u32string_view text) {
  return detail::to_lower(text, detail::ICU_PIECE);
}
std::u32string to_upper(std::u32string_view text) {
  return detail::to_upper(text, detail::ICU_PIECE);
}
MappedText to_lower_mapped(std::u32string_view text) {
  return detail::to_lower_mapped(text, detail::ICU_PIECE);
}

// ---- ASCII-only case folding -----------------------------------------------

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so different sizes settle it, and the loop can index
  // both texts by one counter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// ---- Grapheme clusters -----------------------------------------------------

std::vector<std::size_t> grapheme_boundaries(std::string_view bytes) {
  return detail::grapheme_boundaries(bytes, detail::ICU_PIECE);
}

// Finds the clusters on a UTF-8 copy and turns byte offsets back into character indices. For e,
// U+0301, x the table is 0, 1, 1, 2, 3, so the byte boundaries 0, 3, 4 become 0, 2, 3.
std::vector<std::size_t> grapheme_boundaries(std::u32string_view text) {
  std::string bytes;
  std::vector<std::size_t> char_at_byte;
  bytes.reserve(text.size());
  char_at_byte.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t before = bytes.size();
    append_utf8(bytes, text[i]);
    char_at_byte.resize(bytes.size(), i);
    char_at_byte[before] = i;
  }
  // The last boundary is the byte count itself, so the table needs one entry past the final byte.
  // For empty text this is its sole entry and gives {0}.
  char_at_byte.push_back(text.size());
  std::vector<std::size_t> out;
  for (std::size_t b : grapheme_boundaries(std::string_view(bytes))) out.push_back(char_at_byte[b]);
  return out;
}

// ---- Pieces for ICU --------------------------------------------------------

namespace detail {
namespace {

template <class Char>
std::size_t piece_end_of(std::basic_string_view<Char> text, std::size_t start, std::size_t most) {
  // Compares what is left rather than start + most, which could wrap for a huge `most`. Needs
  // start <= text.size().
  if (text.size() - start <= most) return text.size();
  const std::size_t limit = start + most;
  // Looks back over the second half of the piece only, so a cut found here never leaves a tiny
  // piece. With start 0 and `most` 40 it tries 40 down to 21. text[p] exists because the limit
  // lies before the end.
  for (std::size_t p = limit; p > start + most / 2 && p > start + 1; --p) {
    const Char before = text[p - 1];
    // A space alone is not enough: a combining mark such as U+0301 after it would belong to its
    // cluster. A line feed ends its cluster whatever follows, and cutting after it keeps CR LF
    // whole.
    if (before == Char('\n') || (before == Char(' ') && static_cast<char32_t>(text[p]) < 0x80)) return p;
  }
  // No good place was found, so the cut falls at the limit. For code points that is already
  // between characters; bytes need the adjustment below.
  std::size_t p = limit;
  if constexpr (sizeof(Char) == 1) {
    // Never inside a character: back to its first byte, or past it when the
    // piece would be empty.
    auto inside = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    while (p > start && inside(p)) --p;
    // A character wider than the piece: with `most` 1 and the two-byte Á, going back reaches the
    // start, so the cut goes forward to 2. The piece is then longer than `most`, but the caller's
    // loop advances.
    if (p == start) {
      p = limit;
      while (p < text.size() && inside(p)) ++p;
    }
  }
  return p;
}

// grapheme_boundaries of one piece, each offset moved by `base`.
void piece_boundaries(std::string_view piece, std::size_t base, std::vector<std::size_t>& out) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, piece.data(), static_cast<int64_t>(piece.size()), &status);
  if (U_FAILURE(status)) fail("grapheme text", status);
  auto& it = grapheme_iterator();
  it.setText(ut, status);
  if (U_FAILURE(status)) fail("grapheme text", status);
  // Boundary 0 of the piece is not stored: `out` already has it, as the initial 0 or as the end of
  // the piece before.
  it.first();
  // The last offset returned is the piece length, which stores the start of the next piece.
  for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
    out.push_back(base + static_cast<std::size_t>(b));
  }
  // Detach before closing: the iterator keeps a reference to the text.
  UText* empty = utext_openUTF8(nullptr, "", 0, &status);
  // The iterator lives on in its thread after this call, so it is given an empty text rather than
  // left on bytes the caller may free.
  it.setText(empty, status);
  utext_close(ut);
  utext_close(empty);
}

}  // namespace

std::size_t piece_end(std::string_view text, std::size_t start, std::size_t most) {
  return piece_end_of(text, start, most);
}

std::size_t piece_end(std::u32string_view text, std::size_t start, std::size_t most) {
  return piece_end_of(text, start, most);
}

std::string to_lower(std::string_view text, std::size_t most) {
  return map_utf8(text, Direction::Lower, most);
}
std::u32string to_lower(std::u32string_view text, std::size_t most) {
  return map_utf32(text, Direction::Lower, most);
}
std::u32string to_upper(std::u32string_view text, std::size_t most) {
  return map_utf32(text, Direction::Upper, most);
}

MappedText to_lower_mapped(std::u32string_view text, std::size_t most) {
  MappedText out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = piece_end(text, start, most);
    MappedText piece = lower_mapped_piece(text.substr(start, end - start));
    out.text += piece.text;
    // Origins count from the start of their piece: entry 2 of a piece that begins at 40 is
    // character 42 of the source.
    for (std::size_t o : piece.origin) out.origin.push_back(start + o);
    start = end;
  }
  return out;
}

std::vector<std::size_t> grapheme_boundaries(std::string_view bytes, std::size_t most) {
  // Starts with 0, which is the whole answer for empty text. Every cut also becomes a boundary,
  // which is why piece_end looks for places where a cluster ends anyway.
  std::vector<std::size_t> out{0};
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = piece_end(bytes, start, most);
    piece_boundaries(bytes.substr(start, end - start), start, out);
    start = end;
  }
  return out;
}

}  // namespace detail

}  // namespace unicode
