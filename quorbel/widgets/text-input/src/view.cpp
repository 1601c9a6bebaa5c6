/*
 * Builds the view of a one-line text field: an outer box whose padding shows as the border, and an
 * inner box that clips the text. When the field has focus, the caret, selection and scroll are
 * copied into a snapshot that a painter later measures and draws. That painter also writes the box
 * width back into the state, where the next build reads it to work out the scroll. The first
 * focused build can therefore only use whatever width was there before.
 */
#include "text-input/view.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

#include "paint.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"
#include "text-input/area.hpp"

namespace quorbel_widget_text_input {
namespace detail {
namespace {

using quorbel_compositor::View;
using Box = View<std::monostate>;  // a node without messages
using layout::Dimension;
using layout::LengthPercentage;

constexpr float BOX_HEIGHT = 34.0f;
constexpr float FONT_SIZE = 13.0f;
constexpr float SHEEN_MAX = 0.18f;
constexpr std::uint8_t SHEEN_SHADE = 20;  // black at the bottom, out of 255
constexpr std::uint8_t FOCUS_SHADOW_EXTRA = 16;
constexpr double FOCUS_BLUR_FACTOR = 1.5;
constexpr float SELECTION_OPACITY = 0.4f;

// What the focused painter needs, fixed when the view is built.
struct Marks {
  std::string shown;
  std::size_t caret = 0;  // characters before the caret
  // Character offsets in the shown text, start before end; unset when nothing is selected.
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  float scroll = 0.0f;
};

void fill_rect(scene::Scene& scene, const geometry::Rect& r, scene::Color colour) {
  scene.fill(scene::Fill::NonZero, geometry::Affine{}, colour, std::nullopt, r);
}

Box text_line(std::string shown, scene::Color ink, float scroll) {
  // One line always: the field scrolls its text sideways instead of wrapping it.
  Box text = Box()
                 .style([](layout::Style& s) { s.size.width = Dimension::percent(1.0f); })
                 .text_aligned(std::move(shown), FONT_SIZE, ink, quorbel_compositor::TextAlign::Start)
                 .no_wrap();
  // Scrolling moves the text left, and the clip of the inner box hides what passes its edge.
  if (scroll > 0.0f) text = std::move(text).transform(geometry::Affine::translate(-scroll, 0.0));
  return text;
}

auto sheen_painter(scene::Color background, float radius) {
  return [background, radius](scene::Scene& scene, quorbel_text::Typesetter&, const quorbel_layout::Rect& r) {
    // A rectangle without area, or with a NaN side, has nothing to shade.
    if (!(r.w > 0.0f) || !(r.h > 0.0f)) return;
    const float alpha = sheen_alpha(background);
    // The sheen follows the inner box, whose radius is one less than the outer one. Half the
    // shorter side is the limit: radius 8 on a 200 by 32 box gives 7, and radius 0 gives -1, which
    // is raised to 0 at the fill.
    const double corner = std::min<double>(radius - 1.0f, std::min(r.w, r.h) * 0.5);
    const geometry::Rect box{r.x, r.y, static_cast<double>(r.x) + r.w, static_cast<double>(r.y) + r.h};
    // White fades out by mid-height, and the lower half darkens towards the bottom edge.
    const scene::Gradient gradient =
        scene::Gradient::linear({box.x0, box.y0}, {box.x0, box.y1})
            .with_stops({{0.0f, scene::palette::WHITE.with_alpha(alpha)},
                         {0.5f, scene::palette::WHITE.with_alpha(0.0f)},
                         {1.0f, scene::Color::from_rgba8(0, 0, 0, SHEEN_SHADE)}});
    scene.fill(scene::Fill::NonZero, geometry::Affine{}, gradient, std::nullopt,
               geometry::RoundedRect::from_rect(box, std::max(corner, 0.0)));
  };
}

auto marks_painter(std::shared_ptr<float> box_width, std::shared_ptr<const Marks> marks, scene::Color caret,
                   scene::Color selection, bool show_caret) {
  // Holds the shared pointers by value, so the width cell and the snapshot live as long as the
  // painter does. The width is stored on each paint, before anything is measured.
  return [box_width, marks, caret, selection, show_caret](scene::Scene& scene, quorbel_text::Typesetter& ts,
                                                          const quorbel_layout::Rect& r) {
    *box_width = r.w;
    // Measures with the typesetter the painter is given and default metrics, the same metrics that
    // scroll_x and col_at_x use; all three have to change together.
    auto width = [&](std::size_t n) { return area::measure_prefix(ts, marks->shown, n, Metricas{}); };
    std::optional<std::pair<float, float>> selection_widths;
    if (marks->selection)
      selection_widths = std::pair{width(marks->selection->first), width(marks->selection->second)};
    const CaretPaint p =
        caret_paint(r, marks->scroll, show_caret ? width(marks->caret) : 0.0f, selection_widths, show_caret);
    if (p.selection) fill_rect(scene, *p.selection, selection.with_alpha(SELECTION_OPACITY));
    if (p.caret) fill_rect(scene, *p.caret, caret);
  };
}

quorbel_compositor::Shadow drop_shadow(const TextInputPalette& p, bool focused) {
  const unsigned alpha =
      focused ? std::min<unsigned>(p.sombra_alpha + FOCUS_SHADOW_EXTRA, 255) : p.sombra_alpha;
  return {scene::Color::from_rgba8(0, 0, 0, static_cast<std::uint8_t>(alpha)),
          focused ? p.sombra_blur * FOCUS_BLUR_FACTOR : p.sombra_blur, 0.0, p.sombra_dy, -1.0};
}

}  // namespace

CaretPaint caret_paint(const quorbel_layout::Rect& box, float scroll, float caret_width,
                       std::optional<std::pair<float, float>> selection_widths, bool show_caret) {
  const float left = box.x + TEXT_INSET;
  const float right = box.x + box.w - TEXT_INSET;
  // Where the first character would start, possibly left of the box. In a box at x 0 and 200 wide
  // with a scroll of 28 it is -18; a selection from 0 to 60 is then cut to 10..42, and a caret at
  // 120 lands at 102.
  const float origin = left - scroll;
  // Not std::clamp: on a box narrower than its insets the range is empty, and then every x is `left`.
  auto cut = [&](float x) { return std::max(left, std::min(x, right)); };
  CaretPaint p;
  if (selection_widths) {
    const float x0 = cut(origin + selection_widths->first);
    const float x1 = cut(origin + selection_widths->second);
    const double top = box.y + (box.h - MARK_HEIGHT) / 2.0;
    // A selection scrolled wholly out of view has both ends cut to the same edge, so it gets no
    // rectangle.
    if (x1 > x0) p.selection = geometry::Rect{x0, top, x1, top + MARK_HEIGHT};
  }
  if (show_caret) {
    // Only the caret's left side is cut; at the right limit its width reaches into the padding.
    const float cx = cut(origin + caret_width);
    const double middle = box.y + box.h / 2.0;
    p.caret = geometry::Rect{cx, middle - MARK_HEIGHT / 2, cx + CARET_WIDTH, middle + MARK_HEIGHT / 2};
  }
  return p;
}

float sheen_alpha(scene::Color background) {
  // Weights the channels by how bright they look, green most. A white background gives an alpha of
  // 0.06 and a black one 0.16, so darker fields get a stronger sheen.
  const float luminance = 0.2126f * background.r + 0.7152f * background.g + 0.0722f * background.b;
  return std::min(SHEEN_MAX, (1.0f - luminance) * 0.1f + 0.06f);
}

quorbel_compositor::ViewNode input_box(const TextInputState& state, std::string_view placeholder,
                                       bool focused, const TextInputPalette& palette) {
  const std::string text = state.text();
  // Decided on the real text, as `shown` holds the placeholder when the field is empty.
  const bool empty = text.empty();
  std::string shown = empty ? std::string(placeholder) : state.display_text();

  auto marks = std::make_shared<Marks>();
  // Without focus the snapshot keeps its defaults, so the scroll is 0 and the text shows from its
  // beginning.
  if (focused) {
    const auto& editor = state.editor;
    marks->caret = editor.cursor.offset(editor.buffer);  // a break held by the field is one character
    const auto [start, end] = editor.cursor.selection_range(editor.buffer);
    // Equal ends mean a bare caret, which must not count as a selection.
    if (start != end) marks->selection = std::pair{start, end};
    // Uses the width saved by an earlier paint, so after a resize the scroll catches up on the
    // next build.
    marks->scroll = state.scroll_x(shown);
    marks->shown = shown;
  }

  Box inner = Box()
                  .style([](layout::Style& s) {
                    s.size = {Dimension::percent(1.0f), Dimension::percent(1.0f)};
                    s.padding = {LengthPercentage::length(TEXT_INSET), LengthPercentage::length(TEXT_INSET),
                                 LengthPercentage::length(0.0f), LengthPercentage::length(0.0f)};
                    s.align_items = layout::AlignItems::Center;
                  })
                  .background(focused ? palette.fondo_foco : palette.fondo)
                  .corner_radius(palette.radio - 1.0f)
                  .clip()
                  .children(text_line(shown, empty ? palette.placeholder : palette.texto, marks->scroll))
                  // The field is read through its own text (or, masked, not at all).
                  .aria_hidden();
  if (palette.elevado) {
    // The sheen's strength depends on the colour beneath it, so it is given the same background as
    // the inner box.
    inner = std::move(inner).paint_with(
        sheen_painter(focused ? palette.fondo_foco : palette.fondo, palette.radio));
  }
  // Only a focused field gets this painter, so the width in the state is not refreshed while the
  // field is unfocused.
  if (focused) {
    inner = std::move(inner).paint_over(
        marks_painter(state.ancho_caja, marks, palette.caret, palette.seleccion, palette.mostrar_caret));
  }

  // The border is padding around the inner box, through which the outer background shows. The
  // field's height stays fixed, so focus thickens the border inwards without moving its
  // neighbours.
  const float border = focused ? 2.0f : 1.0f;
  Box outer = Box()
                  .style([border](layout::Style& s) {
                    s.size = {Dimension::percent(1.0f), Dimension::length(BOX_HEIGHT)};
                    const auto b = LengthPercentage::length(border);
                    s.padding = {b, b, b, b};
                  })
                  .background(focused ? palette.borde_foco : palette.borde)
                  .corner_radius(palette.radio)
                  .children(std::move(inner))
                  .aria_description(empty ? std::string(placeholder) : std::string())
                  .cursor(quorbel_compositor::CursorKind::Text);
  // A masked field exposes neither its text nor where its caret is.
  if (state.is_masked()) {
    outer = std::move(outer).role(quorbel_compositor::Role::PasswordInput);
  } else {
    const auto& editor = state.editor;
    // Value and caret come from the real text, not the shown one, so assistive tools get the line
    // breaks that are drawn as spaces. The caret is counted in characters, not bytes.
    outer = std::move(outer)
                .role(quorbel_compositor::Role::TextInput)
                .aria_value(text)
                .aria_caret(static_cast<std::uint32_t>(editor.cursor.offset(editor.buffer)));
  }
  if (palette.elevado) outer = std::move(outer).shadow(drop_shadow(palette, focused));
  return std::move(outer).into_node();
}

}  // namespace detail
}  // namespace quorbel_widget_text_input
