#pragma once
// The typesetter requests of a node's text, shared by measuring (which holds a
// `TextMeasure`) and painting (which holds the `TextSpec`): both name the fields alike.

#include <optional>
#include <string_view>

#include "quorbel_text/typesetter.hpp"

namespace quorbel_compositor::detail {

template <class T>
std::optional<std::string_view> family_of(const T& t) {
  if (!t.family) return std::nullopt;
  return std::string_view(*t.family);
}

// A plain layout request; views into `t`, which must outlive it.
template <class T>
quorbel_text::TextRequest plain_request(const T& t, std::optional<float> max_width) {
  quorbel_text::TextRequest r;
  r.text = t.text;
  r.size = t.size;
  r.max_width = max_width;
  r.align = static_cast<quorbel_text::TextAlign>(t.align);
  r.line_height = t.line_height;
  r.italic = t.italic;
  r.family = family_of(t);
  r.weight = t.weight;
  r.underline = t.underline;
  r.strikethrough = t.strikethrough;
  r.letter_spacing = t.letter_spacing;
  r.word_spacing = t.word_spacing;
  r.break_anywhere = t.break_anywhere;
  r.font_features = t.font_features;
  r.font_variations = t.font_variations;
  r.stretch = t.stretch;
  return r;
}

// A span layout request in `colour`; views into `t`, which must outlive it.
template <class T>
quorbel_text::SpanRequest span_request(const T& t, std::optional<float> max_width,
                                       quorbel_text::RunBrush colour) {
  quorbel_text::SpanRequest r;
  r.text = t.text;
  r.size = t.size;
  r.colour = colour;
  r.weight = t.weight;
  r.line_height = t.line_height;
  r.italic = t.italic;
  r.family = family_of(t);
  r.underline = t.underline;
  r.strikethrough = t.strikethrough;
  if (t.spans) r.spans = *t.spans;
  r.max_width = max_width;
  r.align = static_cast<quorbel_text::TextAlign>(t.align);
  return r;
}

}  // namespace quorbel_compositor::detail
