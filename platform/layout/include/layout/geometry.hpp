#pragma once
// Small geometry records shared by the layout engine's style and results.

#include <cstdint>

namespace layout {

template <class T>
struct Size {
  T width{};
  T height{};
  bool operator==(const Size&) const = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  bool operator==(const Point&) const = default;
};

// One value per side of a box.
template <class T>
struct Edges {
  T left{};
  T right{};
  T top{};
  T bottom{};
  bool operator==(const Edges&) const = default;
};

// The two ends of a span along one axis (grid lines, start and end edges).
template <class T>
struct Line {
  T start{};
  T end{};
  bool operator==(const Line&) const = default;
};

}  // namespace layout
