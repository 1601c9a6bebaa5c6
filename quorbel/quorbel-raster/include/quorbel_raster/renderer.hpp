#pragma once
// The toolkit's scene renderer: rasterises a recorded scene into an RGBA8 image that the
// frame pipeline uploads into the window's intermediate texture.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "scene/raster.hpp"
#include "scene/scene.hpp"

namespace quorbel_raster {

struct RasterError {
  enum class Kind : std::uint8_t { Init, Render };
  Kind kind = Kind::Render;
  std::string text;  // the rasteriser's own message
};
// "cairo init: <text>" or "cairo render: <text>".
std::string to_string(const RasterError& e);

class Renderer {
 public:
  // The vector-scene rasteriser with its caches; fails with Init when it cannot be made.
  static std::expected<Renderer, RasterError> create();

  // Clears `target` to `base` (sRGB, straight alpha) and draws the scene at width × height
  // pixels; `target` then holds straight-alpha RGBA8 rows, top row first. `changed`,
  // when given, receives the bounding box of the pixels that differ from what
  // `target` held before (all of them when its size was another). With Redraw::Changed only
  // the rows whose draws changed since the last render into `target` are drawn again, to
  // the same pixels; the caller then leaves `target` as that render left it.
  std::expected<void, RasterError> render_to_view(const scene::Scene& scene, scene::RgbaImage& target,
                                                  std::uint32_t width, std::uint32_t height,
                                                  const scene::Color& base,
                                                  scene::PixelRect* changed = nullptr,
                                                  scene::Redraw redraw = scene::Redraw::Full);
  // The first render's memory at width × height, made ahead (see scene::Rasterizer::prepare).
  void prepare(std::uint32_t width, std::uint32_t height, scene::RgbaImage& target) {
    motor_.prepare(width, height, target);
  }
  // What the last render drew (all rows, or how many).
  const scene::RenderPass& last_pass() const { return motor_.last_pass(); }

  // Image identities already announced to the rasteriser as stale, in the order first met.
  const std::vector<std::uint64_t>& imagenes_vistas() const { return imagenes_vistas_; }

 private:
  Renderer() = default;

  scene::Rasterizer motor_;
  std::vector<std::uint64_t> imagenes_vistas_;
};

}  // namespace quorbel_raster
