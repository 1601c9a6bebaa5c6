/*
 * Passes a scene to the rasteriser after telling it which images to treat as stale, and turns its
 * errors into RasterError. The list of announced identities persists between renders, so an image
 * is invalidated when first met and not on each frame.
 */
#include "quorbel_raster/renderer.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorbel_raster {

std::string to_string(const RasterError& e) {
  return fmt::format("cairo {}: {}", e.kind == RasterError::Kind::Init ? "init" : "render", e.text);
}

std::expected<Renderer, RasterError> Renderer::create() {
  return Renderer();
}

std::expected<void, RasterError> Renderer::render_to_view(const scene::Scene& scene, scene::RgbaImage& target,
                                                          std::uint32_t width, std::uint32_t height,
                                                          const scene::Color& base, scene::PixelRect* changed,
                                                          scene::Redraw redraw) {
  const auto& patches = scene.encoding().resources.patches;
  if (patches.empty()) {
    // Only an empty patch list forgets the identities; a scene with patches but no image among
    // them keeps the list.
    imagenes_vistas_.clear();
  } else {
    for (const scene::Patch& p : patches) {
      const auto* img = std::get_if<scene::ImagePatch>(&p);
      if (!img) continue;
      const std::uint64_t id = img->image.data.id();
      if (std::find(imagenes_vistas_.begin(), imagenes_vistas_.end(), id) == imagenes_vistas_.end()) {
        imagenes_vistas_.push_back(id);
        // This has to come before the render below, which would otherwise draw from the copy kept
        // for this identity.
        motor_.invalidate_image(id);
      }
    }
  }
  auto r = motor_.render(scene, base, width, height, target, changed, redraw);
  if (!r)
    return std::unexpected(RasterError{RasterError::Kind::Render, std::string(scene::to_string(r.error()))});
  return {};
}

}  // namespace quorbel_raster
