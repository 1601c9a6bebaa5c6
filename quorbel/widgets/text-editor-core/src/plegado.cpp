/*
 * Derives foldable ranges from indentation alone: a line heads a fold when the next non-blank line
 * is indented deeper, and the fold runs to the last such line before the width falls back. Blank
 * lines have no width, so they neither end a fold nor extend it. The same widths give the chain of
 * lines that enclose a position.
 */
#include "text-editor-core/plegado.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::plegado {
namespace {

std::optional<std::size_t> sangria_of(const LineSource& src, std::size_t i) {
  const auto text = src.line(i);
  return text ? sangria(*text) : std::nullopt;
}

}  // namespace

std::optional<std::string> BufferLines::line(std::size_t i) const {
  if (i >= buf_.len_lines()) return std::nullopt;
  return buf_.line(i);
}

std::optional<std::size_t> sangria(std::string_view line) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    switch (unicode::decode_next(line, pos)) {
      case U'\t':
        // Moves to the next multiple of 4: width 2 becomes 4, and width 4 becomes 8.
        width = width / 4 * 4 + 4;
        break;
      case U' ':
        ++width;
        break;
      case U'\n':
      case U'\r':
        return std::nullopt;
      default:
        return width;
    }
  }
  return std::nullopt;
}

std::optional<Plegable> plegable_desde(std::size_t line, const LineSource& src) {
  const auto w = sangria_of(src, line);
  if (!w) return std::nullopt;
  std::optional<std::size_t> end;
  for (std::size_t i = line + 1; i < src.len_lines(); ++i) {
    const auto s = sangria_of(src, i);
    if (!s) continue;
    if (*s <= *w) break;
    end = i;
  }
  if (!end) return std::nullopt;
  return Plegable{line, *end};
}

bool hay_plegable_en(std::size_t line, const LineSource& src) {
  const auto w = sangria_of(src, line);
  if (!w) return false;
  for (std::size_t i = line + 1; i < src.len_lines(); ++i) {
    // The first non-blank line below settles the answer, so the fold's end is not searched for.
    if (const auto s = sangria_of(src, i)) return *s > *w;
  }
  return false;
}

std::optional<Plegable> plegable_en(const std::vector<Plegable>& folds, std::size_t line) {
  const auto it =
      std::find_if(folds.begin(), folds.end(), [&](const Plegable& f) { return f.first == line; });
  if (it == folds.end()) return std::nullopt;
  return *it;
}

std::vector<Plegable> plegables(const std::vector<std::string>& lines) {
  std::vector<Plegable> folds;
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (line, width)
  std::size_t prev = 0;                                    // latest non-blank line
  auto close = [&](std::size_t l) {
    if (l < prev) folds.push_back({l, prev});
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto w = sangria(lines[i]);
    if (!w) continue;
    // Widths on the stack strictly increase upwards. Lines at least as deep as this one end here,
    // and `close` needs `prev` to still be the line before it.
    while (!stack.empty() && stack.back().second >= *w) {
      close(stack.back().first);
      stack.pop_back();
    }
    stack.emplace_back(i, *w);
    prev = i;
  }
  while (!stack.empty()) {
    close(stack.back().first);
    stack.pop_back();
  }
  std::sort(folds.begin(), folds.end());
  return folds;
}

std::vector<std::size_t> cadena_de_bloques(std::size_t line, std::size_t max, const LineSource& src) {
  // Caps the sum at SIZE_MAX so that it cannot wrap.
  const std::size_t ahead = line > SIZE_MAX - max ? SIZE_MAX : line + max;
  std::optional<std::size_t> width;
  for (std::size_t i = line; i < ahead && !width; ++i) {
    const auto text = src.line(i);
    if (!text) return {};
    width = sangria(*text);
  }
  if (!width) return {};

  std::size_t w = *width;
  std::vector<std::size_t> chain;
  const std::size_t lowest = line > max ? line - max : 0;
  for (std::size_t j = line; j-- > lowest;) {
    const auto s = sangria_of(src, j);
    if (!s || *s >= w) continue;
    chain.push_back(j);
    w = *s;
    if (w == 0) break;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

}  // namespace quorbel_widget_text_editor_core::plegado
