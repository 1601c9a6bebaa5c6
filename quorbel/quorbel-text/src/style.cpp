/*
 * Resolves layered style properties into flat, non-overlapping styled segments of the text.
 * Defaults are applied in push order to make a base style, then the ranged properties covering a
 * segment are applied over it, also in push order. A later property therefore overrides an earlier
 * one of the same kind, and callers control precedence by the order of their pushes.
 */
#include "quorbel_text/style.hpp"

#include <algorithm>
#include <set>

#include "overloaded/overloaded.hpp"

namespace quorbel_text {

void apply(ResolvedStyle& s, const StyleProperty& p) {
  std::visit(
      overloaded::Overloaded{[&](const prop::FontSize& v) { s.size = v.value; },
                             [&](const prop::LineHeight& v) { s.line_height = v.value; },
                             [&](const prop::FontWeight& v) { s.weight = v.value; },
                             [&](const prop::Style& v) { s.style = v.value; },
                             [&](const prop::FontStack& v) { s.family = v.css; },
                             [&](const prop::Underline& v) { s.underline = v.value; },
                             [&](const prop::Strikethrough& v) { s.strikethrough = v.value; },
                             [&](const prop::UnderlineOffset& v) { s.underline_offset = v.value; },
                             [&](const prop::UnderlineSize& v) { s.underline_size = v.value; },
                             [&](const prop::StrikethroughOffset& v) { s.strikethrough_offset = v.value; },
                             [&](const prop::StrikethroughSize& v) { s.strikethrough_size = v.value; },
                             [&](const prop::LetterSpacing& v) { s.letter_spacing = v.value; },
                             [&](const prop::WordSpacing& v) { s.word_spacing = v.value; },
                             [&](const prop::Wrap& v) { s.overflow_wrap = v.value; },
                             [&](const prop::FontFeatures& v) { s.features = v.css; },
                             [&](const prop::FontVariations& v) { s.variations = v.css; },
                             [&](const prop::FontWidth& v) { s.width = v.ratio; },
                             [&](const prop::Brush& v) { s.brush = v.value; }},
      p);
}

// Ranges are clamped to the text and empty ones dropped, so resolve can rely on start < end <=
// text size for whatever is stored.
void RangedBuilder::push(StyleProperty p, std::size_t start, std::size_t end) {
  end = std::min(end, text_.size());
  if (start >= end) return;
  ranged_.emplace_back(ByteRange{start, end}, std::move(p));
}

ResolvedStyle RangedBuilder::default_style() const {
  ResolvedStyle s;
  for (const auto& p : defaults_) apply(s, p);
  return s;
}

std::vector<std::pair<ByteRange, ResolvedStyle>> RangedBuilder::resolve() const {
  const ResolvedStyle base = default_style();
  std::vector<std::pair<ByteRange, ResolvedStyle>> out;
  if (text_.empty()) return out;
  if (ranged_.empty()) {
    out.emplace_back(ByteRange{0, text_.size()}, base);
    return out;
  }
  // Every range edge becomes a cut, so no property starts or stops inside a segment. Ranges 2..6
  // and 4..10 over 10 bytes cut at 0, 2, 4, 6 and 10, and both apply to 4..6.
  std::set<std::size_t> cuts{0, text_.size()};
  for (const auto& [r, p] : ranged_) {
    cuts.insert(r.start);
    cuts.insert(r.end);
  }
  // The text is not empty here, so the set holds at least two cuts and std::next is valid on
  // entry.
  for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
    const ByteRange seg{*it, *std::next(it)};
    ResolvedStyle s = base;
    for (const auto& [r, p] : ranged_) {
      if (r.start <= seg.start && r.end >= seg.end) apply(s, p);
    }
    // Neighbours that resolve to equal styles are joined, so a redundant property does not split
    // the output.
    if (!out.empty() && out.back().second == s) {
      out.back().first.end = seg.end;
    } else {
      out.emplace_back(seg, std::move(s));
    }
  }
  return out;
}

}  // namespace quorbel_text
