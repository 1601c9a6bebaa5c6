/*
 * Checks the node tree a text field builds and what its painter draws. Most tests turn a state
 * into a tree with build() and then walk down it: the outer node carries the border, shadow,
 * semantics and handlers, its first child is the box with the sheen and the painter, and that
 * child's first child is the text. The state holds its box width behind a pointer, which painting
 * fills in and scrolling depends on. The last two tests call the geometry and sheen helpers
 * directly, without a tree.
 */
#include "text-input/view.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <variant>

#include "paint.hpp"
#include "quorbel_layout/rect.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"

namespace {

using namespace quorbel_widget_text_input;
using layout::Dimension;
using layout::LengthPercentage;
using quorbel_compositor::ViewNode;
using quorbel_widget_text_input::detail::caret_paint;

using Msg = std::variant<TextInputEvent, int>;

// Wraps the event unchanged in Msg, so a test can take it out again and compare it field by field.
InputHandler<Msg> events() {
  return quorbel_compositor::SharedFn<Msg(TextInputEvent)>(
      [](TextInputEvent e) { return Msg{std::move(e)}; });
}

TextInputState field(std::string_view text) {
  TextInputState s;
  s.set_text(text);
  return s;
}

ViewNode build(const TextInputState& s, bool focused, TextInputPalette palette = {}) {
  return build_input<Msg>(s, "buscar", focused, palette, events()).into_node();
}

// The reference points into `outer`, so the tree must outlive it; a temporary tree lasts only to
// the end of its full expression.
const ViewNode& inner(const ViewNode& outer) {
  return outer.children.at(0);
}
const ViewNode& text_node(const ViewNode& outer) {
  return inner(outer).children.at(0);
}

std::string value_of(const quorbel_compositor::semantics::SharedStr& s) {
  return s ? *s : std::string("<none>");
}

// The box around every point the scene's paths hold.
geometry::Rect path_bounds(const scene::Scene& scene) {
  const auto& data = scene.encoding().path_data;
  // Starts inside out, so the first point replaces all four sides; a scene without points returns
  // it unchanged.
  geometry::Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    // The path data holds the bits of floats, x then y, so each word is reinterpreted rather than
    // converted as a number.
    const double x = std::bit_cast<float>(data[i]), y = std::bit_cast<float>(data[i + 1]);
    r = r.united({x, y, x, y});
  }
  return r;
}

TEST(TextInputView, BoxHeightBorderAndShadow) {
  struct Case {
    bool focused;
    std::uint8_t shadow_alpha;
    float border;
    std::uint8_t drawn_alpha;
    double blur;
  };
  // Focus adds 16 to the shadow's alpha and stops at 255: 44 becomes 60, while 250 must give 255
  // and not wrap round to 10.
  for (const Case c :
       {Case{false, 44, 1.0f, 44, 4.0}, Case{true, 44, 2.0f, 60, 6.0}, Case{true, 250, 2.0f, 255, 6.0}}) {
    TextInputPalette palette;
    palette.sombra_alpha = c.shadow_alpha;
    const ViewNode outer = build(field("x"), c.focused, palette);
    EXPECT_EQ(outer.style_or_default().size.height, Dimension::length(34.0f));
    EXPECT_EQ(outer.style_or_default().size.width, Dimension::percent(1.0f));
    // The border is the outer background showing through this padding around the inner box, so its
    // thickness is checked as padding and its colour as background.
    EXPECT_EQ(outer.style_or_default().padding.left, LengthPercentage::length(c.border));
    EXPECT_EQ(outer.style_or_default().padding.bottom, LengthPercentage::length(c.border));
    EXPECT_EQ(outer.background, c.focused ? palette.borde_foco : palette.borde);
    EXPECT_EQ(outer.corner_radius, 8.0);
    ASSERT_TRUE(outer.rare && outer.rare->shadow);
    const quorbel_compositor::Shadow& sh = *outer.rare->shadow;
    EXPECT_EQ(sh.colour, scene::Color::from_rgba8(0, 0, 0, c.drawn_alpha));
    EXPECT_DOUBLE_EQ(sh.blur, c.blur);
    EXPECT_EQ(sh.dx, 0.0);
    EXPECT_EQ(sh.dy, 1.5);
    EXPECT_EQ(sh.spread, -1.0);
    EXPECT_EQ(outer.cursor, quorbel_compositor::CursorKind::Text);

    const ViewNode& box = inner(outer);
    EXPECT_EQ(box.style_or_default().size.height, Dimension::percent(1.0f));
    EXPECT_EQ(box.style_or_default().padding.left, LengthPercentage::length(10.0f));
    EXPECT_EQ(box.style_or_default().padding.top, LengthPercentage::length(0.0f));
    EXPECT_EQ(box.style_or_default().align_items, layout::AlignItems::Center);
    EXPECT_EQ(box.corner_radius, 7.0);
    EXPECT_EQ(box.background, c.focused ? palette.fondo_foco : palette.fondo);
    EXPECT_TRUE(static_cast<bool>(box.paint_with)) << "the sheen";
    // Only a focused field gets the painter for caret and selection; the test for `rare` comes
    // first because a node may have none.
    EXPECT_EQ(box.rare && box.rare->paint_over, c.focused);
  }
  // Without elevation both the shadow and the sheen go, even when the field has focus.
  TextInputPalette flat;
  flat.elevado = false;
  const ViewNode outer = build(field("x"), true, flat);
  EXPECT_FALSE(outer.rare->shadow);
  EXPECT_FALSE(inner(outer).paint_with);
}

TEST(TextInputView, PlaceholderTextAndAccessibility) {
  const TextInputPalette palette;
  const ViewNode empty = build(TextInputState(), false);
  ASSERT_TRUE(text_node(empty).text);
  EXPECT_EQ(text_node(empty).text->text, "buscar");
  EXPECT_EQ(text_node(empty).text->colour, palette.placeholder);
  EXPECT_EQ(text_node(empty).text->size, 13.0f);
  EXPECT_TRUE(text_node(empty).text->no_wrap);
  ASSERT_TRUE(empty.semantics);
  EXPECT_EQ(empty.semantics->role, quorbel_compositor::Role::TextInput);
  // An empty field gives its placeholder as the description and an empty value; once it has text,
  // the value holds the text and the description is empty.
  EXPECT_EQ(value_of(empty.semantics->description), "buscar");
  EXPECT_EQ(value_of(empty.semantics->value), "");

  const ViewNode full = build(field("nota"), false);
  EXPECT_EQ(text_node(full).text->text, "nota");
  EXPECT_EQ(text_node(full).text->colour, palette.texto);
  EXPECT_EQ(value_of(full.semantics->value), "nota");
  EXPECT_EQ(value_of(full.semantics->description), "");
  // The caret counts characters, as the text interface reads them.
  TextInputState moved = field("añil");
  // Column 2 stands after "ñ", which takes two bytes in UTF-8, so a caret counted in bytes would
  // come out as 3.
  moved.editor.set_caret_at(0, 2);
  EXPECT_EQ(build(moved, false).semantics->caret, std::optional<std::uint32_t>{2});
  // Setting the text leaves the caret at its end, here after four characters.
  EXPECT_EQ(full.semantics->caret, std::optional<std::uint32_t>{4});
  // What the field draws is not read a second time.
  EXPECT_EQ(inner(full).semantics->hidden, quorbel_compositor::semantics::TriState::True);

  TextInputState secret = TextInputState::masked();
  secret.set_text("clave");
  const ViewNode masked = build(secret, true);
  EXPECT_EQ(text_node(masked).text->text, "•••••");
  EXPECT_EQ(masked.semantics->role, quorbel_compositor::Role::PasswordInput);
  // The value must be absent, not merely empty; the drawn text has one bullet for each of the five
  // characters of "clave".
  EXPECT_FALSE(masked.semantics->value);
  EXPECT_FALSE(masked.semantics->caret) << "where the caret stands would tell the length";
}

TEST(TextInputView, FocusedWideTextIsShiftedToShowTheCaret) {
  const std::string text = "una frase bastante larga para no caber en la caja";
  TextInputState s = field(text);
  *s.ancho_caja = 120.0f;
  // The caret stands at the end of the text, beyond the 120 pixels set as the box width in place
  // of a paint.
  const ViewNode focused = build(s, true);
  const ViewNode& t = text_node(focused);
  ASSERT_TRUE(t.rare && t.rare->transform);
  // Coefficient 4 is the horizontal translation; scrolling moves the text left, so its sign is the
  // opposite of the scroll's.
  EXPECT_FLOAT_EQ(static_cast<float>(-t.rare->transform->coeffs()[4]), s.scroll_x(text));
  EXPECT_FALSE(text_node(build(s, false)).rare) << "unfocused fields do not scroll";
}

TEST(TextInputView, HandlersProduceEvents) {
  const ViewNode node = build(field("x"), false);
  ASSERT_TRUE(node.rare);
  // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that returns
  // one.
  auto take = [](quorbel_compositor::MsgOpt m) {
    EXPECT_TRUE(m);
    return std::get<TextInputEvent>(m->get<Msg>());
  };
  EXPECT_EQ(take(node.rare->on_click_at(4, 5, 100, 34)), TextInputEvent(input_event::Click{4, 5}));
  // The event puts the last pair of arguments first: 2, 3, 4, 5 arrives as Drag{4, 5, 2, 3}. When
  // the first argument is true the result is a Release, which carries no position.
  EXPECT_EQ(take(node.rare->draggable_at(false, 2, 3, 4, 5)), TextInputEvent(input_event::Drag{4, 5, 2, 3}));
  EXPECT_EQ(take(node.rare->draggable_at(true, 0, 0, 4, 5)), TextInputEvent(input_event::Release{}));
  EXPECT_EQ(take(node.rare->on_right_click_screen(300, 400, 0, 0)),
            TextInputEvent(input_event::RightClick{300, 400}));

  // A fixed message takes the place of the event mapping: the plain click carries it, and the
  // handlers that need a position are left out.
  const ViewNode fixed = build_input<Msg>(field("x"), "", false, {}, Msg{7}).into_node();
  ASSERT_TRUE(fixed.on_click);
  EXPECT_EQ(fixed.on_click->get<Msg>(), Msg{7});
  EXPECT_FALSE(fixed.rare->on_click_at);
  EXPECT_FALSE(fixed.rare->draggable_at);
  EXPECT_FALSE(fixed.rare->on_right_click_screen);

  const ViewNode full =
      text_input_view_full<Msg>(field("x"), "", false, {}, [](TextInputEvent) { return Msg{3}; }).into_node();
  EXPECT_EQ(full.rare->on_click_at(0, 0, 0, 0)->get<Msg>(), Msg{3});
}

TEST(TextInputView, PainterRecordsTheBoxWidthAndDrawsTheCaret) {
  quorbel_text::Typesetter ts;
  const quorbel_layout::Rect box{20, 30, 200, 30};
  // Builds with focus, since the painter is missing otherwise. With a single draw in the scene,
  // the left side of the path bounds is the caret's x.
  auto caret_x = [&](const TextInputState& s) {
    const ViewNode node = build(s, true);
    scene::Scene scene;
    inner(node).rare->paint_over(scene, ts, box);
    EXPECT_EQ(scene.encoding().draw_tags.size(), 1u) << "the caret alone";
    return path_bounds(scene).x0;
  };
  TextInputState empty;
  EXPECT_DOUBLE_EQ(caret_x(empty), box.x + 10.0) << "at the left edge of the text";
  // The state was passed as const, yet painting its node wrote the box width through the shared
  // pointer.
  EXPECT_EQ(*empty.ancho_caja, 200.0f);
  // A typed space moves the caret.
  EXPECT_GT(caret_x(field("ab ")), caret_x(field("ab")));

  TextInputState selected = field("abcdef");
  selected.select_all();
  const ViewNode node = build(selected, true);
  scene::Scene scene;
  inner(node).rare->paint_over(scene, ts, box);
  EXPECT_EQ(scene.encoding().draw_tags.size(), 2u) << "selection and caret";

  TextInputPalette no_caret;
  no_caret.mostrar_caret = false;
  scene::Scene bare;
  // The painter is still there with the caret turned off; without a selection it has nothing to
  // draw.
  inner(build(field("ab"), true, no_caret)).rare->paint_over(bare, ts, box);
  EXPECT_TRUE(bare.encoding().draw_tags.empty());
}

TEST(TextInputView, CaretAndSelectionStayInsideTheText) {
  const quorbel_layout::Rect box{0, 0, 100, 30};
  // The caret and the selection are 16 pixels high, centred.
  auto p = caret_paint(box, 0, 5, std::pair{2.0f, 8.0f}, true);
  ASSERT_TRUE(p.caret && p.selection);
  // Text starts at the inset of 10, so a caret at 5 is drawn at 15 and is 1.5 wide; the height of
  // 16 in a box of 30 leaves 7 above and below.
  EXPECT_EQ(*p.caret, (geometry::Rect{15, 7, 16.5, 23}));
  EXPECT_EQ(*p.selection, (geometry::Rect{12, 7, 18, 23}));

  // Scrolled: what lies left or right of the visible text is cut at its edges.
  p = caret_paint(box, 50, 200, std::pair{10.0f, 300.0f}, true);
  // With a scroll of 50 the selection would run from -30 to 260 and the caret would stand at 160;
  // the visible text spans 10 to 90, so each is held to those edges.
  EXPECT_EQ(p.selection->x0, 10.0);
  EXPECT_EQ(p.selection->x1, 90.0);
  EXPECT_EQ(p.caret->x0, 90.0);

  EXPECT_FALSE(caret_paint(box, 0, 0, std::pair{4.0f, 4.0f}, true).selection) << "an empty selection";
  EXPECT_FALSE(caret_paint(box, 0, 0, std::nullopt, false).caret);

  // Narrower than its insets: nothing fails, everything sits at the left inset.
  p = caret_paint({0, 0, 12, 30}, 0, 30, std::pair{0.0f, 30.0f}, true);
  // A width of 12 puts the right edge at 2, left of the left inset, so the limits cross; the left
  // one wins and the selection shrinks to nothing.
  EXPECT_EQ(p.caret->x0, 10.0);
  EXPECT_FALSE(p.selection);
}

TEST(TextInputView, SheenFadesOnLightBackgrounds) {
  // Pins the two ends, black and white; the lighter background gets the weaker sheen.
  EXPECT_FLOAT_EQ(detail::sheen_alpha({0, 0, 0, 1}), 0.16f);
  EXPECT_FLOAT_EQ(detail::sheen_alpha({1, 1, 1, 1}), 0.06f);
}

}  // namespace
