/*
 * Paints a finished layout into a scene. Every entry point ends in one template that walks the
 * lines and their runs and asks a callable for each run's brush, so one brush for all and a colour
 * per run share the same path. Positions stay in layout coordinates and the transform travels with
 * each draw call, so the variants taking x and y only build a translation. Alignment has to be in
 * the run offsets already, since a line's own offset is not read here.
 */
#include "quorbel_text/draw.hpp"

namespace quorbel_text {
namespace {

// A run whose style set no brush is painted black.
scene::Color colour_of(const std::optional<RunBrush>& b) {
  if (!b) return scene::palette::BLACK;
  return {b->r, b->g, b->b, b->a};
}

// Glyphs first, then underline, then strikethrough, run by run.
template <class BrushOf>
void draw_runs(scene::Scene& scene, const Layout& layout, const geometry::Affine& xf, BrushOf brush_of) {
  std::vector<scene::Glyph> glyphs;
  for (const Line& line : layout.lines()) {
    for (const Run& run : line.runs) {
      const scene::Brush brush = brush_of(run);
      // A font slot holds empty data when no face was loaded for the run. Its glyphs are then
      // skipped, while its decorations are still drawn.
      if (run.font < layout.fonts().size() && !layout.fonts()[run.font].data.empty()) {
        glyphs.clear();
        // Glyph x counts from the run's start, so the run's offset is added; the baseline is
        // already measured from the top of the layout.
        for (const PositionedGlyph& g : run.glyphs) glyphs.push_back({g.id, run.offset + g.x, run.baseline + g.y});
        scene::GlyphRun gr;
        gr.font = layout.fonts()[run.font];
        gr.font_size = run.font_size;
        gr.transform = xf;
        gr.brush = brush;
        gr.style = scene::Fill::NonZero;
        scene.draw_glyphs(gr, glyphs);
      }
      auto decoration = [&](float offset, float size) {
        // A positive offset lies above the baseline: with a baseline at 20, an offset of -2 and a
        // size of 1, the bar runs from y 22 to 23.
        const double y0 = run.baseline - offset;
        scene.fill(scene::Fill::NonZero, xf, brush, std::nullopt,
                   geometry::Rect{run.offset, y0, static_cast<double>(run.offset) + run.advance, y0 + size});
      };
      if (run.style.underline) {
        // Each value falls back to the font's metrics on its own, so a style may set the offset
        // and leave the size to the font.
        decoration(run.style.underline_offset.value_or(run.metrics.underline_offset),
                   run.style.underline_size.value_or(run.metrics.underline_size));
      }
      if (run.style.strikethrough) {
        decoration(run.style.strikethrough_offset.value_or(run.metrics.strikethrough_offset),
                   run.style.strikethrough_size.value_or(run.metrics.strikethrough_size));
      }
    }
  }
}

}  // namespace

void draw_layout_brush_xf(scene::Scene& scene, const Layout& layout, const scene::Brush& brush,
                          const geometry::Affine& transform) {
  draw_runs(scene, layout, transform, [&](const Run&) { return brush; });
}

void draw_layout_xf(scene::Scene& scene, const Layout& layout, const scene::Color& colour,
                    const geometry::Affine& transform) {
  draw_layout_brush_xf(scene, layout, colour, transform);
}

void draw_layout(scene::Scene& scene, const Layout& layout, const scene::Color& colour, double x, double y) {
  draw_layout_xf(scene, layout, colour, geometry::Affine::translate(x, y));
}

void draw_layout_runs_xf(scene::Scene& scene, const Layout& layout, const geometry::Affine& transform) {
  draw_runs(scene, layout, transform, [](const Run& run) { return scene::Brush(colour_of(run.style.brush)); });
}

void draw_layout_runs(scene::Scene& scene, const Layout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, geometry::Affine::translate(x, y));
}

void draw_block(scene::Scene& scene, Typesetter& ts, const TextBlock& block) {
  const Layout layout = layout_block(ts, block);
  draw_layout_brush_xf(scene, layout, block.colour, geometry::Affine::translate(block.x, block.y));
}

}  // namespace quorbel_text
