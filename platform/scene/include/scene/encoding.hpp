#pragma once
// The encoded form of a scene: the streams the rasteriser decodes and fingerprints hash.
//
// Paths: `path_tags` holds one byte per element; segment coordinates follow in `path_data`
// as f32 bit patterns, in the path's local space. A Transform tag takes the next entry of
// `transforms` for the paths after it, a Style tag the next entry of `styles`; PathEnd closes
// one path. Draws: each entry of `draw_tags` takes its words from `draw_data` (layouts below)
// and, unless noted, the next completed path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "scene/blend.hpp"
#include "scene/brush.hpp"

namespace scene {

enum class PathTag : std::uint8_t {
  MoveTo = 1,   // 2 words
  LineTo = 2,   // 2 words
  QuadTo = 3,   // 4 words
  CubicTo = 4,  // 6 words
  Close = 5,
  PathEnd = 6,
  Transform = 7,
  Style = 8,
};

// Draw-data layouts, in words (f = f32 bit pattern, BT = six words of brush transform):
//   Color           r g b a (f, straight alpha)
//   LinearGradient  patch, x0 y0 x1 y1 (f), BT
//   RadialGradient  patch, x0 y0 r0 x1 y1 r1 (f), BT
//   SweepGradient   patch, cx cy a0 a1 (f), BT
//   Image           patch, sampler (x_extend | y_extend << 2 | quality << 4), alpha (f), BT
//   BlurRect        r g b a, x0 y0 x1 y1, radius, std_dev (f); its path bounds the blur
//   BeginClip       blend (mix << 8 | compose), alpha (f), kind (0 layer, 1 luminance mask);
//                   its path is the clip, its style's fill rule the clip rule
//   EndClip         nothing; takes no path
//   GlyphRun        run index; takes no path; the next draw is the run's brush and takes
//                   no path either
enum class DrawTag : std::uint32_t {
  Color = 1,
  LinearGradient = 2,
  RadialGradient = 3,
  SweepGradient = 4,
  Image = 5,
  BlurRect = 6,
  BeginClip = 7,
  EndClip = 8,
  GlyphRun = 9,
};

// How many draw-data words a draw with this tag takes.
constexpr std::size_t draw_data_words(DrawTag tag) {
  switch (tag) {
    case DrawTag::Color: return 4;
    case DrawTag::LinearGradient: return 1 + 4 + 6;
    case DrawTag::RadialGradient: return 1 + 6 + 6;
    case DrawTag::SweepGradient: return 1 + 4 + 6;
    case DrawTag::Image: return 1 + 2 + 6;
    case DrawTag::BlurRect: return 10;
    case DrawTag::BeginClip: return 3;
    case DrawTag::EndClip: return 0;
    case DrawTag::GlyphRun: return 1;
  }
  return 0;
}

// Six f32: the four matrix entries (a b c d), then the translation (e f).
struct Transform {
  std::array<float, 6> m{1, 0, 0, 1, 0, 0};
  static Transform from_affine(const geometry::Affine& a);
  geometry::Affine to_affine() const;
  bool operator==(const Transform&) const = default;
};

// Word 0: bit 31 set for strokes; fills: bit 0 the even-odd rule; strokes: bits 0-1 join,
// 2-3 start cap, 4-5 end cap, bits 8-23 miter limit in 8.8 fixed point. Word 1: line width (f).
struct Style {
  std::uint32_t flags_and_miter = 0;
  std::uint32_t line_width = 0;
  static constexpr std::uint32_t STROKE = 1u << 31;
  bool operator==(const Style&) const = default;
};

// A font file and the face within it.
struct FontData {
  Blob data;
  std::uint32_t index = 0;
};

struct Glyph {
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  constexpr bool operator==(const Glyph&) const = default;
};

struct RampPatch {
  std::uint32_t draw_data_offset = 0;
  std::uint32_t stops_begin = 0;
  std::uint32_t stops_end = 0;
  Extend extend = Extend::Pad;
};
struct GlyphRunPatch {
  std::uint32_t index = 0;
};
struct ImagePatch {
  std::uint32_t draw_data_offset = 0;
  Image image;
};
using Patch = std::variant<RampPatch, GlyphRunPatch, ImagePatch>;

struct GlyphRunRecord {
  FontData font;
  Transform transform;
  bool has_glyph_transform = false;
  Transform glyph_transform;
  float font_size = 16.0f;
  bool hint = false;
  Style style;                      // fill rule or stroke parameters of the glyphs
  std::vector<float> dash_pattern;  // strokes only
  float dash_offset = 0.0f;
  std::uint32_t glyphs_begin = 0;
  std::uint32_t glyphs_end = 0;
  std::uint32_t coords_begin = 0;
  std::uint32_t coords_end = 0;
};

struct Resources {
  std::vector<Patch> patches;
  std::vector<ColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<GlyphRunRecord> glyph_runs;
  std::vector<std::int16_t> normalized_coords;

  void clear();
};

struct Counters {
  std::uint32_t paths = 0;
  std::uint32_t path_segments = 0;
  std::uint32_t clips = 0;
  std::uint32_t open_clips = 0;
  std::uint32_t flags = 0;  // FLAG_* below
  static constexpr std::uint32_t FLAG_LUMINANCE_MASK = 1;
  static constexpr std::uint32_t FLAG_BLUR = 2;
  bool operator==(const Counters&) const = default;
};

struct Encoding {
  std::vector<std::uint8_t> path_tags;
  std::vector<std::uint32_t> path_data;
  std::vector<std::uint32_t> draw_tags;
  std::vector<std::uint32_t> draw_data;
  std::vector<Transform> transforms;
  std::vector<Style> styles;
  Resources resources;
  Counters counters;

  void clear();
  bool empty() const { return draw_tags.empty(); }
};

}  // namespace scene
