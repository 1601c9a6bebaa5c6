#pragma once
// The compositing passes the frame pipeline runs over a frame's textures after the
// scene has been drawn: a backdrop blur and a colour matrix applied in place to a
// rectangle, and a textured quad drawn over the target with alpha blending (the
// overlay and the over layers).
//
// Each compositor is made once per device stack and records its passes into the
// command buffer of the frame it is given; nothing is submitted here. Uniform
// buffers and descriptor sets are made per call and released once the frame's work
// has run. A compositor made on an empty stack (the headless tests) checks its
// arguments, records nothing and answers as if it had.
//
// Main thread only, like the frames.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace quorbel_hal {

class Hal;
class Frame;
class Textura;

namespace detail {
struct PipelineVk;
}

// A rectangle of a target in physical pixels.
struct RectPx {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// The pixels both passes of a blur or colour filter may write: the rectangle cut to
// the target, in whole pixels (truncated, saturating); empty when nothing is left.
struct RegionPx {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool vacia() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const RegionPx&) const = default;
};
RegionPx region_px(RectPx rect, std::uint32_t width, std::uint32_t height);

// min(ceil(3σ), 32): the taps on each side of a blur's centre.
float radio_desenfoque(float sigma);

// Blurs rectangles of a target in place: a horizontal pass into a scratch texture of
// the target's size, then a vertical pass back into the target.
class BlurCompositor {
 public:
  static std::expected<BlurCompositor, std::string> create(const Hal& hal);
  BlurCompositor(BlurCompositor&&) noexcept;
  BlurCompositor& operator=(BlurCompositor&&) noexcept;
  ~BlurCompositor();

  // Gaussian blur of `rect` of `target` (width × height pixels) with `sigma` pixels.
  // Records nothing (false) for sigma ≤ 0, an empty target or a rectangle outside it.
  // Pixels outside the rectangle are never written.
  std::expected<bool, std::string> blur(Frame& frame, const Textura& target, std::uint32_t width,
                                        std::uint32_t height, RectPx rect, float sigma);

  // The scratch texture, absent until the first blur; replaced when the size changes.
  const std::shared_ptr<Textura>& scratch() const { return scratch_; }

 private:
  BlurCompositor() = default;
  std::unique_ptr<detail::PipelineVk> pipeline_;
  std::shared_ptr<Textura> scratch_;
};

// A colour matrix of 20 values in rows of five: the coefficients of red, green, blue
// and alpha, then the offset, for the output's red, green, blue and alpha in turn.
using MatrizColor = std::array<float, 20>;

// Applies colour matrices to rectangles of a target in place: the filtered rectangle
// into a scratch texture, then copied back.
class ColorFilterCompositor {
 public:
  static std::expected<ColorFilterCompositor, std::string> create(const Hal& hal);
  ColorFilterCompositor(ColorFilterCompositor&&) noexcept;
  ColorFilterCompositor& operator=(ColorFilterCompositor&&) noexcept;
  ~ColorFilterCompositor();

  // Filters `rect` of `target` with `matrix`; false (nothing recorded) for an empty
  // target or a rectangle outside it.
  std::expected<bool, std::string> apply(Frame& frame, const Textura& target, std::uint32_t width,
                                         std::uint32_t height, RectPx rect, const MatrizColor& matrix);

  const std::shared_ptr<Textura>& scratch() const { return scratch_; }

 private:
  ColorFilterCompositor() = default;
  std::unique_ptr<detail::PipelineVk> pipeline_;
  std::shared_ptr<Textura> scratch_;
};

// QUORBEL_OVERLAY_BLEND, read anew: "straight" (trimmed, any ASCII case) blends
// straight alpha; anything else, or unset, premultiplied alpha.
bool mezcla_recta();

// Draws a texture over a quad of a target with alpha blending.
class OverlayCompositor {
 public:
  // Reads QUORBEL_OVERLAY_BLEND.
  static std::expected<OverlayCompositor, std::string> create(const Hal& hal);
  OverlayCompositor(OverlayCompositor&&) noexcept;
  OverlayCompositor& operator=(OverlayCompositor&&) noexcept;
  ~OverlayCompositor();

  // Whether sources are blended as straight alpha (else premultiplied).
  bool recta() const { return recta_; }

  // `source` over the quad of `target` with corners in normalised device coordinates,
  // y upwards, (x0, y0) the upper left. Each call has its own uniforms, so several
  // calls recorded into one frame each land at their own corners.
  std::expected<void, std::string> composite_ndc(Frame& frame, const Textura& target, const Textura& source,
                                                 float x0, float y0, float x1, float y1);
  // The same over a rectangle in pixels of a target of width × height; the quad is
  // not clipped to the target, the GPU clips it.
  std::expected<void, std::string> composite_rect(Frame& frame, const Textura& target, const Textura& source,
                                                  RectPx rect, std::uint32_t width, std::uint32_t height);
  // The same over the whole target.
  std::expected<void, std::string> composite(Frame& frame, const Textura& target, const Textura& source);

 private:
  OverlayCompositor() = default;
  std::unique_ptr<detail::PipelineVk> pipeline_;
  bool recta_ = false;
};

}  // namespace quorbel_hal
