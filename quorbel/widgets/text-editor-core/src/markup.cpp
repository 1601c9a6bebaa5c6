// Tokenizers of markup, style sheets and WebAssembly text: Markdown (carries
// whether a fenced block is open), HTML and XML (carry an open comment or tag),
// CSS (carries an open comment or declaration block) and WAT (no state).

#include <algorithm>
#include <array>

#include "line_scan.hpp"
#include "text-editor-core/sintaxis.hpp"

namespace quorbel_widget_text_editor_core::sintaxis {
namespace {

using namespace detail;

// ---- Markdown ------------------------------------------------------------------------

bool is_fence(std::u32string_view line, std::size_t first) {
  // Index `first` + 2 must exist before the reads below. What follows the three characters is
  // ignored, so "```cpp" is a fence too.
  if (first + 2 >= line.size()) return false;
  const char32_t c = line[first];
  return (c == U'`' || c == U'~') && line[first + 1] == c && line[first + 2] == c;
}

// `first` must not exceed the line's length, or the unsigned subtraction wraps. The rest of the
// line may only repeat the character at `first`, with spaces between: "- - -" passes, "--x" does
// not.
bool is_thematic_break(std::u32string_view line, std::size_t first) {
  if (line.size() - first < 3) return false;
  const char32_t c = line[first];
  if (c != U'*' && c != U'-' && c != U'=' && c != U'_') return false;
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(first) + 1, line.end(),
                     [c](char32_t ch) { return ch == c || is_space(ch); });
}

// The column after a list marker at `first` ("* ", "+ ", "- ", "12." or "3)"),
// or `first` when there is none.
std::size_t list_marker_end(std::u32string_view line, std::size_t first) {
  // `first` must lie inside the line; markdown_line returns on blank lines before it calls this.
  const char32_t c = line[first];
  if ((c == U'*' || c == U'+' || c == U'-') && first + 1 < line.size() && line[first + 1] == U' ')
    return first + 1;
  // For "12. x" at column 0 the digits end at 2, line[2] is a dot and the result is 3. A bare "12"
  // falls through to `first`, which the caller takes as no marker.
  const std::size_t digits = run_end(line, first, is_ascii_digit);
  if (digits > first && digits < line.size() && (line[digits] == U'.' || line[digits] == U')'))
    return digits + 1;
  return first;
}

// A matched construct is jumped over whole, so nothing nested inside it gets its own span, and the
// spans come out in order without overlap.
void markdown_inline(std::u32string_view line, std::size_t u, LineSpans& spans) {
  const std::size_t len = line.size();
  while (u < len) {
    const char32_t c = line[u];
    if (c == U'*' || c == U'_') {
      // "**a**" searches from column 2, finds its close at 3 and marks 0 to 5, delimiters
      // included. With no close the scan moves on one column, so the second star of "**a*" is
      // tried as a single delimiter and marks 1 to 4.
      const std::size_t width = u + 1 < len && line[u + 1] == c ? 2 : 1;
      const std::u32string_view delimiter =
          c == U'*' ? std::u32string_view(U"**", width) : std::u32string_view(U"__", width);
      if (const auto close = buscar(line, u + width, delimiter)) {
        spans.push_back({u, *close + width, SpanKind::Type});
        u = *close + width;
        continue;
      }
    } else if (c == U'[') {
      // The "]" must be on the same line, or the "[" gets no span. "[a](b)" marks 0 to 3 for the
      // text and 3 to 6 for the target.
      if (const std::size_t close = line.find(U']', u + 1); close != std::u32string_view::npos) {
        spans.push_back({u, close + 1, SpanKind::Function});
        u = close + 1;
        if (u < len && line[u] == U'(') {
          const std::size_t paren = line.find(U')', u + 1);
          const std::size_t end = paren == std::u32string_view::npos ? len : paren + 1;
          spans.push_back({u, end, SpanKind::String});
          u = end;
        }
        continue;
      }
    } else if (c == U'`') {
      // An unclosed backtick takes the rest of the line, whereas an unclosed "*" or "[" gives no
      // span.
      const std::size_t close = line.find(U'`', u + 1);
      const std::size_t end = close == std::u32string_view::npos ? len : close + 1;
      spans.push_back({u, end, SpanKind::String});
      u = end;
      continue;
    } else if (c == U'|') {
      spans.push_back({u, u + 1, SpanKind::Punctuation});
    }
    ++u;
  }
}

Fill markdown_line(std::u32string_view line, bool& in_fence, LineSpans& spans) {
  const std::size_t len = line.size();
  const std::size_t first = run_end(line, 0, is_space);
  const auto whole = [&](SpanKind kind) {
    spans.push_back({0, len, kind});
    return Fill::AsIs;
  };
  // This test must come before the `in_fence` test, or the closing line would be taken as content
  // and the block would never end.
  if (is_fence(line, first)) {
    in_fence = !in_fence;
    return whole(SpanKind::Comment);
  }
  if (in_fence) return whole(SpanKind::String);
  // On a blank line `first` equals the length, so the reads of line[first] below depend on this
  // return.
  if (first == len) return whole(SpanKind::Plain);
  if (line[first] == U'>') return whole(SpanKind::Comment);
  if (line[first] == U'#') return whole(SpanKind::Keyword);
  // Tested before list markers, because "- - -" and "* * *" also begin like a bullet.
  if (is_thematic_break(line, first)) return whole(SpanKind::Punctuation);
  const std::size_t marker_end = list_marker_end(line, first);
  if (marker_end > first) spans.push_back({first, marker_end, SpanKind::Punctuation});
  // Without a marker `marker_end` equals `first`, so the scan starts after the indentation. These
  // spans may leave columns uncovered, hence Fill::Gaps; the whole-line returns above leave none.
  markdown_inline(line, marker_end, spans);
  return Fill::Gaps;
}

// ---- HTML and XML ------------------------------------------------------------------------

bool is_name_char(char32_t c) {
  return is_alnum(c) || c == U'-' || c == U':' || c == U'_';
}

// Carried from line to line, so a comment or tag may span several. The flags are never both set:
// each is raised only in text_step, which runs only while both are false.
struct MarkupState {
  bool in_comment = false;
  bool in_tag = false;
};

// Handles the column `u` inside a tag; returns the column after it.
std::size_t tag_step(std::u32string_view line, std::size_t u, MarkupState& state, LineSpans& spans) {
  const char32_t c = line[u];
  if (c == U'"' || c == U'\'') {
    const std::size_t end = string_end(line, u);
    spans.push_back({u, end, SpanKind::String});
    return end;
  }
  if (c == U'/' || c == U'=') {
    spans.push_back({u, u + 1, SpanKind::Operator});
  } else if (c == U'>') {
    spans.push_back({u, u + 1, SpanKind::Punctuation});
    state.in_tag = false;
  } else if (is_alpha(c) || c == U'_') {
    // The first character is held to a stricter test than the rest: a name may contain digits, "-"
    // and ":" but not begin with them, so "xlink:href" is one span.
    const std::size_t end = run_end(line, u + 1, is_name_char);
    spans.push_back({u, end, SpanKind::Function});
    return end;
  }
  return u + 1;
}

// Handles the column `u` outside tags and comments; returns the column after it.
std::size_t text_step(std::u32string_view line, std::size_t u, MarkupState& state, LineSpans& spans) {
  const std::size_t len = line.size();
  const char32_t c = line[u];
  if (c == U'&') {
    // The ";" must come within 11 columns of the "&". "&amp;" at 0 finds it at 4 and marks 0 to 5;
    // if none is found, the "&" is passed over without a span.
    const std::size_t limit = std::min(len, u + 12);
    for (std::size_t i = u + 1; i < limit; ++i) {
      if (line[i] == U';') {
        spans.push_back({u, i + 1, SpanKind::Constant});
        return i + 1;
      }
    }
  } else if (c == U'<') {
    // Tested before the tag code, which would take "<!" as the start of a tag. Returning `u`
    // unchanged cannot loop forever: the flag sends markup_line to its comment branch next, and
    // that branch moves forward.
    if (matches_at(line, u + 1, U"!--")) {
      state.in_comment = true;  // the "-->" search starts at the "<"
      return u;
    }
    std::size_t end = u + 1;
    // One such character joins the bracket: "</p>" gives punctuation 0 to 2 and a name 2 to 3. The
    // ">" is left to tag_step, which clears `in_tag`.
    if (end < len && (line[end] == U'/' || line[end] == U'?' || line[end] == U'!')) ++end;
    spans.push_back({u, end, SpanKind::Punctuation});
    const std::size_t name_end = run_end(line, end, is_name_char);
    if (name_end > end) spans.push_back({end, name_end, SpanKind::Keyword});
    state.in_tag = true;
    return name_end;
  }
  return u + 1;
}

Fill markup_line(std::u32string_view line, MarkupState& state, LineSpans& spans) {
  for (std::size_t u = 0; u < line.size();) {
    if (state.in_comment) {
      const auto close = buscar(line, u, U"-->");
      const std::size_t end = close ? *close + 3 : line.size();
      spans.push_back({u, end, SpanKind::Comment});
      state.in_comment = !close;
      u = end;
    } else if (state.in_tag) {
      u = tag_step(line, u, state, spans);
    } else {
      u = text_step(line, u, state, spans);
    }
  }
  return Fill::Gaps;
}

// ---- CSS ------------------------------------------------------------------------------------

struct CssState {
  // Independent of `in_block`, so declarations carry on after a comment inside a block.
  bool in_comment = false;
  bool in_block = false;
};

bool is_css_word_start(char32_t c) {
  return is_alpha(c) || c == U'#' || c == U'$' || c == U'-' || c == U'.';
}

bool is_css_word_char(char32_t c) {
  return is_alnum(c) || c == U'#' || c == U'$' || c == U'-' || c == U'.' || c == U'_';
}

// Handles column `u`, outside a comment; returns the column after it.
std::size_t css_step(std::u32string_view line, std::size_t u, CssState& state, LineSpans& spans) {
  const std::size_t len = line.size();
  const char32_t c = line[u];
  const char32_t next = u + 1 < len ? line[u + 1] : 0;
  const auto emit = [&](std::size_t end, SpanKind kind) {
    spans.push_back({u, end, kind});
    return end;
  };
  if (c == U'/' && next == U'*') {
    state.in_comment = true;  // the "*/" search starts at the "/"
    return u;
  }
  if (c == U'"' || c == U'\'') return emit(string_end(line, u), SpanKind::String);
  if (c == U'/' && next == U'/') return emit(len, SpanKind::Comment);
  if (c == U'@') {
    return emit(run_end(line, u + 1, [](char32_t ch) { return is_alnum(ch) || ch == U'-'; }),
                SpanKind::Keyword);
  }
  if (c == U'{' || c == U'}') {
    state.in_block = c == U'{';
    return emit(u + 1, SpanKind::Punctuation);
  }
  // Only inside a block does "#fff" become a constant; outside, the word branch below reads it as
  // a selector. That branch also accepts "#", so this test has to come first.
  if (c == U'#' && state.in_block && is_hex_digit(next)) {
    return emit(run_end(line, u + 1, is_hex_digit), SpanKind::Constant);
  }
  // The unit belongs to the number: "12px", "50%" and "1.5em" are one span each.
  if (is_ascii_digit(c)) {
    return emit(run_end(line, u + 1,
                        [](char32_t ch) {
                          return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == U'%' || ch == U'.';
                        }),
                SpanKind::Constant);
  }
  if (is_css_word_start(c)) {
    const std::size_t end = run_end(line, u + 1, is_css_word_char);
    // Inside a block the next non-space character decides: in "color: red" the ":" makes "color" a
    // Function, while "red", with nothing after it, is an Identifier.
    if (!state.in_block) return emit(end, SpanKind::Type);
    const std::size_t after = skip_spaces(line, end);
    return emit(end, after < len && line[after] == U':' ? SpanKind::Function : SpanKind::Identifier);
  }
  if (c == U':' || c == U';' || c == U',') return emit(u + 1, SpanKind::Punctuation);
  return u + 1;
}

Fill css_line(std::u32string_view line, CssState& state, LineSpans& spans) {
  for (std::size_t u = 0; u < line.size();) {
    if (state.in_comment) {
      const auto close = buscar(line, u, U"*/");
      const std::size_t end = close ? *close + 2 : line.size();
      spans.push_back({u, end, SpanKind::Comment});
      state.in_comment = !close;
      u = end;
    } else {
      u = css_step(line, u, state, spans);
    }
  }
  return Fill::Gaps;
}

// ---- WAT ----------------------------------------------------------------------------------------

bool is_wat_id_char(char32_t c) {
  if (is_ascii_letter(c) || is_ascii_digit(c)) return true;
  static constexpr std::u32string_view EXTRA = U"!#$%&'*+-./:<=>?@\\^_`|~";
  return EXTRA.find(c) != std::u32string_view::npos;
}

bool is_wat_number_char(char32_t c) {
  return is_hex_digit(c) || c == U'.' || c == U'x';
}

SpanKind wat_word_kind(std::u32string_view word) {
  static constexpr std::array<std::u32string_view, 26> KEYWORDS = {
      U"module", U"func",     U"param", U"result",        U"local", U"global", U"export",
      U"import", U"memory",   U"data",  U"table",         U"elem",  U"start",  U"type",
      U"block",  U"loop",     U"if",    U"then",          U"else",  U"end",    U"br",
      U"br_if",  U"br_table", U"call",  U"call_indirect", U"return"};
  static constexpr std::array<std::u32string_view, 8> TYPES = {U"i32",  U"i64",     U"f32",       U"f64",
                                                               U"v128", U"funcref", U"externref", U"anyref"};
  // Whole words are compared, so "local" is a keyword while "local.get" misses both lists and
  // becomes a Function by its dot. Likewise "i32" is a Type and "i32.add" a Function.
  if (std::find(KEYWORDS.begin(), KEYWORDS.end(), word) != KEYWORDS.end()) return SpanKind::Keyword;
  if (std::find(TYPES.begin(), TYPES.end(), word) != TYPES.end()) return SpanKind::Type;
  return word.find(U'.') != std::u32string_view::npos ? SpanKind::Function : SpanKind::Identifier;
}

// Each turn pushes one span from `u` to `end`, spaces included, and resumes at `end`, so the spans
// join up without holes.
Fill wat_line(std::u32string_view line, LineSpans& spans) {
  const std::size_t len = line.size();
  for (std::size_t u = 0; u < len;) {
    const char32_t c = line[u];
    const char32_t next = u + 1 < len ? line[u + 1] : 0;
    std::size_t end = u + 1;
    SpanKind kind = SpanKind::Operator;
    if (is_space(c)) {
      end = run_end(line, u + 1, is_space);
      kind = SpanKind::Plain;
    } else if (c == U'"') {
      end = string_end(line, u);
      kind = SpanKind::String;
    } else if (c == U'$') {
      end = run_end(line, u + 1, is_wat_id_char);
      kind = SpanKind::Identifier;
    } else if (c == U'(' || c == U')') {
      kind = SpanKind::Punctuation;
    } else if (is_ascii_digit(c) || (c == U'-' && is_ascii_digit(next))) {
      end = run_end(line, u + 1, is_wat_number_char);
      kind = SpanKind::Constant;
    } else if (c == U';' && next == U';') {
      end = len;
      kind = SpanKind::Comment;
    } else if (is_ascii_letter(c) || c == U'_') {
      end = run_end(line, u + 1, is_wat_id_char);
      kind = wat_word_kind(line.substr(u, end - u));
    }
    spans.push_back({u, end, kind});
    u = end;
  }
  return Fill::Gaps;
}

}  // namespace

// The flag lives for one call and is captured by reference, so each line sees what earlier lines
// left. The text has to start outside a fenced block, or fences and content would swap roles.
std::vector<LineSpans> markdown(std::string_view text) {
  bool in_fence = false;
  return for_each_line(
      text, [&](std::u32string_view line, LineSpans& spans) { return markdown_line(line, in_fence, spans); });
}

std::vector<LineSpans> marcado(std::string_view text) {
  MarkupState state;
  return for_each_line(
      text, [&](std::u32string_view line, LineSpans& spans) { return markup_line(line, state, spans); });
}

std::vector<LineSpans> css(std::string_view text) {
  CssState state;
  return for_each_line(
      text, [&](std::u32string_view line, LineSpans& spans) { return css_line(line, state, spans); });
}

std::vector<LineSpans> wat(std::string_view text) {
  return for_each_line(text, wat_line);
}

}  // namespace quorbel_widget_text_editor_core::sintaxis
