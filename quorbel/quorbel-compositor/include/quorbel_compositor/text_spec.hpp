#pragma once
// The text a view node shows and how it is set.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/color.hpp"

namespace quorbel_text {
struct TextSpan;  // one styled byte range (quorbel-text)
}

namespace quorbel_compositor {

// Horizontal alignment code, shared with the typesetter: 0 start, 1 centre, 2 end,
// 3 justified.
enum class TextAlign : std::uint8_t { Start = 0, Center = 1, End = 2, Justify = 3 };

// Colours the bytes [start, end) of a single-line text.
struct TextRun {
  std::size_t start = 0;
  std::size_t end = 0;
  scene::Color colour;
  bool operator==(const TextRun&) const = default;
};

struct TextSpec {
  std::optional<std::size_t> max_lines;
  std::string text;
  // None: the typesetter's default family. "Liberation Mono" is the monospace family.
  std::optional<std::string> family;
  std::optional<std::vector<TextRun>> runs;
  // Styled byte ranges; null when none. Shared and immutable, so copying a TextSpec
  // (into the mounted list, the selection) does not copy them.
  std::shared_ptr<const std::vector<quorbel_text::TextSpan>> spans;
  std::string font_features;
  std::string font_variations;
  scene::Color colour;
  float size = 14.0f;  // pixels
  float weight = 400.0f;
  float line_height = 1.2f;  // multiple of the size
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  float stretch = 100.0f;  // percent of the normal width
  bool italic = false;
  bool ellipsis = false;  // with max_lines: a cut text ends in an ellipsis
  bool underline = false;
  bool strikethrough = false;
  bool no_wrap = false;         // measured without a width limit
  bool break_anywhere = false;  // lines may break inside words
  TextAlign align = TextAlign::Start;
};

// Makes a stocked text new for its next node, keeping the storage of its characters
// when it is small: a label set every frame copies its characters into it.
void stock_reset(TextSpec& spec);

// The monospace family the typesetter embeds.
inline constexpr const char* MONO_FAMILY = "Liberation Mono";

}  // namespace quorbel_compositor
