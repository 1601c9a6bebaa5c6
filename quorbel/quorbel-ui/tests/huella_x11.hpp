#pragma once
// What the latency benchmarks watch for: a fingerprint of a window's pixels,
// read back from the X server, so a change on screen is seen where it lands.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>

namespace quorbel_prueba {

// FNV-1a of the window's pixels in rows [y, y + h) of a 1280-wide window.
inline std::uint64_t huella_filas(Display* d, Window w, int y, int h) {
  XImage* img = XGetImage(d, w, 0, y, 1280, static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (img == nullptr) return 0;
  std::uint64_t x = 1469598103934665603ull;
  const std::size_t n = static_cast<std::size_t>(img->bytes_per_line) * static_cast<std::size_t>(img->height);
  for (std::size_t i = 0; i < n; ++i) x = (x ^ static_cast<unsigned char>(img->data[i])) * 1099511628211ull;
  XDestroyImage(img);
  return x;
}

}  // namespace quorbel_prueba
