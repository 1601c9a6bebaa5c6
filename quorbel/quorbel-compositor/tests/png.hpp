#pragma once
// Reference images: straight-alpha RGBA8 renders written to and compared with PNG
// files through Cairo, with a tolerance for anti-aliasing differences.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scene/raster.hpp"

namespace quorbel_compositor::testing {

inline void escribir_png(const scene::RgbaImage& img, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(img.width),
                                                  static_cast<int>(img.height));
  cairo_surface_flush(s);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const auto p = img.pixel(x, y);
      const std::uint32_t a = p[3];
      const std::uint32_t v = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
      std::memcpy(d + y * stride + x * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// Compares an opaque render with the PNG at `referencia`; the render is written
// beside the test binary as `<nombre>.actual.png` for looking at.
inline ::testing::AssertionResult igual_a_png(const scene::RgbaImage& img, const std::string& referencia,
                                              const std::string& actual) {
  escribir_png(img, actual);
  cairo_surface_t* ref = cairo_image_surface_create_from_png(referencia.c_str());
  if (cairo_surface_status(ref) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(ref);
    return ::testing::AssertionFailure() << "no reference " << referencia << "; see " << actual;
  }
  if (static_cast<std::uint32_t>(cairo_image_surface_get_width(ref)) != img.width ||
      static_cast<std::uint32_t>(cairo_image_surface_get_height(ref)) != img.height) {
    cairo_surface_destroy(ref);
    return ::testing::AssertionFailure() << "size differs from " << referencia << "; see " << actual;
  }
  cairo_surface_flush(ref);
  const unsigned char* d = cairo_image_surface_get_data(ref);
  const int stride = cairo_image_surface_get_stride(ref);
  std::size_t fuera = 0;
  double total = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, d + y * stride + x * 4, 4);
      const auto p = img.pixel(x, y);
      const int want[3] = {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                           static_cast<int>(v & 0xff)};
      int peor = 0;
      for (int c = 0; c < 3; ++c) peor = std::max(peor, std::abs(want[c] - p[c]));
      total += peor;
      fuera += peor > 48;
    }
  }
  cairo_surface_destroy(ref);
  const double pixeles = static_cast<double>(img.width) * img.height;
  // Anti-aliasing differences pass; a moved edge, a missing clip or a lost shadow does not.
  if (fuera / pixeles >= 0.005 || total / pixeles >= 1.5) {
    return ::testing::AssertionFailure()
           << fuera << " pixels off, mean difference " << total / pixeles << "; see " << actual;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorbel_compositor::testing
