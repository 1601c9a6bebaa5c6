/*
 * Turns points into text cursors, and selections into rectangles to paint. A point first picks a
 * line by its y, then one side of a cluster by its x; a selection pairs a fixed anchor with a
 * moving focus. Indices are byte offsets, and nothing here remembers the layout, so a selection
 * must be used with a layout of the same text.
 */
#include <algorithm>
#include <cmath>

#include "quorbel_text/layout.hpp"

namespace quorbel_text {
namespace {

// Picks the first line whose bottom lies below y, so a point above the text gets the first line
// and one beneath it the last. Null means the layout has no lines.
const Line* line_at(const Layout& layout, float y) {
  const auto lines = layout.lines();
  if (lines.empty()) return nullptr;
  for (const Line& l : lines) {
    if (y < l.top + l.height) return &l;
  }
  return &lines.back();
}

}  // namespace

Cursor Cursor::from_point(const Layout& layout, float x, float y) {
  const Line* line = line_at(layout, y);
  if (!line) return {0, Affinity::Downstream};
  const bool last = line == &layout.lines().back();
  bool first_cluster = true;
  for (const Run& run : line->runs) {
    for (const Cluster& c : run.clusters) {
      const float left = run.offset + c.x;
      const float mid = left + c.advance * 0.5f;
      // In a right-to-left run the left edge of a cluster is the end of its text. For text 4..5 at
      // left 10 with advance 8, x 12 gives index 5 and x 16 gives 4.
      const std::size_t lead = run.is_rtl() ? c.text.end : c.text.start;
      const std::size_t trail = run.is_rtl() ? c.text.start : c.text.end;
      if (c.hard_break) return {c.text.start, Affinity::Downstream};
      if (first_cluster && x < left) return {lead, Affinity::Downstream};
      first_cluster = false;
      if (x < mid) return {lead, Affinity::Downstream};
      if (x < left + c.advance) {
        // The end of a wrapped line can share its index with the start of the next, so Upstream
        // keeps the cursor on this line.
        return {trail, trail == line->text.end && !last ? Affinity::Upstream : Affinity::Downstream};
      }
    }
  }
  // Past the end of the line: before its break, or at its end on the line's side.
  for (const Run& run : line->runs) {
    for (const Cluster& c : run.clusters) {
      if (c.hard_break) return {c.text.start, Affinity::Downstream};
    }
  }
  if (line->hard_break) {
    // A run holding only the break was left out; the break starts where the content ends.
    std::size_t end = line->text.start;
    for (const Run& run : line->runs)
      for (const Cluster& c : run.clusters) end = std::max(end, c.text.end);
    return {end, Affinity::Downstream};
  }
  if (last) return {layout.text_len(), Affinity::Downstream};
  return {line->text.end, Affinity::Upstream};
}

Selection Selection::from_point(const Layout& layout, float x, float y) {
  const Cursor c = Cursor::from_point(layout, x, y);
  return {c, c};
}

Selection Selection::extend_to_point(const Layout& layout, float x, float y) const {
  return {anchor_, Cursor::from_point(layout, x, y)};
}

ByteRange Selection::text_range() const {
  return {std::min(anchor_.index, focus_.index), std::max(anchor_.index, focus_.index)};
}

std::vector<SelectionRect> Selection::geometry(const Layout& layout) const {
  std::vector<SelectionRect> out;
  const ByteRange r = text_range();
  if (r.empty()) return out;
  for (const Line& line : layout.lines()) {
    if (line.text.end <= r.start || line.text.start >= r.end) continue;
    const float y0 = line.top, y1 = line.top + line.height;
    for (const Run& run : line.runs) {
      for (const Cluster& c : run.clusters) {
        if (c.text.start < r.start || c.text.end > r.end || c.hard_break) continue;
        const float x0 = run.offset + c.x, x1 = x0 + c.advance;
        // Adjoining clusters of one line widen the last rectangle; the tolerance absorbs float
        // rounding in their positions.
        if (!out.empty() && out.back().y0 == y0 && std::abs(out.back().x1 - x0) < 0.01f) {
          out.back().x1 = x1;
        } else {
          out.push_back({x0, y0, x1, y1});
        }
      }
    }
  }
  return out;
}

}  // namespace quorbel_text
