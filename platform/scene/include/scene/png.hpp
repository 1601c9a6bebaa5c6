#pragma once
// PNG files of straight-alpha RGBA8 images, and the difference between two images:
// what reference-image checks and screenshots compare.

#include <cstddef>
#include <optional>
#include <string>

#include "scene/raster.hpp"

namespace scene {

// Writes `image` as a PNG; false when the file could not be written.
bool write_png(const RgbaImage& image, const std::string& path);
// The PNG at `path` as straight-alpha RGBA8, or nullopt when it cannot be read.
std::optional<RgbaImage> read_png(const std::string& path);

struct ImageDifference {
  double off_fraction = 0;  // share of pixels whose worst channel differs by more than the threshold
  double mean = 0;          // mean over pixels of the worst channel difference (0..255)
};
// Compares the colour channels of two images of one size; nullopt when the sizes differ.
std::optional<ImageDifference> compare_rgb(const RgbaImage& a, const RgbaImage& b, int off_threshold = 48);

}  // namespace scene
