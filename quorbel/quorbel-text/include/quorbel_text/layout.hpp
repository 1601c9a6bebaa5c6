#pragma once
// A text layout: shaped glyph runs broken into lines and aligned, with the geometry that
// selection needs. Layout coordinates: origin at the layout's top-left corner, x to the
// right, y downwards, in pixels. Byte offsets index the UTF-8 text the layout was made of.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "scene/encoding.hpp"

namespace quorbel_text {

// Horizontal alignment code: 0 start, 1 centre, 2 end, 3 justified.
enum class TextAlign : std::uint8_t { Start = 0, Center = 1, End = 2, Justify = 3 };

// The colour of a run of a coloured layout: sRGB, straight alpha.
struct RunBrush {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  constexpr bool operator==(const RunBrush&) const = default;
};

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  constexpr bool operator==(const ByteRange&) const = default;
  constexpr bool empty() const { return end <= start; }
};

// Font metrics of a run, in pixels. Offsets are distances above the baseline (positive up).
struct RunMetrics {
  float ascent = 0.0f;
  float descent = 0.0f;  // positive below the baseline
  float leading = 0.0f;
  float underline_offset = 0.0f;
  float underline_size = 0.0f;
  float strikethrough_offset = 0.0f;
  float strikethrough_size = 0.0f;
};

// What the engine proposes when a face lacks the requested style; never applied when drawn.
struct Synthesis {
  bool embolden = false;
  float skew_degrees = 0.0f;
};

struct RunStyle {
  std::optional<RunBrush> brush;  // coloured layouts only
  bool underline = false;
  bool strikethrough = false;
  std::optional<float> underline_offset;  // the style's own values, when it sets them
  std::optional<float> underline_size;
  std::optional<float> strikethrough_offset;
  std::optional<float> strikethrough_size;
};

// One glyph, positioned relative to its run: x from the run's start, y from the baseline.
struct PositionedGlyph {
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  float advance = 0.0f;
};

// A cluster: the glyphs of a run that stand for one stretch of text, the unit of selection.
struct Cluster {
  ByteRange text;
  float x = 0.0f;        // from the run's start, left edge in visual order
  float advance = 0.0f;  // after letter, word spacing and justification
  std::uint32_t glyph_begin = 0;  // its glyphs in Run::glyphs
  std::uint32_t glyph_end = 0;
  bool whitespace = false;
  bool hard_break = false;
};

struct Run {
  std::uint32_t font = 0;  // index into Layout::fonts()
  float font_size = 0.0f;
  float offset = 0.0f;  // x of the run's left edge in layout coordinates
  float advance = 0.0f;
  float baseline = 0.0f;  // y of the baseline in layout coordinates
  RunMetrics metrics;
  RunStyle style;
  Synthesis synthesis;
  ByteRange text;
  std::uint8_t bidi_level = 0;                 // odd: right to left
  std::vector<PositionedGlyph> glyphs;         // visual order
  std::vector<Cluster> clusters;               // visual order

  bool is_rtl() const { return (bidi_level & 1) != 0; }
};

struct Line {
  ByteRange text;
  std::vector<Run> runs;  // visual order
  float top = 0.0f;
  float height = 0.0f;
  float baseline = 0.0f;
  float ascent = 0.0f;   // above the baseline, quantised
  float descent = 0.0f;  // below the baseline, quantised
  float offset = 0.0f;   // alignment offset of the line's left edge
  float advance = 0.0f;  // without trailing whitespace
  float full_advance = 0.0f;
  bool hard_break = false;  // ends with a mandatory break
};

class Layout {
 public:
  struct Data {
    std::vector<Line> lines;
    std::vector<scene::FontData> fonts;
    float width = 0.0f;       // widest line without trailing whitespace
    float full_width = 0.0f;  // widest line with it
    float height = 0.0f;
    std::size_t text_len = 0;
    bool rtl = false;  // base direction
  };

  Layout() : data_(std::make_shared<const Data>()) {}
  explicit Layout(Data d) : data_(std::make_shared<const Data>(std::move(d))) {}

  std::span<const Line> lines() const { return data_->lines; }
  std::span<const scene::FontData> fonts() const { return data_->fonts; }
  float width() const { return data_->width; }
  float full_width() const { return data_->full_width; }
  float height() const { return data_->height; }
  std::size_t text_len() const { return data_->text_len; }
  bool is_rtl() const { return data_->rtl; }
  bool empty() const { return data_->lines.empty(); }

 private:
  // Layouts are immutable once built; copies share their data.
  std::shared_ptr<const Data> data_;
};

// A position between two characters: the byte offset of the next character, and which
// side it belongs to where a line wraps (the end of the upper line or the start of the next).
struct Cursor {
  enum class Affinity : std::uint8_t { Downstream, Upstream };
  std::size_t index = 0;
  Affinity affinity = Affinity::Downstream;

  // The cursor nearest the point (layout coordinates); the end of the text past the last line.
  static Cursor from_point(const Layout& layout, float x, float y);
  constexpr bool operator==(const Cursor&) const = default;
};

struct SelectionRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  constexpr bool operator==(const SelectionRect&) const = default;
};

class Selection {
 public:
  Selection() = default;
  Selection(Cursor anchor, Cursor focus) : anchor_(anchor), focus_(focus) {}
  // A collapsed selection at the cursor nearest the point.
  static Selection from_point(const Layout& layout, float x, float y);

  // The same anchor, the focus moved to the point.
  [[nodiscard]] Selection extend_to_point(const Layout& layout, float x, float y) const;
  Cursor anchor() const { return anchor_; }
  Cursor focus() const { return focus_; }
  bool is_collapsed() const { return anchor_.index == focus_.index; }
  // The selected bytes, start not after end.
  ByteRange text_range() const;
  // Highlight rectangles in layout coordinates, one per line and visual stretch.
  std::vector<SelectionRect> geometry(const Layout& layout) const;

 private:
  Cursor anchor_;
  Cursor focus_;
};

}  // namespace quorbel_text
