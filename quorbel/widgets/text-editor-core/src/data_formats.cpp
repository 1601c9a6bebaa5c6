// Tokenizers of configuration and patch formats: TOML and INI, YAML, Diff.
// None carries state from one line to the next.

#include <array>

#include "line_scan.hpp"
#include "text-editor-core/sintaxis.hpp"

namespace quorbel_widget_text_editor_core::sintaxis {
namespace {

using namespace detail;

// ---- TOML and INI ----------------------------------------------------------------

// Appends the spans of a value from `start` to the end of the line.
void append_toml_value(std::u32string_view line, std::size_t start, LineSpans& spans) {
  const std::size_t len = line.size();
  // One token per pass, with u jumping to its end, which keeps the spans ascending and apart.
  // Spaces and characters that match no branch get no span and are left to gap filling.
  for (std::size_t u = start; u < len;) {
    const char32_t c = line[u];
    std::size_t end = u + 1;
    if (c == U'"' || c == U'\'') {
      end = string_end(line, u);
      spans.push_back({u, end, SpanKind::String});
    } else if (c == U'#') {
      // A "#" inside a string does not get here, because the string branch has already taken the
      // string whole.
      spans.push_back({u, len, SpanKind::Comment});
      break;
    } else if (is_ascii_digit(c)) {
      // Letters, signs, dots and colons belong to the run, so 0xff, 1e+5 and 1979-05-27T07:32:00
      // each make a single Constant.
      end = run_end(line, u + 1, [](char32_t ch) {
        return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == U'+' || ch == U'-' || ch == U'.' ||
               ch == U':';
      });
      spans.push_back({u, end, SpanKind::Constant});
    } else if (is_alpha(c)) {
      end = run_end(line, u + 1, [](char32_t ch) { return is_alnum(ch) || ch == U'_' || ch == U'-'; });
      const std::u32string_view word = line.substr(u, end - u);
      // The whole run is compared, so "true-ish" stays an Identifier.
      spans.push_back(
          {u, end, word == U"true" || word == U"false" ? SpanKind::Constant : SpanKind::Identifier});
    } else if (c == U'[' || c == U']' || c == U'{' || c == U'}' || c == U',') {
      spans.push_back({u, end, SpanKind::Punctuation});
    }
    u = end;
  }
}

Fill toml_line(std::u32string_view line, TomlDialect dialect, LineSpans& spans) {
  const std::size_t first = run_end(line, 0, is_space);
  // Blank lines leave here, which also keeps line[first] below within range.
  if (first == line.size()) {
    spans.push_back({0, line.size(), SpanKind::Plain});
    return Fill::AsIs;
  }
  const char32_t c = line[first];
  if (c == U'#' || (dialect == TomlDialect::Ini && c == U';')) {
    spans.push_back({first, line.size(), SpanKind::Comment});
  } else if (c == U'[') {
    const std::size_t close = line.find(U']', first);
    // Without a "]" the header takes the rest of the line and the value scan finds nothing. In
    // "[a] # b" the Type span is 0 to 3 and the comment starts at 4.
    const std::size_t end = close == std::u32string_view::npos ? line.size() : close + 1;
    spans.push_back({first, end, SpanKind::Type});
    append_toml_value(line, end, spans);
  } else if (const std::size_t eq = line.find(U'='); eq != std::u32string_view::npos) {
    // A line that starts with "=" has no key, and the test avoids an empty span.
    if (eq > 0) spans.push_back({0, eq, SpanKind::Function});
    spans.push_back({eq, eq + 1, SpanKind::Operator});
    append_toml_value(line, eq + 1, spans);
  } else {
    // No "=" on the line, as inside an array spread over several lines: it is read as a value from
    // column 0.
    append_toml_value(line, 0, spans);
  }
  return Fill::Gaps;
}

// ---- YAML ------------------------------------------------------------------------------

bool is_yaml_constant(std::u32string_view word) {
  static constexpr std::array<std::u32string_view, 7> WORDS = {U"true", U"false", U"null", U"yes",
                                                               U"no",   U"on",    U"off"};
  for (std::u32string_view w : WORDS) {
    // An exact match, so "True" is not found.
    if (w == word) return true;
  }
  return false;
}

// The column of the ":" that ends a key, searched from `from`: one followed
// by a space, a tab or the line's end.
std::size_t key_colon(std::u32string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] != U':') continue;
    if (i + 1 == line.size() || line[i + 1] == U' ' || line[i + 1] == U'\t') return i;
  }
  return std::u32string_view::npos;
}

void yaml_value(std::u32string_view line, std::size_t u, LineSpans& spans) {
  const std::size_t len = line.size();
  while (u < len) {
    const char32_t c = line[u];
    std::size_t end = u + 1;
    if (c == U'"' || c == U'\'') {
      end = string_end(line, u);
      spans.push_back({u, end, SpanKind::String});
    } else if (c == U'#' && (u == 0 || is_space(line[u - 1]))) {
      spans.push_back({u, len, SpanKind::Comment});
      return;
    } else if (c == U'&' || c == U'*') {
      end = run_end(line, u + 1, [](char32_t ch) { return is_alnum(ch) || ch == U'_' || ch == U'-'; });
      spans.push_back({u, end, SpanKind::Type});
    } else if (is_ascii_digit(c)) {
      end = run_end(line, u + 1, [](char32_t ch) {
        return is_ascii_digit(ch) || is_ascii_letter(ch) || ch == U'-' || ch == U'.' || ch == U':';
      });
      spans.push_back({u, end, SpanKind::Constant});
    } else if (is_alpha(c)) {
      // Taking "-", "." and "_" into the run keeps "on-call" from being read as the constant "on".
      // Words that are not constants get no span.
      end = run_end(line, u + 1,
                    [](char32_t ch) { return is_alnum(ch) || ch == U'-' || ch == U'.' || ch == U'_'; });
      if (is_yaml_constant(line.substr(u, end - u))) spans.push_back({u, end, SpanKind::Constant});
    }
    u = end;
  }
}

Fill yaml_line(std::u32string_view line, LineSpans& spans) {
  std::size_t u = run_end(line, 0, is_space);
  const std::size_t len = line.size();
  if (u == len) {
    spans.push_back({0, len, SpanKind::Plain});
    return Fill::AsIs;
  }
  if (line[u] == U'#') {
    spans.push_back({u, len, SpanKind::Comment});
    return Fill::Gaps;
  }
  // A dash counts as a list marker only before a space or the line's end, so "-5" and "---" skip
  // this loop. In "- - a" it marks columns 0 and 2 and leaves u at 4.
  while (u < len && line[u] == U'-' && (u + 1 == len || line[u + 1] == U' ')) {
    spans.push_back({u, u + 1, SpanKind::Punctuation});
    u = skip_spaces(line, u + 1);
  }
  const std::u32string_view rest = line.substr(u);
  if (rest.starts_with(U"---") || rest.starts_with(U"...")) {
    // Tested before the key search, so a colon later on a marker line is not taken for the end of
    // a key.
    spans.push_back({u, len, SpanKind::Punctuation});
  } else if (u < len) {
    // In "key: on" the key is 0 to 3, the colon 3 to 4 and the Constant 5 to 7. Without such a
    // colon the whole rest is a value.
    if (const std::size_t colon = key_colon(line, u); colon != std::u32string_view::npos) {
      if (colon > u) spans.push_back({u, colon, SpanKind::Function});
      spans.push_back({colon, colon + 1, SpanKind::Operator});
      u = colon + 1;
    }
    yaml_value(line, u, spans);
  }
  return Fill::Gaps;
}

// ---- Diff --------------------------------------------------------------------------------

SpanKind diff_kind(std::u32string_view line) {
  if (line.empty()) return SpanKind::Plain;
  // The three-character marks must come before the single "+" and "-" below, which would otherwise
  // match these lines first.
  if (line.starts_with(U"+++") || line.starts_with(U"---")) return SpanKind::Keyword;
  if (line.starts_with(U"@@")) return SpanKind::Function;
  if (line.starts_with(U"+")) return SpanKind::String;
  if (line.starts_with(U"-")) return SpanKind::Constant;
  if (line.starts_with(U"diff ") || line.starts_with(U"index ")) return SpanKind::Type;
  return SpanKind::Plain;
}

}  // namespace

LineSpans valor_toml(std::u32string_view line, std::size_t start) {
  LineSpans spans;
  // A start at or past the line's end gives an empty list.
  append_toml_value(line, start, spans);
  return spans;
}

std::vector<LineSpans> toml(std::string_view text, TomlDialect dialect) {
  // The lambda carries the dialect along, since the line callback receives only the line and its
  // span list.
  return for_each_line(
      text, [&](std::u32string_view line, LineSpans& spans) { return toml_line(line, dialect, spans); });
}

std::vector<LineSpans> yaml(std::string_view text) {
  return for_each_line(text, yaml_line);
}

std::vector<LineSpans> diff(std::string_view text) {
  return for_each_line(text, [](std::u32string_view line, LineSpans& spans) {
    // One span covers the whole line, so no gaps are left to fill.
    spans.push_back({0, line.size(), diff_kind(line)});
    return Fill::AsIs;
  });
}

}  // namespace quorbel_widget_text_editor_core::sintaxis
