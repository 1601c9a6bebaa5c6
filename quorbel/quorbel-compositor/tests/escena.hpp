/*
 * Decodes a scene's encoding in two passes. dibujos first walks the path tags, collecting one
 * Camino per PathEnd, then walks the draw tags and hands those paths out in order to the draws
 * that use one. The pairing relies on both streams keeping the same order. etiquetas and contar
 * read just the draw tags.
 */
#pragma once
// Reading a recorded scene back for structural checks: every draw with its tag,
// transform, local path box and draw-data words.

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/geometry.hpp"
#include "scene/encoding.hpp"
#include "scene/scene.hpp"

namespace quorbel_compositor::testing {

// Draws without a path of their own keep a default transform and style and no box.
struct Dibujo {
  scene::DrawTag tag{};
  geometry::Affine transform;
  std::optional<geometry::Rect> caja;  // bounds of the path's points, local space; none: no points
  std::vector<std::uint32_t> datos;
  scene::Style style;

  float dato_f(std::size_t i) const { return std::bit_cast<float>(datos.at(i)); }
  // The path's box in scene space.
  std::optional<geometry::Rect> caja_escena() const {
    if (!caja) return std::nullopt;
    return transform.transform_rect_bbox(*caja);
  }
  // BeginClip: its blend word and kind (0 layer, 1 luminance mask).
  scene::Compose compose() const { return static_cast<scene::Compose>(datos.at(0) & 0xff); }
  bool luminancia() const { return datos.at(2) == 1; }
};

struct Camino {
  geometry::Affine transform;
  std::optional<geometry::Rect> caja;
  scene::Style style;
};

inline std::vector<Dibujo> dibujos(const scene::Scene& s) {
  using scene::PathTag;
  const scene::Encoding& e = s.encoding();
  std::vector<Camino> caminos;
  // Read positions: d counts words of path_data, t and st the next transform and style.
  std::size_t d = 0, t = 0, st = 0;
  // The transform and style carry over from path to path until a new tag replaces them; only the
  // box restarts at PathEnd.
  geometry::Affine actual;
  scene::Style estilo;
  std::optional<geometry::Rect> caja;
  auto punto = [&](std::size_t k) {
    const double x = std::bit_cast<float>(e.path_data[k]), y = std::bit_cast<float>(e.path_data[k + 1]);
    if (!caja) {
      caja = geometry::Rect{x, y, x, y};
    } else {
      caja = caja->united(geometry::Rect{x, y, x, y});
    }
  };
  for (std::uint8_t tag : e.path_tags) {
    switch (static_cast<PathTag>(tag)) {
      case PathTag::MoveTo:
      case PathTag::LineTo:
        punto(d);
        d += 2;
        break;
      // Control points count too, so the box can exceed the curve: from (0, 0) through control (5,
      // 10) to (10, 0) the curve peaks at y = 5, the box at 10.
      case PathTag::QuadTo:
        punto(d);
        punto(d + 2);
        d += 4;
        break;
      case PathTag::CubicTo:
        punto(d);
        punto(d + 2);
        punto(d + 4);
        d += 6;
        break;
      case PathTag::Close:
        break;
      case PathTag::PathEnd:
        caminos.push_back({actual, caja, estilo});
        caja.reset();
        break;
      case PathTag::Transform:
        actual = e.transforms[t++].to_affine();
        break;
      case PathTag::Style:
        estilo = e.styles[st++];
        break;
    }
  }
  std::vector<Dibujo> out;
  std::size_t p = 0, w = 0;
  bool brocha_de_glifos = false;
  for (std::uint32_t raw : e.draw_tags) {
    const auto tag = static_cast<scene::DrawTag>(raw);
    Dibujo dib;
    dib.tag = tag;
    const std::size_t n = scene::draw_data_words(tag);
    dib.datos.assign(e.draw_data.begin() + static_cast<std::ptrdiff_t>(w),
                     e.draw_data.begin() + static_cast<std::ptrdiff_t>(w + n));
    w += n;
    // The draw right after a GlyphRun is its brush and takes no path. The flag is updated after
    // this test so that it affects the next draw: for fill, GlyphRun, brush, fill, the two fills
    // take paths 0 and 1.
    const bool sin_camino =
        tag == scene::DrawTag::EndClip || tag == scene::DrawTag::GlyphRun || brocha_de_glifos;
    brocha_de_glifos = tag == scene::DrawTag::GlyphRun;
    if (!sin_camino && p < caminos.size()) {
      dib.transform = caminos[p].transform;
      dib.caja = caminos[p].caja;
      dib.style = caminos[p].style;
      ++p;
    }
    out.push_back(std::move(dib));
  }
  return out;
}

inline std::vector<scene::DrawTag> etiquetas(const scene::Scene& s) {
  std::vector<scene::DrawTag> out;
  for (std::uint32_t t : s.encoding().draw_tags) out.push_back(static_cast<scene::DrawTag>(t));
  return out;
}

inline std::size_t contar(const scene::Scene& s, scene::DrawTag tag) {
  std::size_t n = 0;
  for (std::uint32_t t : s.encoding().draw_tags) n += static_cast<scene::DrawTag>(t) == tag;
  return n;
}

}  // namespace quorbel_compositor::testing
