#pragma once
// A recorded vector scene: layers, fills, strokes, blurred rounded rectangles and glyph runs,
// kept as an `Encoding` that the rasteriser decodes and fingerprints hash.

#include <optional>
#include <span>

#include "geometry/path.hpp"
#include "geometry/stroke.hpp"
#include "scene/blend.hpp"
#include "scene/brush.hpp"
#include "scene/encoding.hpp"

namespace scene {

using geometry::Rect;
using geometry::Shape;
using geometry::Stroke;

// How the glyphs of a run are painted.
using GlyphStyle = std::variant<Fill, Stroke>;

// One run of glyphs of one font. Glyph positions are in the run's space; `transform` maps it
// to the scene, `glyph_transform` (when set) applies to each glyph about its own origin.
struct GlyphRun {
  FontData font;
  float font_size = 16.0f;
  bool hint = false;
  Affine transform;
  std::optional<Affine> glyph_transform;
  std::span<const std::int16_t> normalized_coords;
  Brush brush = palette::BLACK;
  float brush_alpha = 1.0f;
  GlyphStyle style = Fill::NonZero;
};

class Scene {
 public:
  Scene() = default;

  // Empties the scene, keeping its allocations.
  void reset();

  // Opens a layer: what is drawn until the matching pop is clipped to `clip` (under
  // `transform`, filled with `clip_rule`) and then composited with `blend` and `alpha`.
  void push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip,
                  Fill clip_rule = Fill::NonZero);
  // Opens a layer whose content, when popped, multiplies what lies beneath it by its
  // luminance (of the unpremultiplied colour, times its alpha and `alpha`, cut to 0..1),
  // inside `clip`; outside `clip` what lies beneath is unchanged.
  void push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip);
  // Closes the innermost open layer; does nothing when none is open.
  void pop_layer();

  void fill(Fill rule, const Affine& transform, const Brush& brush, const std::optional<Affine>& brush_transform,
            const Shape& shape);
  void stroke(const Stroke& style, const Affine& transform, const Brush& brush,
              const std::optional<Affine>& brush_transform, const Shape& shape);
  // A rounded rectangle blurred with a Gaussian of `std_dev`, in the transform's space.
  void draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color, double radius,
                                 double std_dev);
  // Fills (0, 0, width, height) with the image under `transform`.
  void draw_image(const ImageBrush& image, const Affine& transform);
  void draw_glyphs(const GlyphRun& run, std::span<const Glyph> glyphs);

  // Appends everything of `other`, its transforms first multiplied by `transform`.
  void append(const Scene& other, const std::optional<Affine>& transform = std::nullopt);

  const Encoding& encoding() const { return enc_; }
  // Layers pushed and not yet popped.
  std::uint32_t open_layers() const { return enc_.counters.open_clips; }

 private:
  void encode_transform(const Affine& t);
  void encode_style(const Style& s);
  void encode_shape(const Shape& shape);
  void encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform, float alpha);

  Encoding enc_;
  bool have_transform_ = false;
  Transform last_transform_;
  bool have_style_ = false;
  Style last_style_;
};

}  // namespace scene
