// The table-driven tokenizer, its helpers, and the JSON and RON tokenizers
// built on it.

#include "text-editor-core/sintaxis.hpp"

#include <algorithm>
#include <string>

#include "line_scan.hpp"

namespace quorbel_widget_text_editor_core::sintaxis {
namespace {

using namespace detail;

bool is_delimiter(char32_t c) {
  return c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}' || c == U',' || c == U';';
}

// Replaces what `out` held instead of adding to it, so one buffer serves word after word.
void append_word(std::u32string_view chars, std::string& out) {
  out.clear();
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      unicode::append_utf8(out, c);
    }
  }
}

// Tokenizes one line into `spans`, carrying `state` over.
class LineTokenizer {
 public:
  explicit LineTokenizer(const Lexico& table) : table_(table) {}

  // Lines must come in text order with the same `state`, which is what links one line to the next.
  // AsIs means one span covers a line lying wholly inside an open block; Gaps means the steps
  // below made the spans.
  Fill run(std::u32string_view line, BlockState& state, LineSpans& spans) {
    line_ = line;
    spans_ = &spans;
    std::size_t u = 0;
    if (!settle_carried(state, u)) return Fill::AsIs;
    // Set after a carried block is closed, so a "#" right behind its closer still counts as
    // starting the line.
    line_start_ = true;
    while (u < line_.size()) u = step(u, state);
    return Fill::Gaps;
  }

 private:
  void emit(std::size_t start, std::size_t end, SpanKind kind) { spans_->push_back({start, end, kind}); }

  // The view points into triple_ and holds only until the next call.
  std::u32string_view triple_of(char32_t quote) {
    triple_.assign(3, quote);
    return triple_;
  }

  // Closes what the previous line left open. False when the whole line stays
  // inside it (the line then holds its one span, without gap filling).
  bool settle_carried(BlockState& state, std::size_t& u) {
    if (state.kind == BlockState::Kind::None) return true;
    const bool comment = state.kind == BlockState::Kind::BlockComment;
    // bloque can be read unchecked here: step enters BlockComment only when the table has one, so
    // a state must stay with the table that made it.
    const std::u32string_view closer = comment ? table_.bloque->closer : triple_of(state.quote);
    const SpanKind kind = comment ? SpanKind::Comment : SpanKind::String;
    if (const auto found = buscar(line_, 0, closer)) {
      u = *found + closer.size();
      emit(0, u, kind);
      state = {};
      return true;
    }
    emit(0, line_.size(), kind);
    return false;
  }

  // Produces the span at column `u`; returns the column after it.
  std::size_t step(std::size_t u, BlockState& state) {
    // The order of the tests decides: comment openers win over quotes, quotes over numbers, and
    // single operators take what is left. Each branch must return a column past `u`, or the loop
    // in run would not end.
    const char32_t c = line_[u];
    const std::size_t len = line_.size();
    if (is_space(c)) {
      std::size_t j = u + 1;
      while (j < len && is_space(line_[j])) ++j;
      emit(u, j, SpanKind::Plain);
      return j;
    }
    if (table_.bloque && matches_at(line_, u, table_.bloque->opener)) {
      if (const auto f = buscar(line_, u + table_.bloque->opener.size(), table_.bloque->closer)) {
        const std::size_t end = *f + table_.bloque->closer.size();
        emit(u, end, SpanKind::Comment);
        return end;
      }
      emit(u, len, SpanKind::Comment);
      state = {BlockState::Kind::BlockComment, 0};
      return len;
    }
    for (std::u32string_view marker : table_.linea) {
      if (matches_at(line_, u, marker)) {
        emit(u, len, SpanKind::Comment);
        return len;
      }
    }
    if (table_.comillas.find(c) != std::u32string_view::npos) return string_at(u, state);
    if (starts_number(u)) return number_at(u);
    // A sigil counts only with an identifier start right behind it; otherwise it falls to the
    // tests below. Column u + 1 is already accepted, hence the scan from u + 2.
    if (table_.sigilos.find(c) != std::u32string_view::npos && u + 1 < len &&
        inicio_ident(line_[u + 1], table_.inicio_extra)) {
      const std::size_t end = ident_end(u + 2);
      emit(u, end, SpanKind::Function);
      return end;
    }
    // White space and block comments leave line_start_ set, so an indented "#" qualifies; a word
    // or operator before it rules it out.
    if (table_.directivas && line_start_ && c == U'#') {
      std::size_t j = u + 1;
      while (j < len && is_ascii_letter(line_[j])) ++j;
      emit(u, j, SpanKind::Keyword);
      line_start_ = false;
      return j;
    }
    if (inicio_ident(c, table_.inicio_extra)) return word_at(u);
    emit(u, u + 1, is_delimiter(c) ? SpanKind::Punctuation : SpanKind::Operator);
    line_start_ = false;
    return u + 1;
  }

  std::size_t string_at(std::size_t u, BlockState& state) {
    const char32_t q = line_[u];
    const std::size_t len = line_.size();
    if (table_.triple_comilla && u + 2 < len && line_[u + 1] == q && line_[u + 2] == q) {
      if (const auto f = buscar(line_, u + 3, triple_of(q))) {
        emit(u, *f + 3, SpanKind::String);
        return *f + 3;
      }
      emit(u, len, SpanKind::String);
      // The quote is kept so that a string opened by ''' can't be closed by """ on a later line.
      state = {BlockState::Kind::TripleString, q};
      return len;
    }
    const std::size_t end = string_end(line_, u);
    emit(u, end, SpanKind::String);
    return end;
  }

  bool starts_number(std::size_t u) const {
    const char32_t c = line_[u];
    if (is_ascii_digit(c)) return true;
    if (c != U'.' || u + 1 >= line_.size() || !is_ascii_digit(line_[u + 1])) return false;
    // In "x.5" the dot follows a word character, so it is left to the later tests and 5 becomes a
    // number of its own; in "(.5" the dot opens the number.
    return u == 0 || !(is_alnum(line_[u - 1]) || line_[u - 1] == U'_');
  }

  std::size_t number_at(std::size_t u) {
    const std::size_t len = line_.size();
    std::size_t j = u + 1;
    // The literal's form isn't checked: 0xFF, 1_000 and 2.5f each come out as one span, ended by
    // the first other character, such as the "-" in 1e-5.
    while (j < len) {
      const char32_t c = line_[j];
      if (c == U'.') {
        if (j + 1 < len && line_[j + 1] == U'.') break;  // a range: 1..2
      } else if (!is_ascii_digit(c) && !is_ascii_letter(c) && c != U'_') {
        break;
      }
      ++j;
    }
    emit(u, j, SpanKind::Constant);
    return j;
  }

  std::size_t ident_end(std::size_t from) const {
    while (from < line_.size() && cuerpo_ident(line_[from], table_)) ++from;
    return from;
  }

  std::size_t word_at(std::size_t u) {
    const std::size_t end = ident_end(u + 1);
    append_word(line_.substr(u, end - u), word_);
    emit(u, end, word_kind(u, end));
    line_start_ = false;
    return end;
  }

  // Listed words win over context, so "if (" stays Keyword when the table lists it. The "(" test
  // precedes the capital test, so Foo(1) is Function rather than Type.
  SpanKind word_kind(std::size_t start, std::size_t end) const {
    const bool fold = table_.ignora_mayusculas;
    if (clasificar(fold, word_, table_.claves)) return SpanKind::Keyword;
    if (clasificar(fold, word_, table_.tipos)) return SpanKind::Type;
    if (clasificar(fold, word_, table_.constantes)) return SpanKind::Constant;
    const std::size_t next = skip_spaces(line_, end);
    if (next < line_.size() && line_[next] == U'(') return SpanKind::Function;
    if (table_.mayuscula_es_tipo && starts_upper(line_[start])) return SpanKind::Type;
    return SpanKind::Identifier;
  }

  const Lexico& table_;
  std::u32string_view line_;
  LineSpans* spans_ = nullptr;
  std::string word_;
  std::u32string triple_;
  bool line_start_ = true;
};

// Turns the spans of `kind` that are followed, past spaces, by ":" into Function.
void mark_keys(std::u32string_view line, LineSpans& spans, SpanKind kind) {
  for (Span& span : spans) {
    if (span.kind != kind) continue;
    // For `"a" : 1` the span ends at 3, the skip reaches 4, and the colon there makes it a key. A
    // colon on the next line isn't seen.
    const std::size_t next = skip_spaces(line, span.end);
    if (next < line.size() && line[next] == U':') span.kind = SpanKind::Function;
  }
}

std::vector<LineSpans> tokenize_marking_keys(std::string_view text, const Lexico& table, SpanKind key_kind) {
  LineTokenizer tokenizer(table);
  BlockState state;
  return for_each_line(text, [&](std::u32string_view line, LineSpans& spans) {
    const Fill fill = tokenizer.run(line, state, spans);
    mark_keys(line, spans, key_kind);
    return fill;
  });
}

}  // namespace

std::vector<LineSpans> tokenizar(std::string_view text, const Lexico& table) {
  LineTokenizer tokenizer(table);
  BlockState state;
  return for_each_line(
      text, [&](std::u32string_view line, LineSpans& spans) { return tokenizer.run(line, state, spans); });
}

std::optional<std::size_t> buscar(std::u32string_view line, std::size_t start, std::u32string_view needle) {
  // The size test keeps the unsigned subtraction below from wrapping. A `start` past the last fit
  // skips the loop and finds nothing.
  if (needle.empty() || needle.size() > line.size()) return std::nullopt;
  for (std::size_t at = start; at <= line.size() - needle.size(); ++at) {
    if (line.compare(at, needle.size(), needle) == 0) return at;
  }
  return std::nullopt;
}

bool clasificar(bool fold, std::string_view word, std::span<const std::string_view> list) {
  if (fold) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view w) { return unicode::ascii_iequals(w, word); });
  }
  // Length and first byte first: most words differ there, without a call to compare.
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) {
    return w.size() == word.size() && (word.empty() || w[0] == word[0]) && w == word;
  });
}

bool inicio_ident(char32_t c, std::u32string_view extra) {
  return is_alpha(c) || c == U'_' || extra.find(c) != std::u32string_view::npos;
}

bool cuerpo_ident(char32_t c, const Lexico& table) {
  // A character that may start an identifier may also continue it, so the table needs to list it
  // only in inicio_extra.
  return is_alnum(c) || c == U'_' || table.cuerpo_extra.find(c) != std::u32string_view::npos ||
         table.inicio_extra.find(c) != std::u32string_view::npos;
}

std::vector<LineSpans> json(std::string_view text) {
  return tokenize_marking_keys(text, JSON, SpanKind::String);
}

// Keys in RON are bare names, so Identifier spans are marked where JSON marks strings.
std::vector<LineSpans> ron(std::string_view text) {
  return tokenize_marking_keys(text, RON, SpanKind::Identifier);
}

}  // namespace quorbel_widget_text_editor_core::sintaxis
