/*
 * Reads and writes PNG files through Cairo and measures how far two images differ in colour.
 * RgbaImage holds straight alpha while Cairo's ARGB32 is premultiplied, so writing multiplies and
 * reading divides. Under partial alpha the 8-bit rounding can shift a colour slightly on a round
 * trip.
 */
#include "scene/png.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace scene {

bool write_png(const RgbaImage& image, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                                  static_cast<int>(image.height));
  // On failure Cairo returns a surface in an error state and not null, so it is still destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const auto p = image.pixel(x, y);
      const std::uint32_t a = p[3];
      // Rounds down: a channel of 200 at alpha 128 is stored as 100.
      const std::uint32_t v = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
      std::memcpy(d + static_cast<std::size_t>(y) * stride + x * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

std::optional<RgbaImage> read_png(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  // Draw into ARGB32 whatever format the file decoded to.
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  cairo_surface_flush(argb);
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  const unsigned char* d = cairo_image_surface_get_data(argb);
  const int stride = cairo_image_surface_get_stride(argb);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      std::memcpy(&v, d + static_cast<std::size_t>(y) * stride + x * 4, 4);
      const std::uint32_t a = v >> 24;
      // Rounds to nearest: 100 at alpha 128 comes back as 199. Alpha 0 would divide by zero and
      // gives black, and the cap covers channels above their alpha.
      auto un = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      std::uint8_t* px = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      px[0] = un((v >> 16) & 0xff);
      px[1] = un((v >> 8) & 0xff);
      px[2] = un(v & 0xff);
      px[3] = static_cast<std::uint8_t>(a);
    }
  }
  cairo_surface_destroy(argb);
  return image;
}

// Alpha is ignored. Each pixel counts by its worst channel: differences of 3, 10 and 0 add 10 to
// the total, and count once as off under a threshold of 8. Images of different size have no
// result.
std::optional<ImageDifference> compare_rgb(const RgbaImage& a, const RgbaImage& b, int off_threshold) {
  if (a.width != b.width || a.height != b.height) return std::nullopt;
  std::size_t off = 0;
  double total = 0;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      const auto p = a.pixel(x, y);
      const auto q = b.pixel(x, y);
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{p[c]} - int{q[c]}));
      total += worst;
      off += worst > off_threshold;
    }
  }
  // At least 1, so that empty images give 0 and not 0 divided by 0.
  const double pixels = std::max(1.0, static_cast<double>(a.width) * a.height);
  return ImageDifference{static_cast<double>(off) / pixels, total / pixels};
}

}  // namespace scene
