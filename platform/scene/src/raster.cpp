// The Cairo rasteriser.
//
// Sections: pixel helpers; fonts (FreeType faces shared with Cairo); images; the decoder
// (the walk's visits, paths, brushes, layers, blurred rectangles, glyph runs); Rasterizer.

#include "scene/raster.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>

#include "damage.hpp"
#include "scene/huge_pages.hpp"
#include "walk.hpp"
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

namespace scene {

std::string_view to_string(RenderError e) {
  switch (e) {
    case RenderError::TooLarge:
      return "imagen de destino demasiado grande";
    case RenderError::Cairo:
      return "cairo no pudo dibujar la escena";
  }
  // Reached only by a value outside the enumeration.
  return "error de rasterizado";
}

namespace {

// ---- pixel helpers -------------------------------------------------------------------

std::uint8_t unit_to_byte(double v) {
  // The negated test also sends NaN to 0. Otherwise the value is rounded to nearest, so 0.5
  // becomes 128.
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 255;
  return static_cast<std::uint8_t>(v * 255.0 + 0.5);
}

// One of Cairo's ARGB32 pixels (premultiplied, native 0xAARRGGBB) as the straight RGBA
// bytes it stands for, packed little-endian.
std::uint32_t straight_rgba(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  // The division undoes the premultiplication, rounded to nearest: red 64 at alpha 128 becomes
  // 128. Alpha 255 needs none and alpha 0 allows none. The cap at 255 covers a channel larger than
  // its alpha.
  if (a != 0 && a != 255) {
    r = std::min((r * 255 + a / 2) / a, 255u);
    g = std::min((g * 255 + a / 2) / a, 255u);
    b = std::min((b * 255 + a / 2) / a, 255u);
  }
  return r | g << 8 | b << 16 | a << 24;
}

// Pixels converted together: a run of them all opaque or all clear needs no division
// and is converted with shifts the compiler turns into vector code.
constexpr std::uint32_t RUN = 8;

// Converts a row of w pixels into `out`, which holds the row converted before;
// returns the span [first, last) of pixels that changed (first == last: none).
std::pair<std::uint32_t, std::uint32_t> convert_row(const std::uint32_t* in, std::uint8_t* out,
                                                    std::uint32_t w) {
  // An inverted span marks that no pixel has changed yet.
  std::uint32_t first = w, last = 0;
  std::uint32_t x = 0;
  for (; x + RUN <= w; x += RUN) {
    // The top byte of the AND is 255 only when all eight alphas are 255, and the top byte of the
    // OR is 0 only when all eight are 0. One test per run so picks the path.
    std::uint32_t all = 0xffffffffu, any = 0;
    for (std::uint32_t k = 0; k < RUN; ++k) {
      all &= in[x + k];
      any |= in[x + k];
    }
    std::uint32_t px[RUN];
    if (all >> 24 == 255 || any >> 24 == 0) {
      // Opaque or clear: only red and blue trade places (a clear pixel is all zero).
      for (std::uint32_t k = 0; k < RUN; ++k) {
        const std::uint32_t p = in[x + k];
        px[k] = (p & 0xff00ff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
      }
    } else {
      for (std::uint32_t k = 0; k < RUN; ++k) px[k] = straight_rgba(in[x + k]);
    }
    std::uint32_t old[RUN];
    // The old pixels are copied out of the byte buffer, which avoids reading bytes through a
    // pointer to another type and asks for no alignment.
    std::memcpy(old, out + std::size_t{x} * 4, sizeof old);
    if (std::memcmp(old, px, sizeof px) != 0) {
      // The run's first and last changed pixels; the runs go left to right, so only the
      // first changed run sets `first`.
      std::uint32_t k0 = 0, k1 = RUN;
      while (old[k0] == px[k0]) ++k0;
      while (old[k1 - 1] == px[k1 - 1]) --k1;
      if (first == w) first = x + k0;
      last = x + k1;
      std::memcpy(out + std::size_t{x} * 4, px, sizeof px);
    }
  }
  // The pixels after the last whole run, one at a time: a width of 20 is two runs of 8 and 4 of
  // these.
  for (; x < w; ++x) {
    const std::uint32_t p = straight_rgba(in[x]);
    std::uint32_t old;
    std::memcpy(&old, out + std::size_t{x} * 4, 4);
    if (old == p) continue;
    first = std::min(first, x);
    last = x + 1;
    std::memcpy(out + std::size_t{x} * 4, &p, 4);
  }
  // Without a change first is still w and last 0, so this returns the empty span from 0 to 0.
  return {std::min(first, last), last};
}

// Cairo's ARGB32 to straight RGBA rows over what `dst` held; returns the bounding box
// of the pixels that changed.
PixelRect unpremultiply_to_rgba(const std::uint8_t* src, int stride, std::uint32_t w, std::uint32_t h,
                                std::uint8_t* dst) {
  // The box starts inverted and grows by each changed row. Rows come in ascending order, so the
  // last changed one sets y1 directly.
  std::uint32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * stride);
    const auto [first, last] = convert_row(row, dst + static_cast<std::size_t>(y) * w * 4, w);
    if (first == last) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (y0 >= y1) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Converts the rows of `surface` that were drawn (all of them without bands) into `dst`;
// returns the bounding box of the pixels that changed.
PixelRect convert_rows(cairo_surface_t* surface, std::uint32_t w, std::uint32_t h,
                       const std::optional<std::vector<damage::Band>>& bands, std::uint8_t* dst) {
  const std::uint8_t* src = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Without bands the whole surface was drawn and has to be converted.
  if (!bands) return unpremultiply_to_rgba(src, stride, w, h, dst);
  PixelRect box;
  for (const damage::Band& b : *bands) {
    const PixelRect r = unpremultiply_to_rgba(src + static_cast<std::size_t>(b.y0) * stride, stride, w,
                                              b.y1 - b.y0, dst + static_cast<std::size_t>(b.y0) * w * 4);
    if (r.empty()) continue;
    // The conversion counted rows from the band's first one, so the band's offset is added to get
    // rows of the image.
    const std::uint32_t y0 = r.y + b.y0;
    // The first box is taken as it is: a union with the empty box at 0, 0 would stretch the result
    // to the image's corner.
    if (box.empty()) {
      box = {r.x, y0, r.w, r.h};
      continue;
    }
    const std::uint32_t x0 = std::min(box.x, r.x), x1 = std::max(box.x + box.w, r.x + r.w);
    const std::uint32_t top = std::min(box.y, y0), bottom = std::max(box.y + box.h, y0 + r.h);
    box = {x0, top, x1 - x0, bottom - top};
  }
  return box;
}

// An inverse of a nearly singular transform can hold infinite terms. They are caught here, before
// they reach a Cairo pattern.
bool finite_affine(const geometry::Affine& a) {
  for (double v : a.coeffs()) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

cairo_matrix_t to_cairo(const geometry::Affine& a) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, a.a, a.b, a.c, a.d, a.e, a.f);
  return m;
}

geometry::Affine read_affine(const std::uint32_t* w) {
  return {walk::word_float(w[0]), walk::word_float(w[1]), walk::word_float(w[2]),
          walk::word_float(w[3]), walk::word_float(w[4]), walk::word_float(w[5])};
}

// ---- fonts --------------------------------------------------------------------------

// One FreeType library for the process: Cairo's font caches may release faces after any
// rasteriser is gone, so the library must outlive them all.
FT_Library ft_library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    // A failed start is remembered as null, and make_font_face then gives null for every font.
    if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
    return l;
  }();
  return lib;
}

// Guards the shared library while faces are opened and closed, since FreeType does not allow that
// from several threads at once.
std::mutex& ft_mutex() {
  static std::mutex m;
  return m;
}

// Travels with the Cairo font face as its user data, so the FreeType face and the bytes under it
// live exactly as long as Cairo needs them.
struct FaceOwner {
  FontData font;  // keeps the bytes alive while FreeType reads them
  FT_Face face = nullptr;
};

// Only the address matters: Cairo uses it to tell one piece of user data from another.
const cairo_user_data_key_t FACE_KEY{};

// The face must be closed before the owner is deleted, because deleting it gives up the font bytes
// that the face still reads.
void destroy_face_owner(void* p) {
  auto* owner = static_cast<FaceOwner*>(p);
  {
    std::lock_guard lock(ft_mutex());
    if (owner->face) FT_Done_Face(owner->face);
  }
  delete owner;
}

// A Cairo font face for a font blob, or null when FreeType cannot read it.
cairo_font_face_t* make_font_face(const FontData& font) {
  FT_Library lib = ft_library();
  if (!lib || font.data.empty()) return nullptr;
  auto owner = std::make_unique<FaceOwner>();
  owner->font = font;
  {
    std::lock_guard lock(ft_mutex());
    // FreeType reads the bytes in place and makes no copy, hence the font data held by the owner.
    // On failure the unique pointer frees the owner, whose face is still null.
    if (FT_New_Memory_Face(lib, font.data.data(), static_cast<FT_Long>(font.data.size()),
                           static_cast<FT_Long>(font.index), &owner->face) != 0) {
      return nullptr;
    }
  }
  // Asks FreeType for the colour version of glyphs that have one.
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(owner->face, FT_LOAD_COLOR);
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS) {
    // The Cairo face goes first, since it refers to the FreeType face that the owner closes.
    cairo_font_face_destroy(cf);
    destroy_face_owner(owner.release());
    return nullptr;
  }
  FaceOwner* raw = owner.release();
  // From here on Cairo calls destroy_face_owner when the last reference to the font face goes,
  // which its caches may delay. If attaching fails nothing would call it, so the owner is
  // destroyed by hand.
  if (cairo_font_face_set_user_data(cf, &FACE_KEY, raw, destroy_face_owner) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    destroy_face_owner(raw);
    return nullptr;
  }
  return cf;
}

// The id names the font bytes and the index the face inside them, so two faces of one collection
// get separate entries.
struct FontKey {
  std::uint64_t id;
  std::uint32_t index;
  bool operator==(const FontKey&) const = default;
};
struct FontKeyHash {
  std::size_t operator()(const FontKey& k) const { return std::hash<std::uint64_t>{}(k.id * 31 + k.index); }
};

// ---- images -------------------------------------------------------------------------

// A Cairo copy of an image's pixels, or null for an image that cannot be drawn.
cairo_surface_t* make_image_surface(const Image& img) {
  // Cairo's image surfaces go no further than 32767 pixels a side. An incomplete image is refused
  // because the loop below reads four bytes for every pixel.
  if (img.width == 0 || img.height == 0 || img.width > 32767 || img.height > 32767 || !img.is_complete()) {
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(img.width),
                                                  static_cast<int>(img.height));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  std::uint8_t* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const std::uint8_t* src = img.data.data();
  const bool premul = img.alpha_type == ImageAlphaType::AlphaPremultiplied;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* in = src + static_cast<std::size_t>(y) * img.width * 4;
    for (std::uint32_t x = 0; x < img.width; ++x, in += 4) {
      std::uint32_t r = in[0], g = in[1], b = in[2], a = in[3];
      // A premultiplied channel may not exceed its alpha, so it is capped there. A straight one is
      // multiplied with rounding: 200 at alpha 128 gives 25727 / 255, stored as 100.
      if (premul) {
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
      } else {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Used for images and for blurred masks alike; last_frame is the render that last asked for the
// surface, and eviction goes by it.
struct CachedImage {
  cairo_surface_t* surface = nullptr;  // null: the image draws nothing
  std::uint64_t last_frame = 0;
};

cairo_extend_t to_cairo(Extend e) {
  switch (e) {
    case Extend::Pad:
      return CAIRO_EXTEND_PAD;
    case Extend::Repeat:
      return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect:
      return CAIRO_EXTEND_REFLECT;
  }
  // Catches values outside the cases, which can occur because set_brush casts two raw sampler bits
  // to this type.
  return CAIRO_EXTEND_PAD;
}

cairo_operator_t to_cairo(BlendMode m) {
  switch (m.mix) {
    // Only a normal mix goes on to the composition below.
    case Mix::Normal:
      break;
    case Mix::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case Mix::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case Mix::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case Mix::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case Mix::Lighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case Mix::ColorDodge:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case Mix::ColorBurn:
      return CAIRO_OPERATOR_COLOR_BURN;
    case Mix::HardLight:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case Mix::SoftLight:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case Mix::Difference:
      return CAIRO_OPERATOR_DIFFERENCE;
    case Mix::Exclusion:
      return CAIRO_OPERATOR_EXCLUSION;
    case Mix::Hue:
      return CAIRO_OPERATOR_HSL_HUE;
    case Mix::Saturation:
      return CAIRO_OPERATOR_HSL_SATURATION;
    case Mix::Color:
      return CAIRO_OPERATOR_HSL_COLOR;
    case Mix::Luminosity:
      return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  // Cairo's separable blend modes always compose source-over, so a mix other than normal
  // wins over the composition.
  switch (m.compose) {
    case Compose::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case Compose::Copy:
      return CAIRO_OPERATOR_SOURCE;
    case Compose::Dest:
      return CAIRO_OPERATOR_DEST;
    case Compose::SrcOver:
      return CAIRO_OPERATOR_OVER;
    case Compose::DestOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case Compose::SrcIn:
      return CAIRO_OPERATOR_IN;
    case Compose::DestIn:
      return CAIRO_OPERATOR_DEST_IN;
    case Compose::SrcOut:
      return CAIRO_OPERATOR_OUT;
    case Compose::DestOut:
      return CAIRO_OPERATOR_DEST_OUT;
    case Compose::SrcAtop:
      return CAIRO_OPERATOR_ATOP;
    case Compose::DestAtop:
      return CAIRO_OPERATOR_DEST_ATOP;
    case Compose::Xor:
      return CAIRO_OPERATOR_XOR;
    case Compose::Plus:
      return CAIRO_OPERATOR_ADD;
    // Shares an operator with Plus: Cairo's ADD sums both sides and saturates at full.
    case Compose::PlusLighter:
      return CAIRO_OPERATOR_ADD;
  }
  return CAIRO_OPERATOR_OVER;
}

// A 256-entry premultiplied colour ramp of gradient stops.
struct Ramp {
  std::array<std::array<float, 4>, 256> lut{};
};

// Entry i is the colour at i / 255. Stops are blended as straight colours and multiplied by alpha
// afterwards: from opaque red to clear blue, entry 51 is 0.8 red, 0.2 blue and 0.8 alpha, stored
// as 0.64, 0, 0.16 and 0.8. Without stops every entry is transparent.
void build_ramp(const ColorStop* stops, std::size_t n, Ramp& ramp) {
  for (int i = 0; i < 256; ++i) {
    const float t = i / 255.0f;
    Color c = palette::TRANSPARENT;
    if (n > 0) {
      // Before the first stop and after the last the end colours hold. The search below takes the
      // first stop at or past t, so it relies on offsets in ascending order.
      if (t <= stops[0].offset) {
        c = stops[0].color;
      } else if (t >= stops[n - 1].offset) {
        c = stops[n - 1].color;
      } else {
        for (std::size_t k = 1; k < n; ++k) {
          if (t <= stops[k].offset) {
            const float span = stops[k].offset - stops[k - 1].offset;
            // Avoids a division by zero or by a negative span when offsets do not rise; the later
            // stop's colour is then taken.
            const float u = span > 0 ? (t - stops[k - 1].offset) / span : 1.0f;
            const Color& a = stops[k - 1].color;
            const Color& b = stops[k].color;
            c = {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u};
            break;
          }
        }
      }
    }
    const float al = std::clamp(c.a, 0.0f, 1.0f);
    ramp.lut[i] = {std::clamp(c.r, 0.0f, 1.0f) * al, std::clamp(c.g, 0.0f, 1.0f) * al,
                   std::clamp(c.b, 0.0f, 1.0f) * al, al};
  }
}

float apply_extend(float t, Extend e) {
  if (!std::isfinite(t)) return 0.0f;
  switch (e) {
    case Extend::Pad:
      return std::clamp(t, 0.0f, 1.0f);
    case Extend::Repeat:
      return t - std::floor(t);
    case Extend::Reflect: {
      const float m = std::fmod(std::abs(t), 2.0f);
      return m > 1.0f ? 2.0f - m : m;
    }
  }
  return 0.0f;
}

// Three box blurs approximate a Gaussian (the CSS box-shadow recipe).
void box_blur_a8(std::vector<float>& px, int w, int h, double sigma) {
  // Expects w × h values in px. A deviation of zero or less leaves them untouched.
  if (sigma <= 0.0 || w <= 0 || h <= 0) return;
  // The box size that suits the deviation: 2 gives 3.76 + 0.5, so 4 pixels, and 2.5 gives 5.
  const int d =
      std::max(1, static_cast<int>(std::floor(sigma * 3.0 * std::sqrt(2.0 * std::numbers::pi) / 4.0 + 0.5)));
  std::vector<float> tmp(px.size());
  // One box blur along rows or columns, over lo pixels before and hi after each one. A running sum
  // makes the cost independent of the box size. Source and destination must be different buffers,
  // because pixels already passed are read again when they leave the box.
  auto pass = [&](std::vector<float>& src, std::vector<float>& dst, bool horizontal, int lo, int hi) {
    const int len = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const float inv = 1.0f / static_cast<float>(lo + hi + 1);
    for (int l = 0; l < lines; ++l) {
      auto at = [&](int i) -> float& {
        return horizontal ? src[static_cast<std::size_t>(l) * w + i]
                          : src[static_cast<std::size_t>(i) * w + l];
      };
      auto out = [&](int i) -> float& {
        return horizontal ? dst[static_cast<std::size_t>(l) * w + i]
                          : dst[static_cast<std::size_t>(i) * w + l];
      };
      float sum = 0;
      // The sum for pixel 0. Positions beyond the line add nothing while the divisor stays the
      // full box size, so coverage fades towards the edges.
      for (int i = -lo; i <= hi; ++i) {
        if (i >= 0 && i < len) sum += at(i);
      }
      for (int i = 0; i < len; ++i) {
        out(i) = sum * inv;
        // Slides the box by one: the pixel entering on the right is added and the one leaving on
        // the left subtracted.
        const int add = i + hi + 1, sub = i - lo;
        if (add < len) sum += at(add);
        if (sub >= 0) sum -= at(sub);
      }
    }
  };
  // Odd sizes: three boxes of d centred; even sizes: two off-centre and one of d + 1.
  const bool odd = d % 2 == 1;
  for (bool horizontal : {true, false}) {
    if (odd) {
      pass(px, tmp, horizontal, d / 2, d / 2);
      pass(tmp, px, horizontal, d / 2, d / 2);
      pass(px, tmp, horizontal, d / 2, d / 2);
    } else {
      // For a size of 4 the first box reaches 2 back and 1 ahead, the second 1 back and 2 ahead,
      // so their half-pixel shifts cancel; the third is 5 wide and centred.
      pass(px, tmp, horizontal, d / 2, d / 2 - 1);
      pass(tmp, px, horizontal, d / 2 - 1, d / 2);
      pass(px, tmp, horizontal, d / 2, d / 2);
    }
    // Three passes leave the result in tmp. The swap puts it back in px, for the vertical round
    // and for the caller.
    px.swap(tmp);
  }
}

}  // namespace

// ---- the decoder --------------------------------------------------------------------

// What a blurred rectangle's mask is made from: its width and height, corner radius,
// deviation and device scale, as bit patterns.
struct BlurKey {
  // Colour and position are left out, so shadows of equal shape share one mask wherever and in
  // whatever colour they are painted.
  std::array<std::uint64_t, 5> bits;
  bool operator==(const BlurKey&) const = default;
};
struct BlurKeyHash {
  std::size_t operator()(const BlurKey& k) const {
    std::uint64_t h = 0;
    // Each step depends on the one before, so the same values in another order, such as a swapped
    // width and height, hash differently.
    for (std::uint64_t b : k.bits) h = (h ^ b) * 0x100000001b3ull + (h >> 29);
    return h;
  }
};

// The draws behind a target's pixels, so that the next render can redraw only what changed.
struct KeptRaster {
  // Cleared before a render into the same target and set again at its end, so after a failed
  // render the next one draws in full.
  bool valid = false;
  const RgbaImage* target = nullptr;
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0, height = 0;
  Color base;
  std::vector<damage::Item> items;

  bool holds(const RgbaImage& t, std::uint32_t w, std::uint32_t h, const Color& b) const {
    // Identity is judged by the addresses of the image and its buffer, not by content, so the
    // caller has to leave the pixels as the last render wrote them. The base colour is compared
    // byte by byte, which makes a NaN equal to itself.
    return valid && target == &t && pixels == t.pixels.data() && width == w && height == h &&
           std::memcmp(&base, &b, sizeof b) == 0;
  }
};

namespace {

const cairo_user_data_key_t MEMORY_KEY{};

// An image surface whose pixels live on huge pages (they are the size of a window and
// new ones are written whole at once); Cairo's own allocation when those cannot be had.
cairo_surface_t* surface_on_huge_pages(std::uint32_t width, std::uint32_t height) {
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Cairo returns -1 for a width it cannot handle. No memory is taken then, and Cairo's own
  // constructor below reports the error through the surface's status.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  auto memory = stride > 0 ? std::make_unique<HugePages>(static_cast<std::size_t>(stride) * height) : nullptr;
  if (!memory || memory->empty()) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_t* s = cairo_image_surface_create_for_data(memory->data(), CAIRO_FORMAT_ARGB32, w, h, stride);
  // Cairo calls this once the surface's last reference is gone, so the pixels outlive any pattern
  // that still holds the surface.
  const auto release = [](void* m) { delete static_cast<HugePages*>(m); };
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &MEMORY_KEY, memory.get(), release) != CAIRO_STATUS_SUCCESS) {
    // The surface goes before its memory, which the unique pointer frees on return.
    cairo_surface_destroy(s);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  // The surface owns it now.
  static_cast<void>(memory.release());
  return s;
}

}  // namespace

// What lasts from one render to the next: drawing surfaces, converted images, font faces and
// boxes, blurred masks, and the record of the last raster. The decoder borrows surfaces and faces
// from here and does not destroy them.
struct Rasterizer::Impl {
  // The drawing surface of the render under way, one of `surfaces`.
  cairo_surface_t* surface = nullptr;
  // The size of `surface`; both are 0 after a failed attempt to make one.
  std::uint32_t sw = 0, sh = 0;
  // One surface per size lately drawn at, most recent last: a frame's over layers
  // drawn at their own size leave the window's surface mapped for its next render.
  struct SizedSurface {
    cairo_surface_t* surface = nullptr;
    std::uint32_t width = 0, height = 0;
  };
  static constexpr std::size_t KEPT_SURFACES = 3;
  std::vector<SizedSurface> surfaces;
  // Counts every attempt to make a surface, also one that Cairo then reports as failed.
  std::size_t surfaces_made = 0;
  // Keyed by blob id. A null surface is kept as well, so an image that cannot be drawn is not
  // tried again in each render.
  std::unordered_map<std::uint64_t, CachedImage> images;
  // A null face records a font that could not be read. Entries stay until the destructor, unlike
  // those of images and masks.
  std::unordered_map<FontKey, cairo_font_face_t*, FontKeyHash> fonts;
  std::unordered_map<FontKey, std::array<float, 4>, FontKeyHash> font_boxes;
  // Blurred masks of recent renders: a shadow redrawn unchanged is not blurred again.
  std::unordered_map<BlurKey, CachedImage, BlurKeyHash> blur_masks;
  // The number of the current render, raised once for each render of a non-empty size; the ages of
  // cached entries are differences from it.
  std::uint64_t frame = 0;
  KeptRaster kept;
  RenderPass pass;

  // The drawing surface of width × height, kept from an earlier render at that size or
  // made anew (the least recently used one giving way); false when Cairo fails.
  bool ensure_surface(std::uint32_t width, std::uint32_t height) {
    if (surface && sw == width && sh == height) return true;
    const auto kept = std::find_if(surfaces.begin(), surfaces.end(), [&](const SizedSurface& k) {
      return k.width == width && k.height == height;
    });
    SizedSurface use{};
    // Taking the entry out and appending it again below is what keeps the list in order of use.
    if (kept != surfaces.end()) {
      use = *kept;
      surfaces.erase(kept);
    } else {
      use = {surface_on_huge_pages(width, height), width, height};
      ++surfaces_made;
      if (cairo_surface_status(use.surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(use.surface);
        // The surfaces of other sizes stay cached; only the current one is forgotten, so the next
        // call does not take the shortcut above.
        surface = nullptr;
        sw = sh = 0;
        return false;
      }
      // Room is made only after the new surface has proved good, so a failure costs no cached one.
      // The front is the least recently used.
      if (surfaces.size() >= KEPT_SURFACES) {
        cairo_surface_destroy(surfaces.front().surface);
        surfaces.erase(surfaces.begin());
      }
    }
    surfaces.push_back(use);
    surface = use.surface;
    sw = width;
    sh = height;
    return true;
  }

  // The box every glyph of the font fits, in em units with y down: an outline font's own
  // box; at least a generous em-sized one for bitmap fonts, which may report less.
  std::array<float, 4> font_box(const FontData& f) {
    auto [it, fresh] = font_boxes.try_emplace(FontKey{f.data.id(), f.index});
    // A box is worked out once per face. font_face below fills a different map, so the iterator
    // taken here stays valid.
    if (!fresh) return it->second;
    // One em to the left, two up, two to the right and one down: used for an unreadable font, and
    // as the least box for bitmap fonts.
    std::array<float, 4> box{-1.0f, -2.0f, 2.0f, 1.0f};
    if (cairo_font_face_t* cf = font_face(f)) {
      const auto* owner = static_cast<const FaceOwner*>(cairo_font_face_get_user_data(cf, &FACE_KEY));
      if (owner && owner->face && owner->face->units_per_EM > 0) {
        const FT_Face face = owner->face;
        const float em = static_cast<float>(face->units_per_EM);
        // FreeType's y axis points up, so the negated yMax becomes the top. With 1000 units per
        // em, a box from -200 to 900 becomes -0.9 to 0.2, and the slack below makes it -1.0 to
        // 0.3.
        const std::array<float, 4> outline{
            static_cast<float>(face->bbox.xMin) / em, static_cast<float>(-face->bbox.yMax) / em,
            static_cast<float>(face->bbox.xMax) / em, static_cast<float>(-face->bbox.yMin) / em};
        if (FT_IS_SCALABLE(face) && outline[0] < outline[2] && outline[1] < outline[3]) {
          // A tenth of an em of slack for hinting and fonts whose box is a little short.
          box = {outline[0] - 0.1f, outline[1] - 0.1f, outline[2] + 0.1f, outline[3] + 0.1f};
        } else {
          // The union of both boxes, so a reported box can enlarge the fallback but not shrink it.
          box = {std::min(box[0], outline[0]), std::min(box[1], outline[1]), std::max(box[2], outline[2]),
                 std::max(box[3], outline[3])};
        }
      }
    }
    it->second = box;
    return box;
  }

  ~Impl() {
    for (auto& [id, img] : images) {
      if (img.surface) cairo_surface_destroy(img.surface);
    }
    // This gives up only the references held here. Cairo may keep a face longer and closes it
    // through destroy_face_owner.
    for (auto& [k, f] : fonts) {
      if (f) cairo_font_face_destroy(f);
    }
    for (auto& [k, m] : blur_masks) cairo_surface_destroy(m.surface);
    for (const SizedSurface& k : surfaces) cairo_surface_destroy(k.surface);
  }

  cairo_surface_t* image_surface(const Image& img) {
    // Converts at the first request only. Later calls return the same surface, even if other
    // pixels appear under the same id, until the entry is evicted or invalidated. The caller gets
    // a borrowed pointer.
    auto [it, fresh] = images.try_emplace(img.data.id());
    if (fresh) it->second.surface = make_image_surface(img);
    it->second.last_frame = frame;
    return it->second.surface;
  }

  cairo_font_face_t* font_face(const FontData& f) {
    auto [it, fresh] = fonts.try_emplace(FontKey{f.data.id(), f.index}, nullptr);
    if (fresh) it->second = make_font_face(f);
    return it->second;
  }

  cairo_surface_t* blur_mask(const BlurKey& key) {
    auto it = blur_masks.find(key);
    if (it == blur_masks.end()) return nullptr;
    // A hit counts as use in this render and so delays eviction. The mask stays owned by the
    // cache.
    it->second.last_frame = frame;
    return it->second.surface;
  }
  // Takes ownership of `mask`.
  void keep_blur_mask(const BlurKey& key, cairo_surface_t* mask) {
    // Masks can be large: only a few, and only those of the last renders, are kept.
    constexpr std::size_t MAX_MASKS = 32;
    // With 0 frames to keep, every mask matches and the cache is emptied. This comes before the
    // insertion, so the new mask survives.
    if (blur_masks.size() >= MAX_MASKS) evict_blur_masks(0);
    blur_masks[key] = CachedImage{mask, frame};
  }
  void evict_blur_masks(std::uint64_t keep_frames) {
    for (auto it = blur_masks.begin(); it != blur_masks.end();) {
      // With 8 frames to keep, a mask last used in render 10 is dropped at the end of render 18.
      if (frame - it->second.last_frame >= keep_frames) {
        cairo_surface_destroy(it->second.surface);
        it = blur_masks.erase(it);
      } else {
        ++it;
      }
    }
  }

  void evict_images() {
    // An image not drawn for a few seconds of frames is converted again when it returns.
    constexpr std::uint64_t KEEP_FRAMES = 240;
    for (auto it = images.begin(); it != images.end();) {
      // Strictly more, unlike the masks: an image last drawn in render 10 stays through render 250
      // and goes in render 251.
      if (frame - it->second.last_frame > KEEP_FRAMES) {
        if (it->second.surface) cairo_surface_destroy(it->second.surface);
        it = images.erase(it);
      } else {
        ++it;
      }
    }
  }
};

namespace {

// What close_layer has to undo. Clip means that no Cairo group was pushed; for the other two kinds
// one is waiting to be popped.
struct Layer {
  enum Kind { Clip, Group, Luminance } kind = Clip;
  BlendMode blend;
  float alpha = 1.0f;
};

// Whether a draw's path was built (else it cannot be drawn).
enum class PathRead : std::uint8_t { Failed, Built };
// What bounds a brush's paint: the draw's path, or the clip (a glyph run has no path).
enum class BrushBounds : std::uint8_t { Path, Clip };

// The visitor that turns the walk's draws into Cairo calls. A draw first takes its path, transform
// and style from the walk, then sets its brush as the source, then fills or strokes. Layers nest
// as Cairo saves and groups, which layers_ mirrors. It must visit draws in the same order and
// number as the scanner, since items are found by index.
class Decoder {
 public:
  Decoder(Rasterizer::Impl& impl, cairo_t* cr, const Encoding& enc, std::uint32_t w, std::uint32_t h)
      : impl_(impl), cr_(cr), enc_(enc), w_(w), h_(h) {}

  // Draws whose rows (the scan's items, one per draw the walk visits) miss every band are
  // passed over: under the bands' clip they could change no pixel.
  void limit_to(const std::vector<damage::Item>& items, const std::vector<damage::Band>& bands) {
    // Keeps pointers and no copies, so both vectors must outlive run.
    items_ = &items;
    bands_ = &bands;
  }

  void run() {
    walk::Walk walk(enc_);
    // The helpers that read draw words go through this pointer, so brushes can be decoded only
    // while the walk is running.
    walk_ = &walk;
    walk.run(*this);
    walk_ = nullptr;
  }

  // ---- the walk's visits

  void brush(walk::Walk& w, DrawTag tag) {
    if (!shows(w)) {
      // A draw that is passed over still has its path in the encoding; skipping it keeps the walk
      // in step for the draws that follow.
      w.skip_path();
      return;
    }
    draw_brush(tag, read_path(w));
  }

  void blur(walk::Walk& w) {
    if (!shows(w)) {
      w.skip_path();
      return;
    }
    blur_rect(read_path(w));
  }

  void begin_clip(walk::Walk& w, walk::Grouping grouping) {
    // Not tested against the bands: the matching end_clip arrives in any case and must find a
    // layer to close.
    const PathRead read = read_path(w);
    open_layer(read, grouping);
  }

  void end_clip(walk::Walk&) { close_layer(); }

  void glyph_run(walk::Walk& w, std::uint32_t run, DrawTag brush_tag) {
    // A glyph run brings no path, so there is nothing to skip.
    if (!shows(w)) return;
    xf_ = w.transform();
    style_ = w.style();
    draw_glyph_run(run, brush_tag);
  }

 private:
  // False when the bands leave the draw nothing to change.
  bool shows(const walk::Walk& w) const {
    // Without bands, or for a draw that has no item, the answer is to draw.
    if (!items_ || w.index() >= items_->size()) return true;
    return damage::touches((*items_)[w.index()], *bands_);
  }

  std::uint32_t word(std::size_t k) const { return walk_->word(k); }
  float fword(std::size_t k) const { return walk_->fword(k); }
  geometry::Affine affine_at(std::size_t k) const {
    std::uint32_t w[6];
    for (int j = 0; j < 6; ++j) w[j] = word(k + j);
    return read_affine(w);
  }

  // Builds the walk's segments into Cairo under the path's transform.
  struct CairoPath {
    cairo_t* cr;
    void begin(const walk::PathStart& start) {
      // Cairo turns points into device space as they are added, so the matrix is set before the
      // first one. A singular matrix would put the context into a lasting error state; it is left
      // out, and the draw is dropped later as not drawable.
      if (start.invertible) {
        cairo_matrix_t m = to_cairo(start.transform);
        cairo_set_matrix(cr, &m);
      }
      cairo_new_path(cr);
    }
    void segment(const walk::Segment& s) {
      if (!s.readable) return;
      auto p = [&](std::size_t k) -> double { return walk::word_float(s.words[k]); };
      switch (s.tag) {
        case PathTag::MoveTo:
          cairo_move_to(cr, p(0), p(1));
          break;
        case PathTag::LineTo:
          // A segment without a starting point begins at the origin, as PathKeyer assumes when it
          // measures the path.
          if (!s.has_current_point) cairo_move_to(cr, 0, 0);
          cairo_line_to(cr, p(0), p(1));
          break;
        case PathTag::QuadTo: {
          if (!s.has_current_point) cairo_move_to(cr, 0, 0);
          const double x1 = p(0), y1 = p(1), x2 = p(2), y2 = p(3);
          double x0 = 0, y0 = 0;
          cairo_get_current_point(cr, &x0, &y0);
          // Raises the quadratic curve to an equal cubic by placing each control point two thirds
          // of the way from an end to the old one. From 0, 0 through 3, 3 to 6, 0 the controls are
          // 2, 2 and 4, 2.
          cairo_curve_to(cr, x0 + 2.0 / 3.0 * (x1 - x0), y0 + 2.0 / 3.0 * (y1 - y0),
                         x2 + 2.0 / 3.0 * (x1 - x2), y2 + 2.0 / 3.0 * (y1 - y2), x2, y2);
          break;
        }
        case PathTag::CubicTo:
          if (!s.has_current_point) cairo_move_to(cr, 0, 0);
          cairo_curve_to(cr, p(0), p(1), p(2), p(3), p(4), p(5));
          break;
        case PathTag::Close:
          if (s.has_current_point) cairo_close_path(cr);
          break;
        default:
          break;
      }
    }
  };

  // Builds the draw's path into Cairo and takes its transform and style; Failed when it
  // cannot be drawn (singular transform, coordinates that are not finite, streams that
  // end early).
  PathRead read_path(walk::Walk& w) {
    CairoPath sink{cr_};
    const bool drawable = w.path(sink).drawable;
    xf_ = w.transform();
    style_ = w.style();
    // The parts of a failed path may already be in the context, so callers clear them with
    // cairo_new_path or an empty clip.
    return drawable ? PathRead::Built : PathRead::Failed;
  }

  bool is_stroke() const { return (style_.flags_and_miter & Style::STROKE) != 0; }

  void apply_style() {
    // One word, read in two ways. For a stroke, bits 0 and 1 are the join, bits 2 and 3 the cap
    // and bits 8 to 23 the miter limit in 8.8 fixed point; for a fill, bit 0 picks the even-odd
    // rule. damage.cpp decodes width, join and limit alike, and the two must stay in agreement.
    const std::uint32_t f = style_.flags_and_miter;
    if (is_stroke()) {
      const float w = walk::word_float(style_.line_width);
      cairo_set_line_width(cr_, std::isfinite(w) && w > 0 ? w : 1.0);
      // The fourth entry repeats the round join, so any two-bit value indexes the table.
      static constexpr cairo_line_join_t JOINS[] = {CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_MITER,
                                                    CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_ROUND};
      static constexpr cairo_line_cap_t CAPS[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE,
                                                  CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_ROUND};
      cairo_set_line_join(cr_, JOINS[f & 3]);
      cairo_set_line_cap(cr_, CAPS[(f >> 2) & 3]);
      cairo_set_miter_limit(cr_, std::max(1.0, ((f >> 8) & 0xffff) / 256.0));
    } else {
      cairo_set_fill_rule(cr_, (f & 1) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    }
  }

  // Paints the current path (or, for glyphs, calls `draw`) with the source already set.
  template <class Draw>
  void paint(float alpha, Draw&& draw) {
    if (alpha >= 1.0f) {
      draw();
      return;
    }
    // Zero, negative and NaN alphas draw nothing; the path is dropped as a real draw would have
    // done.
    if (!(alpha > 0.0f)) {
      cairo_new_path(cr_);
      return;
    }
    // Drawn at full strength into a group first, so that the alpha applies once to the finished
    // result and overlapping parts do not add up.
    cairo_push_group(cr_);
    draw();
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }

  void fill_or_stroke() {
    apply_style();
    if (is_stroke()) {
      cairo_stroke(cr_);
    } else {
      cairo_fill(cr_);
    }
  }

  void add_stops(cairo_pattern_t* pat, std::uint32_t patch) {
    const auto& res = enc_.resources;
    // A bad index, or a patch that is no ramp, leaves the gradient without stops, and Cairo paints
    // such a gradient as transparent.
    if (patch >= res.patches.size()) return;
    const auto* ramp = std::get_if<RampPatch>(&res.patches[patch]);
    if (!ramp) return;
    cairo_pattern_set_extend(pat, to_cairo(ramp->extend));
    const auto end = std::min<std::size_t>(ramp->stops_end, res.color_stops.size());
    // A beginning past the clamped end makes the loop run zero times.
    for (std::size_t k = ramp->stops_begin; k < end; ++k) {
      const ColorStop& s = res.color_stops[k];
      cairo_pattern_add_color_stop_rgba(pat, std::clamp<double>(s.offset, 0.0, 1.0), s.color.r, s.color.g,
                                        s.color.b, std::clamp<double>(s.color.a, 0.0, 1.0));
    }
  }

  // Sets the source for the draw's brush; returns the brush alpha, or nullopt when the
  // brush draws nothing.
  std::optional<float> set_brush(DrawTag tag, BrushBounds bounds) {
    switch (tag) {
      case DrawTag::Color: {
        // The colour's alpha is part of the source, hence the 1 returned here. Only image brushes
        // report an alpha of their own.
        cairo_set_source_rgba(cr_, fword(0), fword(1), fword(2), std::clamp(fword(3), 0.0f, 1.0f));
        return 1.0f;
      }
      case DrawTag::LinearGradient:
      case DrawTag::RadialGradient: {
        const bool linear = tag == DrawTag::LinearGradient;
        // Word 0 is the ramp, then come 4 coordinates for a linear or 6 for a radial gradient,
        // then the brush transform: it starts at word 5 or word 7.
        const std::size_t n = linear ? 4 : 6;
        cairo_pattern_t* pat =
            linear ? cairo_pattern_create_linear(fword(1), fword(2), fword(3), fword(4))
                   : cairo_pattern_create_radial(fword(1), fword(2), std::max(0.0f, fword(3)), fword(4),
                                                 fword(5), std::max(0.0f, fword(6)));
        add_stops(pat, word(0));
        const auto bt = affine_at(1 + n);
        return set_pattern(pat, bt);
      }
      case DrawTag::SweepGradient: {
        const auto patch = word(0);
        const geometry::Point c{fword(1), fword(2)};
        const float a0 = fword(3), a1 = fword(4);
        const auto bt = affine_at(5);
        return set_sweep(patch, c, a0, a1, bt, bounds);
      }
      case DrawTag::Image: {
        const auto patch = word(0);
        const std::uint32_t sampler = word(1);
        const float alpha = fword(2);
        const auto bt = affine_at(3);
        const auto& res = enc_.resources;
        if (patch >= res.patches.size()) return std::nullopt;
        const auto* ip = std::get_if<ImagePatch>(&res.patches[patch]);
        if (!ip) return std::nullopt;
        // Borrowed from the image cache; the pattern made from it takes its own reference, so a
        // later eviction does not pull the pixels away.
        cairo_surface_t* s = impl_.image_surface(ip->image);
        if (!s) return std::nullopt;
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
        // Bits 0 and 1 of the sampler are the extend mode, bits 4 and 5 the filter.
        cairo_pattern_set_extend(pat, to_cairo(static_cast<Extend>(sampler & 3)));
        static constexpr cairo_filter_t FILTERS[] = {CAIRO_FILTER_NEAREST, CAIRO_FILTER_BILINEAR,
                                                     CAIRO_FILTER_GOOD, CAIRO_FILTER_GOOD};
        cairo_pattern_set_filter(pat, FILTERS[(sampler >> 4) & 3]);
        // set_pattern consumes the pattern whether or not it succeeds, so nothing is left to free
        // here.
        if (!set_pattern(pat, bt)) return std::nullopt;
        // An alpha that is not finite becomes 0, and the image is not seen.
        return std::clamp(std::isfinite(alpha) ? alpha : 0.0f, 0.0f, 1.0f);
      }
      default:
        return std::nullopt;
    }
  }

  std::optional<float> set_pattern(cairo_pattern_t* pat, const geometry::Affine& brush_xf) {
    // Cairo's pattern matrix leads from user space to pattern space, the opposite way of the brush
    // transform, so it is inverted. Takes over the caller's reference to `pat`. Cairo ties the
    // source to the matrix in force when it is set, so the draw's transform must already be on the
    // context.
    const auto inv = brush_xf.inverse();
    if (!inv || !finite_affine(*inv)) {
      cairo_pattern_destroy(pat);
      return std::nullopt;
    }
    cairo_matrix_t m = to_cairo(*inv);
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr_, pat);
    cairo_pattern_destroy(pat);
    return 1.0f;
  }

  // Cairo has no sweep gradient: evaluate it per pixel over the path's device bounds.
  std::optional<float> set_sweep(std::uint32_t patch, geometry::Point c, float a0, float a1,
                                 const geometry::Affine& bt, BrushBounds bounds) {
    const auto& res = enc_.resources;
    if (patch >= res.patches.size()) return std::nullopt;
    const auto* rp = std::get_if<RampPatch>(&res.patches[patch]);
    if (!rp) return std::nullopt;
    // Device bounds of what the brush may paint: the path, or the clip for glyph runs.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (bounds == BrushBounds::Clip) {
      // Under the identity matrix the extents come out in device pixels.
      cairo_save(cr_);
      cairo_identity_matrix(cr_);
      cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
      cairo_restore(cr_);
    } else if (is_stroke()) {
      // The width, join and cap must be set before the extents are asked for. Those are in user
      // space, so the corners are carried to the device afterwards.
      apply_style();
      cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
      const geometry::Rect r = xf_.transform_rect_bbox({x0, y0, x1, y1});
      x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    } else {
      cairo_save(cr_);
      // Cairo holds the path in device space, so the identity matrix gives a fill's device extents
      // directly.
      cairo_identity_matrix(cr_);
      cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
      cairo_restore(cr_);
    }
    // Rounded outwards and cut to the target: 3.2 to 9.5 becomes pixels 3 to 10, a surface 7 wide.
    // If nothing is left, the brush draws nothing.
    const int ix0 = std::clamp(static_cast<int>(std::floor(std::min(x0, x1))), 0, static_cast<int>(w_));
    const int iy0 = std::clamp(static_cast<int>(std::floor(std::min(y0, y1))), 0, static_cast<int>(h_));
    const int ix1 = std::clamp(static_cast<int>(std::ceil(std::max(x0, x1))), 0, static_cast<int>(w_));
    const int iy1 = std::clamp(static_cast<int>(std::ceil(std::max(y0, y1))), 0, static_cast<int>(h_));
    if (ix1 <= ix0 || iy1 <= iy0) return std::nullopt;
    // Leads from a device pixel back through the draw's transform and then the brush's own.
    // Without an inverse there is no position to sample.
    const auto to_brush = (xf_ * bt).inverse();
    if (!to_brush) return std::nullopt;
    Ramp ramp;
    const auto end = std::min<std::size_t>(rp->stops_end, res.color_stops.size());
    // Clamped to the end so that the count passed below cannot wrap.
    const std::size_t begin = std::min<std::size_t>(rp->stops_begin, end);
    build_ramp(res.color_stops.data() + begin, end - begin, ramp);
    const int w = ix1 - ix0, h = iy1 - iy0;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return std::nullopt;
    }
    cairo_surface_flush(s);
    std::uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const double span = static_cast<double>(a1) - a0;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        // Samples the centre of each pixel, hence the added 0.5.
        const geometry::Point q = *to_brush * geometry::Point{ix0 + x + 0.5, iy0 + y + 0.5};
        double ang = std::atan2(q.y - c.y, q.x - c.x);
        // atan2 gives angles from -π to π; shifting the negative ones yields one turn from 0 to
        // 2π, so straight along negative y is 3π/2.
        if (ang < 0) ang += 2 * std::numbers::pi;
        // From 0 to π, an angle of 3π/2 is position 1.5, which repeat folds to 0.5. Equal angles
        // would divide by zero and take the first entry of the ramp.
        const float t = span != 0.0 ? apply_extend(static_cast<float>((ang - a0) / span), rp->extend) : 0.0f;
        // The nearest of the 256 entries: 0.5 picks entry 128.
        const auto& px = ramp.lut[static_cast<std::size_t>(std::clamp(t, 0.0f, 1.0f) * 255.0f + 0.5f)];
        row[x] = std::uint32_t{unit_to_byte(px[3])} << 24 | std::uint32_t{unit_to_byte(px[0])} << 16 |
                 std::uint32_t{unit_to_byte(px[1])} << 8 | unit_to_byte(px[2]);
      }
    }
    cairo_surface_mark_dirty(s);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
    // The pattern holds its own reference, so the surface lives until the source is replaced.
    cairo_surface_destroy(s);
    cairo_matrix_t m;
    // Pattern space is device space offset to the surface's corner; undo the path transform.
    const auto dev_to_user = xf_;
    cairo_matrix_t u = to_cairo(dev_to_user);
    cairo_matrix_init_translate(&m, -ix0, -iy0);
    // Applies the draw's transform first and the shift to the surface's corner second. Cairo
    // itself goes from device to user space before using this matrix, so the two cancel and each
    // surface pixel lands on the device pixel it was computed for.
    cairo_matrix_multiply(&m, &u, &m);
    cairo_pattern_set_matrix(pat, &m);
    cairo_set_source(cr_, pat);
    cairo_pattern_destroy(pat);
    return 1.0f;
  }

  void draw_brush(DrawTag tag, PathRead read) {
    if (read == PathRead::Failed) {
      // Drops whatever was built before the path failed.
      cairo_new_path(cr_);
      return;
    }
    const auto alpha = set_brush(tag, BrushBounds::Path);
    if (!alpha) {
      cairo_new_path(cr_);
      return;
    }
    if (*alpha >= 1.0f) {
      fill_or_stroke();
    } else if (!is_stroke()) {
      // A translucent fill is the path as a clip, painted with the alpha.
      apply_style();
      // cairo_clip uses up the path, and the restore removes the clip again for the next draw.
      cairo_save(cr_);
      cairo_clip(cr_);
      cairo_paint_with_alpha(cr_, *alpha);
      cairo_restore(cr_);
    } else {
      // Cairo cannot clip to a stroke, so a translucent one is drawn in a group. The path and the
      // source are held aside and set again inside it; the extra reference keeps the source alive
      // when the group replaces it.
      cairo_path_t* path = cairo_copy_path(cr_);
      cairo_pattern_t* src = cairo_get_source(cr_);
      cairo_pattern_reference(src);
      paint(*alpha, [&] {
        cairo_set_source(cr_, src);
        cairo_new_path(cr_);
        cairo_append_path(cr_, path);
        fill_or_stroke();
      });
      cairo_pattern_destroy(src);
      cairo_path_destroy(path);
    }
  }

  void open_layer(PathRead read, walk::Grouping grouping) {
    const std::uint32_t blend = word(0);
    const float alpha = fword(1);
    const std::uint32_t kind = word(2);
    Layer layer;
    // The mix is above bit 8 and the composition in the low byte: 0x0103 is mix 1 with composition
    // 3. The limits fit the 16 mixes and 14 compositions that to_cairo handles.
    layer.blend = BlendMode(static_cast<Mix>(std::min<std::uint32_t>(blend >> 8, 15)),
                            static_cast<Compose>(std::min<std::uint32_t>(blend & 0xff, 13)));
    // A layer whose alpha is not finite becomes invisible.
    layer.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
    // Matched by the restore in close_layer. The order is save, clip, group, so that the finished
    // group is later painted through the layer's clip.
    cairo_save(cr_);
    if (read == PathRead::Built) {
      apply_style();
      cairo_clip(cr_);
    } else {
      // A clip that cannot be built clips everything away.
      cairo_identity_matrix(cr_);
      cairo_new_path(cr_);
      cairo_rectangle(cr_, 0, 0, 0, 0);
      cairo_clip(cr_);
    }
    if (kind == 1) {
      layer.kind = Layer::Luminance;
      cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
    } else if (layer.blend != BlendMode{} || layer.alpha < 1.0f || grouping == walk::Grouping::Isolated) {
      // Content goes to a surface of its own only when the blend, the alpha or isolation calls for
      // it; a plain clip draws straight into what lies beneath.
      layer.kind = Layer::Group;
      cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
    }
    layers_.push_back(layer);
  }

  void close_layer() {
    // Needs a layer opened by open_layer. The group is popped before the restore, in the reverse
    // order of opening.
    const Layer layer = layers_.back();
    layers_.pop_back();
    if (layer.kind == Layer::Group) {
      cairo_pop_group_to_source(cr_);
      // Set after the pop, which brings back the drawing state from before the group; the restore
      // below resets it.
      cairo_set_operator(cr_, to_cairo(layer.blend));
      cairo_paint_with_alpha(cr_, layer.alpha);
    } else if (layer.kind == Layer::Luminance) {
      cairo_pattern_t* group = cairo_pop_group(cr_);
      apply_luminance(group, layer.alpha);
      cairo_pattern_destroy(group);
    }
    cairo_restore(cr_);
  }

  // Multiplies what lies beneath by the group's luminance, inside the current clip.
  void apply_luminance(cairo_pattern_t* group, float alpha) {
    cairo_surface_t* gs = nullptr;
    // The surface still belongs to the group's pattern, so it is not destroyed here.
    if (cairo_pattern_get_surface(group, &gs) != CAIRO_STATUS_SUCCESS || !gs) return;
    cairo_surface_flush(gs);
    // Gives direct access to the pixels whatever kind of surface Cairo chose for the group, and
    // must be ended by the unmap at the bottom.
    cairo_surface_t* img = cairo_surface_map_to_image(gs, nullptr);
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 0), std::max(h, 0));
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS && w > 0 && h > 0) {
      const std::uint8_t* src = cairo_image_surface_get_data(img);
      const int ss = cairo_image_surface_get_stride(img);
      cairo_surface_flush(mask);
      std::uint8_t* dst = cairo_image_surface_get_data(mask);
      const int ds = cairo_image_surface_get_stride(mask);
      for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * ss);
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * ds;
        for (int x = 0; x < w; ++x) {
          const std::uint32_t p = row[x];
          // Premultiplied channels already carry the alpha factor.
          const double lum =
              (0.2126 * ((p >> 16) & 0xff) + 0.7152 * ((p >> 8) & 0xff) + 0.0722 * (p & 0xff)) / 255.0;
          // The weights add up to 1, so opaque white keeps all that lies beneath at alpha 1, white
          // at half alpha about half, and black or clear pixels nothing.
          out[x] = unit_to_byte(lum * alpha);
        }
      }
      cairo_surface_mark_dirty(mask);
      double dx = 0, dy = 0;
      // The group's surface may cover only the clipped area. Its offset is copied so that the mask
      // lies on the same device pixels.
      cairo_surface_get_device_offset(gs, &dx, &dy);
      cairo_surface_set_device_offset(mask, dx, dy);
      cairo_save(cr_);
      cairo_identity_matrix(cr_);
      cairo_set_source_rgba(cr_, 0, 0, 0, 1);
      // Scales colour and alpha beneath by the mask. Cairo does not bound this operator by the
      // mask, so within the clip anything the mask does not cover is cleared.
      cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
      cairo_mask_surface(cr_, mask, 0, 0);
      cairo_restore(cr_);
    }
    cairo_surface_destroy(mask);
    cairo_surface_unmap_image(gs, img);
  }

  // A rounded rectangle rasterised into a mask at device resolution, box-blurred, then
  // painted in its colour.
  void blur_rect(PathRead read) {
    const Color color{fword(0), fword(1), fword(2), fword(3)};
    const geometry::Rect rect{fword(4), fword(5), fword(6), fword(7)};
    const double radius = fword(8), sd = fword(9);
    // The path is read only for its transform; the shape comes from the draw's own words.
    cairo_new_path(cr_);
    if (read == PathRead::Failed || !(color.a > 0.0f) || rect.is_empty()) return;
    // Resolution: the transform's scale, kept so the mask stays a bounded size.
    double scale = std::sqrt(std::abs(xf_.determinant()));
    // Three deviations on each side, beyond which a Gaussian is close to nothing.
    const double pad = 3.0 * sd;
    const double lw = rect.width() + 2 * pad, lh = rect.height() + 2 * pad;
    constexpr double MAX_MASK = 4096.0;
    if (!(scale > 0.0) || !std::isfinite(scale)) return;
    // Caps the longer side at about 4096 pixels. A 100 × 50 rectangle with a deviation of 10 spans
    // 160 × 110 units and at scale 2 needs 320 × 220 pixels; one spanning 4096 units would drop to
    // scale 1.
    scale = std::min(scale, MAX_MASK / std::max(lw, lh));
    const int mw = std::max(1, static_cast<int>(std::ceil(lw * scale)));
    const int mh = std::max(1, static_cast<int>(std::ceil(lh * scale)));
    // The capped scale goes into the key, because the mask's size and blur follow from it.
    const BlurKey key{{std::bit_cast<std::uint64_t>(rect.width()),
                       std::bit_cast<std::uint64_t>(rect.height()), std::bit_cast<std::uint64_t>(radius),
                       std::bit_cast<std::uint64_t>(sd), std::bit_cast<std::uint64_t>(scale)}};
    cairo_surface_t* mask = impl_.blur_mask(key);
    if (!mask) {
      mask = blurred_mask(rect, radius, sd, pad, scale, mw, mh);
      if (!mask) return;
      // The cache owns the mask from here on, and the pointer is still used below.
      impl_.keep_blur_mask(key, mask);
    }
    cairo_save(cr_);
    // Puts the mask's corner one pad outside the rectangle and shrinks its pixels back to user
    // units; the transform already on the context does the rest.
    cairo_translate(cr_, rect.x0 - pad, rect.y0 - pad);
    cairo_scale(cr_, 1.0 / scale, 1.0 / scale);
    cairo_set_source_rgba(cr_, color.r, color.g, color.b, std::clamp(color.a, 0.0f, 1.0f));
    cairo_mask_surface(cr_, mask, 0, 0);
    cairo_restore(cr_);
  }

  // The rounded rectangle's blurred coverage at mw × mh device pixels, or null.
  static cairo_surface_t* blurred_mask(const geometry::Rect& rect, double radius, double sd, double pad,
                                       double scale, int mw, int mh) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask);
      return nullptr;
    }
    {
      cairo_t* m = cairo_create(mask);
      // Drawn in the rectangle's units with its corner at pad, pad, so the blur has room on every
      // side.
      cairo_scale(m, scale, scale);
      geometry::BezPath p;
      geometry::append_path(p,
                            geometry::RoundedRect::from_rect(
                                geometry::Rect{pad, pad, pad + rect.width(), pad + rect.height()}, radius));
      for (const auto& el : p.elements()) {
        if (auto* mv = std::get_if<geometry::MoveTo>(&el))
          cairo_move_to(m, mv->p.x, mv->p.y);
        else if (auto* ln = std::get_if<geometry::LineTo>(&el))
          cairo_line_to(m, ln->p.x, ln->p.y);
        else if (auto* cu = std::get_if<geometry::CurveTo>(&el))
          cairo_curve_to(m, cu->p1.x, cu->p1.y, cu->p2.x, cu->p2.y, cu->p3.x, cu->p3.y);
        else if (std::holds_alternative<geometry::ClosePath>(el))
          cairo_close_path(m);
      }
      cairo_set_source_rgba(m, 0, 0, 0, 1);
      cairo_fill(m);
      cairo_destroy(m);
    }
    cairo_surface_flush(mask);
    // The deviation in mask pixels. At zero or below the sharp rectangle is returned as it is.
    if (sd * scale > 0.0) {
      std::uint8_t* data = cairo_image_surface_get_data(mask);
      const int stride = cairo_image_surface_get_stride(mask);
      // The floats are packed without row padding, while Cairo's stride may be wider than the row,
      // so the two loops index them differently.
      std::vector<float> px(static_cast<std::size_t>(mw) * mh);
      for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x) px[static_cast<std::size_t>(y) * mw + x] = data[y * stride + x] / 255.0f;
      box_blur_a8(px, mw, mh, sd * scale);
      for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x)
          data[y * stride + x] = unit_to_byte(px[static_cast<std::size_t>(y) * mw + x]);
      cairo_surface_mark_dirty(mask);
    }
    return mask;
  }

  void draw_glyph_run(std::uint32_t index, DrawTag brush_tag) {
    const auto& res = enc_.resources;
    if (index >= res.glyph_runs.size()) return;
    const GlyphRunRecord& run = res.glyph_runs[index];
    const auto xf = run.transform.to_affine();
    cairo_font_face_t* face = impl_.font_face(run.font);
    const auto gb = std::min<std::size_t>(run.glyphs_begin, res.glyphs.size());
    const auto ge = std::min<std::size_t>(std::max<std::size_t>(run.glyphs_end, gb), res.glyphs.size());
    // The scanner gives such a run empty rows, so these conditions have to stay in step with it.
    if (!face || !walk::invertible(xf) || ge == gb || !(run.font_size > 0.0f) ||
        !std::isfinite(run.font_size))
      return;
    cairo_save(cr_);
    cairo_matrix_t m = to_cairo(xf);
    cairo_set_matrix(cr_, &m);
    // A sweep brush reads xf_, so the run's transform takes the place of the walk's until the end
    // of this method.
    const auto saved_xf = xf_;
    xf_ = xf;
    const auto alpha = set_brush(brush_tag, BrushBounds::Clip);
    if (alpha) {
      cairo_set_font_face(cr_, face);
      geometry::Affine fm = geometry::Affine::scale(run.font_size);
      if (run.has_glyph_transform) {
        const auto g = run.glyph_transform.to_affine();
        // The font size applies first, then the glyph transform; a singular one is ignored and the
        // run drawn without it.
        if (walk::invertible(g)) fm = g * fm;
      }
      cairo_matrix_t fmc = to_cairo(fm);
      cairo_set_font_matrix(cr_, &fmc);
      cairo_font_options_t* opts = cairo_font_options_create();
      // Positions come from the encoding, so rounding of advances is turned off; only the outlines
      // may be hinted.
      cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_hint_style(opts, run.hint ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
      cairo_set_font_options(cr_, opts);
      cairo_font_options_destroy(opts);
      glyphs_.clear();
      for (std::size_t k = gb; k < ge; ++k) {
        const Glyph& g = res.glyphs[k];
        // Such a position is dropped by itself, and the rest of the run is still drawn.
        if (!std::isfinite(g.x) || !std::isfinite(g.y)) continue;
        glyphs_.push_back({g.id, g.x, g.y});
      }
      const Style saved = style_;
      // apply_style works on style_, so the run's own style stands in while it draws.
      style_ = run.style;
      paint(*alpha, [&] {
        if ((run.style.flags_and_miter & Style::STROKE) != 0) {
          // Clears any path left on the context, so only the glyph outlines are stroked.
          cairo_new_path(cr_);
          cairo_glyph_path(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
          apply_style();
          if (!run.dash_pattern.empty()) {
            // Cairo wants doubles, so the pattern is widened into a copy. The dashes belong to the
            // saved state and end with it.
            std::vector<double> d(run.dash_pattern.begin(), run.dash_pattern.end());
            cairo_set_dash(cr_, d.data(), static_cast<int>(d.size()), run.dash_offset);
          }
          cairo_stroke(cr_);
        } else {
          // Fills the glyphs with the source. A stroke has to go through outlines, which have no
          // colour layers.
          cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
        }
      });
      style_ = saved;
    }
    xf_ = saved_xf;
    cairo_restore(cr_);
  }

  Rasterizer::Impl& impl_;
  cairo_t* cr_;
  const Encoding& enc_;
  std::uint32_t w_, h_;
  // Null except while run is under way.
  walk::Walk* walk_ = nullptr;
  // The transform and style the draw is made under: the walk's, a glyph run's own
  // while it draws.
  geometry::Affine xf_;
  Style style_;
  // One entry per open layer, innermost last.
  std::vector<Layer> layers_;
  // A member only so that its memory is reused from run to run; it is cleared before each use.
  std::vector<cairo_glyph_t> glyphs_;
  // Both stay null in a full pass, and shows then lets every draw through.
  const std::vector<damage::Item>* items_ = nullptr;
  const std::vector<damage::Band>* bands_ = nullptr;
};

}  // namespace

// ---- Rasterizer -----------------------------------------------------------------------

Rasterizer::Rasterizer() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, as its unique pointer requires.
Rasterizer::~Rasterizer() = default;
Rasterizer::Rasterizer(Rasterizer&&) noexcept = default;
// A Rasterizer that was moved from has no Impl left and may only be destroyed or assigned to,
// since its methods go through that pointer.
Rasterizer& Rasterizer::operator=(Rasterizer&&) noexcept = default;

void Rasterizer::invalidate_image(std::uint64_t image_id) {
  auto it = impl_->images.find(image_id);
  // An image that is not cached leaves the kept raster valid.
  if (it == impl_->images.end()) return;
  if (it->second.surface) cairo_surface_destroy(it->second.surface);
  impl_->images.erase(it);
  impl_->kept.valid = false;  // its draws may look the same and show other pixels
}

const RenderPass& Rasterizer::last_pass() const {
  return impl_->pass;
}

std::size_t Rasterizer::cached_images() const {
  return impl_->images.size();
}

std::size_t Rasterizer::surfaces_made() const {
  return impl_->surfaces_made;
}

// Does the slow first-time work ahead of a render. An empty target gets its pixel buffer, but its
// width and height are left for render to set. Sizes render would refuse are ignored here.
void Rasterizer::prepare(std::uint32_t width, std::uint32_t height, RgbaImage& target) {
  if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return;
  Impl& im = *impl_;
  const bool fresh = !im.surface || im.sw != width || im.sh != height;
  if (fresh && im.ensure_surface(width, height)) {
    // A new surface's rows are untouched zero pages until the first clear writes them.
    cairo_surface_flush(im.surface);
    // Writing every byte makes the kernel supply the pages now and not during the first render.
    std::memset(cairo_image_surface_get_data(im.surface), 0,
                static_cast<std::size_t>(cairo_image_surface_get_stride(im.surface)) * height);
    cairo_surface_mark_dirty(im.surface);
  }
  if (target.pixels.empty()) target.pixels.resize(static_cast<std::size_t>(width) * height * 4);
}

std::expected<void, RenderError> Rasterizer::render(const Scene& scene, const Color& base,
                                                    std::uint32_t width, std::uint32_t height,
                                                    RgbaImage& target, PixelRect* changed, Redraw redraw) {
  Impl& im = *impl_;
  // Asked before the target is resized below, which can move its buffer and so change the address
  // compared.
  const bool kept_holds = im.kept.holds(target, width, height, base);
  if (im.kept.target == &target) im.kept.valid = false;  // set again only when this render succeeds
  // Assumes a full pass; the bands correct it at the end if they were used.
  im.pass = {true, height};
  if (width > MAX_SIDE || height > MAX_SIDE) return std::unexpected(RenderError::TooLarge);
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  // What the target held is compared against only when it was an image of this size.
  const bool comparable = target.width == width && target.height == height && target.pixels.size() == bytes;
  target.width = width;
  target.height = height;
  target.pixels.resize(bytes);
  // Set early, so an empty image or a failure in Cairo reports no changed pixels.
  if (changed) *changed = {};
  // An empty image counts as success, and no surface is made for it.
  if (width == 0 || height == 0) return {};
  ++im.frame;
  if (!im.ensure_surface(width, height)) return std::unexpected(RenderError::Cairo);
  std::vector<damage::Item> items;
  std::optional<std::vector<damage::Band>> bands;
  if (redraw == Redraw::Changed) {
    items = damage::scan(scene.encoding(), [&im](const FontData& f) { return im.font_box(f); });
    // Bands need a target that still holds the last raster and items to compare with. Any other
    // kind of redraw skips the scan, leaves the bands unset and keeps no items for next time.
    if (comparable && kept_holds) bands = damage::bands(im.kept.items, items, height);
  }
  // An empty list of bands means the target is already right, so nothing is drawn and the
  // conversion below visits no row.
  if (!bands || !bands->empty()) {
    cairo_t* cr = cairo_create(im.surface);
    if (bands) {
      // Whole rows: every scanline is then drawn from its first pixel as in a full render.
      for (const damage::Band& b : *bands) cairo_rectangle(cr, 0, b.y0, width, b.y1 - b.y0);
      cairo_clip(cr);
    }
    // The base colour replaces the old pixels, its own alpha included; blending it over them would
    // let the last frame show through. The draws that follow then use the normal operator.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, base.r, base.g, base.b, std::clamp(base.a, 0.0f, 1.0f));
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    Decoder decoder(im, cr, scene.encoding(), width, height);
    // Only after the clip is set, since passing over draws is right only when the rows outside the
    // bands cannot be painted.
    if (bands) decoder.limit_to(items, *bands);
    decoder.run();
    // Cairo keeps the first error of a context, so one look after all the drawing is enough. It is
    // read before the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(RenderError::Cairo);
    cairo_surface_flush(im.surface);
  }
  // Only the drawn rows are copied. They were cleared to the base first and the other rows stay as
  // the target holds them, so it does not matter if the surface has served another image since.
  const PixelRect damage = convert_rows(im.surface, width, height, bands, target.pixels.data());
  // If the target held no image of this size, the differences found mean nothing and the whole
  // image is reported.
  if (changed) *changed = comparable ? damage : PixelRect{0, 0, width, height};
  if (bands) {
    std::uint32_t rows = 0;
    // Bands do not overlap once joined, so their heights simply add up.
    for (const damage::Band& b : *bands) rows += b.y1 - b.y0;
    im.pass = {false, rows};
  }
  // Recorded only now that the pixels are in place, and after the last use of the items, which are
  // moved away.
  if (redraw == Redraw::Changed)
    im.kept = {true, &target, target.pixels.data(), width, height, base, std::move(items)};
  // Runs after the drawing, when everything used in this render carries its number and so stays.
  im.evict_images();
  // A few renders: the over layers and the overlay are renders of their own in a frame.
  im.evict_blur_masks(8);
  return {};
}

}  // namespace scene
