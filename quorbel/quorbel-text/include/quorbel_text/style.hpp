#pragma once
// Style properties and the ranged style builder: defaults for the whole text, then
// properties over byte ranges, later pushes overriding earlier ones where they overlap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorbel_text/layout.hpp"

namespace quorbel_text {

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };
enum class OverflowWrap : std::uint8_t { Normal, Anywhere };

// The whole style of one stretch of text.
struct ResolvedStyle {
  std::string family;  // CSS font-family list; empty: the generic sans-serif family
  float size = 16.0f;
  float line_height = 1.2f;  // multiple of the size
  float weight = 400.0f;
  FontStyle style = FontStyle::Normal;
  float width = 1.0f;  // font stretch as a ratio, 1 normal
  bool underline = false;
  bool strikethrough = false;
  std::optional<float> underline_offset;
  std::optional<float> underline_size;
  std::optional<float> strikethrough_offset;
  std::optional<float> strikethrough_size;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  OverflowWrap overflow_wrap = OverflowWrap::Normal;
  std::string features;    // CSS font-feature-settings
  std::string variations;  // CSS font-variation-settings
  std::optional<RunBrush> brush;

  bool operator==(const ResolvedStyle&) const = default;
};

namespace prop {
struct FontSize { float value; };
struct LineHeight { float value; };
struct FontWeight { float value; };
struct Style { FontStyle value; };
struct FontStack { std::string css; };
struct Underline { bool value; };
struct Strikethrough { bool value; };
struct UnderlineOffset { float value; };
struct UnderlineSize { float value; };
struct StrikethroughOffset { float value; };
struct StrikethroughSize { float value; };
struct LetterSpacing { float value; };
struct WordSpacing { float value; };
struct Wrap { OverflowWrap value; };
struct FontFeatures { std::string css; };
struct FontVariations { std::string css; };
struct FontWidth { float ratio; };
struct Brush { RunBrush value; };
}  // namespace prop

using StyleProperty =
    std::variant<prop::FontSize, prop::LineHeight, prop::FontWeight, prop::Style, prop::FontStack, prop::Underline,
                 prop::Strikethrough, prop::UnderlineOffset, prop::UnderlineSize, prop::StrikethroughOffset,
                 prop::StrikethroughSize, prop::LetterSpacing, prop::WordSpacing, prop::Wrap, prop::FontFeatures,
                 prop::FontVariations, prop::FontWidth, prop::Brush>;

void apply(ResolvedStyle& style, const StyleProperty& p);

// Whether line metrics are rounded to whole pixels.
enum class LineRounding : std::uint8_t { WholePixels, Exact };

class RangedBuilder {
 public:
  // `scale` multiplies sizes and spacings.
  explicit RangedBuilder(std::string_view text, float scale = 1.0f,
                         LineRounding rounding = LineRounding::WholePixels)
      : text_(text), scale_(scale), quantize_(rounding == LineRounding::WholePixels) {}

  void push_default(StyleProperty p) { defaults_.push_back(std::move(p)); }
  // Ranges past the text are cut to it; empty ones are ignored.
  void push(StyleProperty p, std::size_t start, std::size_t end);

  std::string_view text() const { return text_; }
  float scale() const { return scale_; }
  bool quantize() const { return quantize_; }
  // The default style after every default push.
  ResolvedStyle default_style() const;
  // Consecutive byte ranges covering the text, each with its style; adjacent ranges with
  // equal styles are merged.
  std::vector<std::pair<ByteRange, ResolvedStyle>> resolve() const;

 private:
  std::string_view text_;
  float scale_;
  bool quantize_;
  std::vector<StyleProperty> defaults_;
  std::vector<std::pair<ByteRange, StyleProperty>> ranged_;
};

}  // namespace quorbel_text
