#pragma once
// The one walk over a scene's encoding: the draws in order, the stream positions each
// takes its path and words from, the assembly of each path from its tags and
// coordinates, and what becomes of what cannot be read. The rasteriser draws what it
// visits and the damage scan keys it, so both see the same draws in the same order.
//
// A visitor is called with the walk standing at one draw:
//   brush(walk, tag)             a fill or stroke (Color, a gradient, Image); reads its path
//   blur(walk)                   a blurred rounded rectangle; reads its path, which bounds it
//   begin_clip(walk, grouping)   a layer opens; reads its path, the clip; `Isolated`: it is
//                                drawn as its own group (isolated_layers)
//   end_clip(walk)               the innermost open layer closes; never without one open,
//                                and every layer still open when the draws end is closed
//   glyph_run(walk, run, tag)    a glyph run (its index) and its brush's tag; no path
// A draw's words (`word`) are its own, the brush's for a glyph run; a visitor that reads
// no path of a draw that takes one skips it (`skip_path`), so that the streams move on.
// The walk stops at a draw tag it does not know.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scene/encoding.hpp"

namespace scene::walk {

// For each layer of the encoding in order, whether it must be drawn as its own group: a
// plain layer (normal blend, opacity 1) is drawn as a bare clip, except when a layer inside
// it reads its backdrop (another blend, a composition, a luminance mask).
std::vector<bool> isolated_layers(const Encoding& enc);

// How a layer is drawn: a bare clip, or its own group composited when it closes.
enum class Grouping : std::uint8_t { Bare, Isolated };

// Where a path starts: the transform and style its segments are drawn under.
struct PathStart {
  bool empty = false;       // it ends before any segment
  bool invertible = false;  // its transform is finite and invertible
  const geometry::Affine& transform;
  const Transform& encoded;  // the same transform, as the stream holds it
};

// One segment of a path. `words` are its coordinates, x and y pairs of f32 bit
// patterns, as many of them as the stream still holds.
struct Segment {
  PathTag tag;  // MoveTo, LineTo, QuadTo, CubicTo, Close, or a tag no path has
  std::span<const std::uint32_t> words;
  // A point was set before it; a segment other than a MoveTo before any point starts
  // at the origin.
  bool has_current_point = false;
  // Everything of the path up to and including this segment is whole and finite, and
  // its transform invertible: the segment can be drawn.
  bool readable = false;
};

struct PathRead {
  bool ended = false;     // its PathEnd was reached (else the streams ran out)
  bool drawable = false;  // ended, whole, finite and under an invertible transform
};

inline float word_float(std::uint32_t w) {
  return std::bit_cast<float>(w);
}

// True when `a` is finite and invertible: what can be drawn under.
inline bool invertible(const geometry::Affine& a) {
  for (double v : a.coeffs()) {
    if (!std::isfinite(v)) return false;
  }
  const double det = a.determinant();
  return det != 0.0 && std::isfinite(det) && std::abs(det) > 1e-12;
}

class Walk {
 public:
  explicit Walk(const Encoding& enc) : enc_(enc) {}

  template <class Visitor>
  void run(Visitor& v) {
    const std::vector<bool> isolate = isolated_layers(enc_);
    std::size_t clip_ordinal = 0;
    const auto& tags = enc_.draw_tags;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const auto tag = static_cast<DrawTag>(tags[i]);
      switch (tag) {
        case DrawTag::Color:
        case DrawTag::LinearGradient:
        case DrawTag::RadialGradient:
        case DrawTag::SweepGradient:
        case DrawTag::Image:
          v.brush(*this, tag);
          break;
        case DrawTag::BlurRect:
          v.blur(*this);
          break;
        case DrawTag::BeginClip:
          v.begin_clip(*this, clip_ordinal < isolate.size() && isolate[clip_ordinal] ? Grouping::Isolated
                                                                                     : Grouping::Bare);
          ++clip_ordinal;
          ++open_layers_;
          break;
        case DrawTag::EndClip:
          if (open_layers_ == 0) continue;  // nothing to close: no draw
          --open_layers_;
          v.end_clip(*this);
          break;
        case DrawTag::GlyphRun: {
          const std::uint32_t run = word(0);
          dd_ += draw_data_words(tag);
          if (i + 1 < tags.size()) {
            const auto brush = static_cast<DrawTag>(tags[++i]);
            v.glyph_run(*this, run, brush);
            next_draw(brush);
          }
          continue;
        }
        default:
          close_layers(v);  // an encoding this walk does not know: stop rather than guess
          return;
      }
      next_draw(tag);
    }
    close_layers(v);
  }

  // The draw's place among the draws visited, from 0.
  std::size_t index() const { return index_; }

  // Word k of the draw's data; 0 past the end of the stream.
  std::uint32_t word(std::size_t k) const {
    const std::size_t at = dd_ + k;
    return at < enc_.draw_data.size() ? enc_.draw_data[at] : 0u;
  }
  float fword(std::size_t k) const { return word_float(word(k)); }

  // The transform and style of the last path read (the streams' current ones).
  const geometry::Affine& transform() const { return xf_; }
  const Transform& encoded_transform() const { return encoded_; }
  const Style& style() const { return style_; }

  // Reads the draw's path: `sink.begin(PathStart)` when its first segment comes (or its
  // end, for an empty path), then `sink.segment(Segment)` for each segment.
  template <class Sink>
  PathRead path(Sink& sink) {
    const auto& tags = enc_.path_tags;
    const auto& pd = enc_.path_data;
    bool ok = true, started = false, invertible = false, have_point = false;
    auto start = [&](bool empty) {
      started = true;
      invertible = walk::invertible(xf_);
      sink.begin(PathStart{empty, invertible, xf_, encoded_});
    };
    while (pti_ < tags.size()) {
      const auto tag = static_cast<PathTag>(tags[pti_++]);
      switch (tag) {
        case PathTag::Transform:
          if (ti_ < enc_.transforms.size()) {
            encoded_ = enc_.transforms[ti_++];
            xf_ = encoded_.to_affine();
          }
          break;
        case PathTag::Style:
          if (si_ < enc_.styles.size()) style_ = enc_.styles[si_++];
          break;
        case PathTag::PathEnd:
          if (!started) start(true);
          return {true, ok && invertible};
        default: {
          if (!started) start(false);
          const std::size_t n = coordinate_words(tag);
          const std::size_t from = std::min(pdi_, pd.size());
          const std::span<const std::uint32_t> words(pd.data() + from, std::min(pdi_ + n, pd.size()) - from);
          if (words.size() < n || tag_unknown(tag)) ok = false;
          for (const std::uint32_t w : words) {
            if (!std::isfinite(word_float(w))) ok = false;
          }
          sink.segment(Segment{tag, words, have_point, ok && invertible});
          pdi_ += n;
          if (n > 0) have_point = true;
        }
      }
    }
    return {};  // the streams ended early
  }

  // Reads past the draw's path, building nothing; its transform and style take effect.
  PathRead skip_path() {
    NoSink none;
    return path(none);
  }

 private:
  struct NoSink {
    void begin(const PathStart&) {}
    void segment(const Segment&) {}
  };

  static bool tag_unknown(PathTag tag) { return tag != PathTag::Close && coordinate_words(tag) == 0; }
  static std::size_t coordinate_words(PathTag tag) {
    switch (tag) {
      case PathTag::MoveTo:
      case PathTag::LineTo:
        return 2;
      case PathTag::QuadTo:
        return 4;
      case PathTag::CubicTo:
        return 6;
      default:
        return 0;
    }
  }

  void next_draw(DrawTag tag) {
    dd_ += draw_data_words(tag);
    ++index_;
  }

  template <class Visitor>
  void close_layers(Visitor& v) {
    while (open_layers_ > 0) {
      --open_layers_;
      v.end_clip(*this);
      ++index_;
    }
  }

  const Encoding& enc_;
  std::size_t pti_ = 0, pdi_ = 0, ti_ = 0, si_ = 0, dd_ = 0;
  std::size_t index_ = 0;
  std::size_t open_layers_ = 0;
  Transform encoded_;
  geometry::Affine xf_;
  Style style_;
};

}  // namespace scene::walk
