#pragma once
// Reference images: renders compared with PNG files, with a tolerance for
// anti-aliasing differences.

#include <gtest/gtest.h>

#include <string>

#include "scene/png.hpp"

namespace quorbel_compositor::testing {

// Compares an opaque render with the PNG at `referencia`; the render is written
// beside the test binary as `actual` for looking at.
inline ::testing::AssertionResult igual_a_png(const scene::RgbaImage& img, const std::string& referencia,
                                              const std::string& actual) {
  scene::write_png(img, actual);
  const auto ref = scene::read_png(referencia);
  if (!ref) return ::testing::AssertionFailure() << "no reference " << referencia << "; see " << actual;
  const auto d = scene::compare_rgb(img, *ref);
  if (!d) return ::testing::AssertionFailure() << "size differs from " << referencia << "; see " << actual;
  // Anti-aliasing differences pass; a moved edge, a missing clip or a lost shadow does not.
  if (d->off_fraction >= 0.005 || d->mean >= 1.5) {
    return ::testing::AssertionFailure() << d->off_fraction << " of the pixels off, mean difference " << d->mean
                                         << "; see " << actual;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quorbel_compositor::testing
