/*
 * Rebuilds draws from the scene's flat encoding in two passes. The first walks the path tags,
 * taking points and styles from their own arrays, and closes a path at each PathEnd. The second
 * walks the draw tags and pairs draw i with path i, which needs one path per draw in the same
 * order.
 */
#pragma once
// Reads a recorded scene back as plain draws: fill or stroke, width, colour,
// and the points of each subpath in scene space (curve end points included).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry.hpp"
#include "scene/encoding.hpp"
#include "scene/scene.hpp"

namespace tolmena_quorbel::recorded {

struct Draw {
  bool stroke = false;
  std::uint32_t flags = 0;  // the style word: rule, or joins, caps and miter limit
  float width = 0;
  scene::Color color;
  std::vector<std::vector<geometry::Point>> subpaths;

  // Starts inside out, so the first point sets all four sides; a draw without points keeps these
  // infinities.
  geometry::Rect bounds() const {
    geometry::Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& sp : subpaths) {
      for (const auto& p : sp) r = r.united({p.x, p.y, p.x, p.y});
    }
    return r;
  }
};

// Every draw of `s`, in order. Only solid-colour fills and strokes under the
// identity transform are expected here.
inline std::vector<Draw> draws(const scene::Scene& s) {
  const scene::Encoding& e = s.encoding();
  struct Path {
    scene::Style style;
    std::vector<std::vector<geometry::Point>> subpaths;
  };
  std::vector<Path> paths;
  Path current;
  // Next unread word of path_data and next unread style. Each tag must advance them by exactly
  // what it uses, or all later points shift.
  std::size_t d = 0, st = 0;
  auto point = [&](std::size_t k) {
    return geometry::Point{std::bit_cast<float>(e.path_data[k]), std::bit_cast<float>(e.path_data[k + 1])};
  };
  auto add = [&](geometry::Point p) {
    // A line or curve that comes before any MoveTo still needs a subpath to go into.
    if (current.subpaths.empty()) current.subpaths.emplace_back();
    current.subpaths.back().push_back(p);
  };
  // Kept across paths, so a path without a Style tag of its own takes the last one set.
  scene::Style style;
  for (std::uint8_t tag : e.path_tags) {
    switch (static_cast<scene::PathTag>(tag)) {
      case scene::PathTag::MoveTo:
        current.subpaths.push_back({point(d)});
        d += 2;
        break;
      case scene::PathTag::LineTo:
        add(point(d));
        d += 2;
        break;
      case scene::PathTag::QuadTo:
        // Control points are skipped: a quad has 4 words with its end in the last 2, a cubic has 6
        // with its end at d + 4.
        add(point(d + 2));
        d += 4;
        break;
      case scene::PathTag::CubicTo:
        add(point(d + 4));
        d += 6;
        break;
      case scene::PathTag::Close:
      case scene::PathTag::Transform:
        break;
      case scene::PathTag::Style:
        style = e.styles[st++];
        break;
      case scene::PathTag::PathEnd:
        current.style = style;
        paths.push_back(std::move(current));
        // The moved-from path has to be reset before the next one begins.
        current = {};
        break;
    }
  }
  std::vector<Draw> out;
  std::size_t w = 0;
  for (std::size_t i = 0; i < e.draw_tags.size(); ++i) {
    const auto tag = static_cast<scene::DrawTag>(e.draw_tags[i]);
    Draw draw;
    if (tag == scene::DrawTag::Color) {
      draw.color = {std::bit_cast<float>(e.draw_data[w]), std::bit_cast<float>(e.draw_data[w + 1]),
                    std::bit_cast<float>(e.draw_data[w + 2]), std::bit_cast<float>(e.draw_data[w + 3])};
    }
    // Advances for draws of other kinds too, or the next colour would be read from the wrong
    // words.
    w += scene::draw_data_words(tag);
    // A draw beyond the last path keeps its default values, without reading past the end.
    if (i < paths.size()) {
      draw.flags = paths[i].style.flags_and_miter;
      draw.stroke = (draw.flags & scene::Style::STROKE) != 0;
      draw.width = std::bit_cast<float>(paths[i].style.line_width);
      draw.subpaths = std::move(paths[i].subpaths);
    }
    out.push_back(std::move(draw));
  }
  return out;
}

inline void expect_bounds_near(const geometry::Rect& got, double x0, double y0, double x1, double y1) {
  EXPECT_NEAR(got.x0, x0, 1e-3);
  EXPECT_NEAR(got.y0, y0, 1e-3);
  EXPECT_NEAR(got.x1, x1, 1e-3);
  EXPECT_NEAR(got.y1, y1, 1e-3);
}

inline double distance(geometry::Point a, geometry::Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace tolmena_quorbel::recorded
