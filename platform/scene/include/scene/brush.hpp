#pragma once
// What fills and strokes paint with: a solid colour, a gradient or an image.

#include <cstdint>
#include <variant>
#include <vector>

#include "geometry/geometry.hpp"
#include "scene/blob.hpp"
#include "scene/color.hpp"

namespace scene {

using geometry::Affine;
using geometry::Point;

// How a gradient or image continues past its defined area.
enum class Extend : std::uint8_t { Pad, Repeat, Reflect };

struct ColorStop {
  float offset = 0.0f;
  Color color;
  constexpr bool operator==(const ColorStop&) const = default;
};

struct LinearGradient {
  Point start;
  Point end;
  constexpr bool operator==(const LinearGradient&) const = default;
};
// Two circles; the gradient runs from the start circle to the end circle.
struct RadialGradient {
  Point start_center;
  float start_radius = 0.0f;
  Point end_center;
  float end_radius = 0.0f;
  constexpr bool operator==(const RadialGradient&) const = default;
};
// Angles in radians, clockwise on screen from the positive x axis.
struct SweepGradient {
  Point center;
  float start_angle = 0.0f;
  float end_angle = 6.283185307f;
  constexpr bool operator==(const SweepGradient&) const = default;
};
using GradientKind = std::variant<LinearGradient, RadialGradient, SweepGradient>;

struct Gradient {
  GradientKind kind;
  Extend extend = Extend::Pad;
  std::vector<ColorStop> stops;

  static Gradient linear(Point start, Point end) { return {LinearGradient{start, end}, Extend::Pad, {}}; }
  static Gradient radial(Point center, float radius) {
    return {RadialGradient{center, 0.0f, center, radius}, Extend::Pad, {}};
  }
  static Gradient sweep(Point center, float start_angle, float end_angle) {
    return {SweepGradient{center, start_angle, end_angle}, Extend::Pad, {}};
  }
  [[nodiscard]] Gradient with_stops(std::vector<ColorStop> s) const {
    Gradient g = *this;
    g.stops = std::move(s);
    return g;
  }
  [[nodiscard]] Gradient with_extend(Extend e) const {
    Gradient g = *this;
    g.extend = e;
    return g;
  }
  bool operator==(const Gradient&) const = default;
};

enum class ImageFormat : std::uint8_t { Rgba8 };
enum class ImageAlphaType : std::uint8_t { Alpha, AlphaPremultiplied };

// Shared RGBA8 pixel data, rows of width × 4 bytes, top row first. The image is identified
// by its data's identity, never by its pixels.
struct Image {
  Blob data;
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Takes straight-alpha pixels under a fresh identity. A buffer shorter than
  // width × height × 4 is drawn as nothing rather than read past its end.
  static Image from_rgba8(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    return {Blob::from_vector(std::move(pixels)), ImageFormat::Rgba8, ImageAlphaType::Alpha, width, height};
  }
  // True when the data holds at least width × height × 4 bytes.
  bool is_complete() const {
    return static_cast<std::uint64_t>(width) * height * 4 <= data.size();
  }
};

enum class ImageQuality : std::uint8_t { Low, Medium, High };

struct ImageSampler {
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;
  constexpr bool operator==(const ImageSampler&) const = default;
};

// An image with its sampling parameters. As a brush it maps image pixel (0, 0)..(width, height)
// onto the shape's local space (then through the brush transform, when one is given).
struct ImageBrush {
  Image image;
  ImageSampler sampler;

  [[nodiscard]] ImageBrush with_alpha(float a) const {
    ImageBrush b = *this;
    b.sampler.alpha = a;
    return b;
  }
  [[nodiscard]] ImageBrush with_extend(Extend e) const {
    ImageBrush b = *this;
    b.sampler.x_extend = b.sampler.y_extend = e;
    return b;
  }
  [[nodiscard]] ImageBrush with_quality(ImageQuality q) const {
    ImageBrush b = *this;
    b.sampler.quality = q;
    return b;
  }
};

using Brush = std::variant<Color, Gradient, ImageBrush>;

}  // namespace scene
