#pragma once
// `View<Msg>`: the application's typed face over the untyped `ViewNode`.
//
// A view is built in builder style: `View<Msg>()` is an empty node, and every builder
// takes the node as an rvalue, changes one thing and returns the same node (as an
// rvalue reference, so a chain moves nothing until its result is stored):
//
//     View<Msg>().background(fondo).children(
//         View<Msg>().text("Hola", 14, tinta).on_click(Msg{Saludar{}}),
//         View<Msg>().on_click_at([](float x, float, float w, float) -> std::optional<Msg> {
//           return x < w / 2 ? std::optional<Msg>(Msg{Izquierda{}}) : std::nullopt;
//         }));
//
// Messages become `ErasedMsg` and handlers erased shared closures at the builder, so
// `View<Msg>` holds nothing but a `ViewNode`; `std::move(view).into_node()` hands it to
// the untyped stages. Handlers may return `Msg` or `std::optional<Msg>` and must be
// callable as const (closures are immutable); painters run on the main thread.
//
// Store a chain's result by value (`View<Msg> v = ...;`, or pass it straight into
// `children`): binding it to `auto&&` or `const auto&` would outlive the temporary.
//
// Text modifiers (`ellipsis`, `mono`, `family`, `weight`, ...) change an existing text
// and do nothing on a node without one. Rare-field builders allocate the node's rare
// record on first use. Setting a slot again releases what it held.
//
// Sections of the builders: structure; box and paint; text; accessibility; input
// messages; input handlers.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorbel_compositor/view_node.hpp"

namespace quorbel_compositor {

template <class Msg>
class View;

// A handler of the typed face: called with `A...`, returns `Msg` or `std::optional<Msg>`.
template <class F, class Msg, class... A>
concept MsgHandler = std::is_invocable_r_v<std::optional<Msg>, const std::decay_t<F>&, A...>;

namespace detail {

template <class Msg>
MsgOpt borrar(std::optional<Msg> msg) {
  if (!msg) return std::nullopt;
  return ErasedMsg::of<Msg>(std::move(*msg));
}

// Wraps a typed handler into the erased calling convention.
template <class Msg, class F>
auto manejador(F&& f) {
  return [f = std::forward<F>(f)](auto... args) -> MsgOpt {
    return borrar<Msg>(std::optional<Msg>(f(args...)));
  };
}

}  // namespace detail

template <class Msg>
class View {
 public:
  using Message = Msg;

  // An empty node: every field at its default.
  View() = default;
  explicit View(ViewNode node) : node_(std::move(node)) {}
  View(View&&) noexcept = default;
  // Safe for `v = std::move(v).background(c)`, where the builder returns `v` itself.
  View& operator=(View&& other) noexcept {
    if (this != &other) node_ = std::move(other.node_);
    return *this;
  }

  const ViewNode& node() const { return node_; }
  ViewNode& node() { return node_; }
  ViewNode into_node() && { return std::move(node_); }

  // ---- structure -----------------------------------------------------------------

  // Replaces the children with `children`, in order.
  View&& children(std::vector<View> children) && {
    node_.children.clear();
    node_.reserve_children(children.size());
    // Straight from each child's node: a temporary in between would move every node twice.
    for (View& c : children) node_.children.emplace_back(std::move(c.node_));
    return std::move(*this);
  }
  template <class... Vs>
    requires(sizeof...(Vs) != 1 || (!std::same_as<std::remove_cvref_t<Vs>, std::vector<View>> && ...)) &&
            (std::same_as<std::remove_cvref_t<Vs>, View> && ...)
  View&& children(Vs&&... children) && {
    node_.children.clear();
    node_.reserve_children(sizeof...(Vs));
    (node_.children.emplace_back(std::move(children.node_)), ...);
    return std::move(*this);
  }
  // Appends `count` children, `make(i)` for i from 0: each is moved once into place,
  // so a long list needs no vector of views in between.
  template <class F>
    requires std::is_invocable_r_v<View, F&, std::size_t>
  View&& children_from(std::size_t count, F&& make) && {
    node_.reserve_children(count);
    for (std::size_t i = 0; i < count; ++i) node_.children.emplace_back(std::move(make(i).node_));
    return std::move(*this);
  }
  // Appends one child.
  View&& child(View&& child) && {
    if (node_.children.capacity() == 0) node_.reserve_children(1);
    node_.children.emplace_back(std::move(child.node_));
    return std::move(*this);
  }

  View&& style(layout::Style style) && {
    node_.style = shared_style(style);
    return std::move(*this);
  }
  // Edits single style fields: `.style([](layout::Style& s) { s.flex_grow = 1; })`.
  template <class F>
    requires std::is_invocable_v<F&, layout::Style&>
  View&& style(F&& edit) && {
    layout::Style edited = node_.style_or_default();
    edit(edited);
    node_.style = shared_style(edited);
    return std::move(*this);
  }

  View&& repaint_boundary(std::uint64_t key) && {
    node_.repaint_boundary = key;
    return std::move(*this);
  }
  // A memoised subtree: `builder` (returning a View) runs only when `hash` changed.
  template <class F>
    requires std::is_invocable_r_v<View, const std::decay_t<F>&>
  View&& memo(std::uint64_t key, std::uint64_t hash, F&& builder) && {
    return rare([&](ViewRare& r) {
      r.memo = MemoNode{key, hash,
                        NodeBuilder([b = std::forward<F>(builder)] { return View(b()).into_node(); })};
    });
  }
  // As `memo`, but the node's children are memoised: the built view's children take
  // their place under this node, laid out with this node's style; nothing else of
  // the built view is kept.
  template <class F>
    requires std::is_invocable_r_v<View, const std::decay_t<F>&>
  View&& memo_children(std::uint64_t key, std::uint64_t hash, F&& builder) && {
    return rare([&](ViewRare& r) {
      r.memo = MemoNode{key, hash,
                        NodeBuilder([b = std::forward<F>(builder)] { return View(b()).into_node(); }),
                        MemoContent::Children};
    });
  }
  // The node's content for its laid-out size (width, height in pixels).
  template <class F>
    requires std::is_invocable_r_v<View, const std::decay_t<F>&, float, float>
  View&& layout_builder(F&& builder) && {
    return rare([&](ViewRare& r) {
      r.layout_builder =
          LayoutBuilder([b = std::forward<F>(builder)](float w, float h) { return View(b(w, h)).into_node(); });
    });
  }
  View&& intrinsic_size(float width, float height) && {
    return rare([&](ViewRare& r) { r.intrinsic_size = layout::Size<float>{width, height}; });
  }
  View&& anim(AnimSpec spec) && { return rare([&](ViewRare& r) { r.anim = std::move(spec); }); }
  View&& size_anim(std::uint64_t key, Curve curve, Duration duration) && {
    return rare([&](ViewRare& r) { r.size_anim = SizeAnim{key, curve, duration}; });
  }
  View&& hero(std::uint64_t key, Curve curve, Duration duration) && {
    return rare([&](ViewRare& r) { r.hero = Hero{key, curve, duration}; });
  }
  View&& ripple(scene::Color colour, std::uint64_t key, Duration duration) && {
    return rare([&](ViewRare& r) { r.ripple = Ripple{colour, key, duration}; });
  }

  // ---- box and paint -------------------------------------------------------------

  View&& alpha(float alpha) && {
    node_.set_alpha(alpha);
    return std::move(*this);
  }
  View&& corner_radius(double radius) && {
    node_.corner_radius = radius;
    return std::move(*this);
  }
  View&& background(scene::Color colour) && {
    node_.background = colour;
    return std::move(*this);
  }
  View&& hover_background(scene::Color colour) && {
    node_.hover_background = colour;
    return std::move(*this);
  }
  View&& over_layer() && {
    node_.over_layer = true;
    return std::move(*this);
  }
  View&& clip() && {
    node_.clip = true;
    return std::move(*this);
  }
  // Called with the scene, the typesetter and the node's rectangle when it is painted.
  template <class F>
    requires std::is_invocable_v<const std::decay_t<F>&, scene::Scene&, quorbel_text::Typesetter&,
                                 const quorbel_layout::Rect&>
  View&& paint_with(F&& painter) && {
    node_.paint_with = Painter(std::forward<F>(painter));
    return std::move(*this);
  }
  // Painter of the node's over layer, called with the rectangle moved by the over offset.
  template <class F>
    requires std::is_invocable_v<const std::decay_t<F>&, scene::Scene&, quorbel_text::Typesetter&,
                                 const quorbel_layout::Rect&>
  View&& paint_over(F&& painter) && {
    return rare([&](ViewRare& r) { r.paint_over = Painter(std::forward<F>(painter)); });
  }
  template <class F>
    requires std::is_invocable_v<const std::decay_t<F>&, const quorbel_hal::GpuPaintTarget&,
                                 const quorbel_layout::Rect&, std::uint32_t, std::uint32_t>
  View&& gpu_painter(F&& painter) && {
    return rare([&](ViewRare& r) { r.gpu_painter = GpuPainter(std::forward<F>(painter)); });
  }
  View&& corner_radii(double top_left, double top_right, double bottom_right, double bottom_left) && {
    return rare([&](ViewRare& r) { r.corner_radii = CornerRadii{top_left, top_right, bottom_right, bottom_left}; });
  }
  View&& shadow(Shadow shadow) && { return rare([&](ViewRare& r) { r.shadow = shadow; }); }
  View&& border(double width, scene::Color colour) && {
    return rare([&](ViewRare& r) { r.border = Border{colour, width}; });
  }
  View&& background_brush(scene::Brush brush) && {
    return rare([&](ViewRare& r) { r.background_brush = std::move(brush); });
  }
  View&& image(scene::ImageBrush image) && { return rare([&](ViewRare& r) { r.image = std::move(image); }); }
  View&& image_fit(ImageFit fit) && { return rare([&](ViewRare& r) { r.image_fit = fit; }); }
  View&& mask_image(scene::ImageBrush mask) && { return rare([&](ViewRare& r) { r.mask_image = std::move(mask); }); }
  View&& masks(std::vector<MaskEntry> masks) && { return rare([&](ViewRare& r) { r.masks = std::move(masks); }); }
  View&& mask_placement(MaskPlacement placement) && {
    return rare([&](ViewRare& r) { r.mask_placement = std::move(placement); });
  }
  View&& effects(std::vector<Effect> effects) && {
    return rare([&](ViewRare& r) { r.effects = std::move(effects); });
  }
  View&& backdrop_blur(float sigma) && { return rare([&](ViewRare& r) { r.backdrop_blur = sigma; }); }
  View&& blend(scene::BlendMode mode) && { return rare([&](ViewRare& r) { r.blend = mode; }); }
  View&& drop_background(scene::Color colour) && { return rare([&](ViewRare& r) { r.drop_background = colour; }); }
  View&& clip_inset(Insets insets) && { return rare([&](ViewRare& r) { r.clip_inset = insets; }); }
  View&& clip_ellipse(ClipEllipse ellipse) && { return rare([&](ViewRare& r) { r.clip_ellipse = ellipse; }); }
  View&& clip_box_insets(Insets insets) && { return rare([&](ViewRare& r) { r.clip_box_insets = insets; }); }
  View&& clip_polygon(scene::Fill fill, std::vector<PolygonPoint> points) && {
    return rare([&](ViewRare& r) { r.clip_polygon = ClipPolygon{fill, std::move(points)}; });
  }
  View&& clip_svg_path(scene::Fill fill, std::string path) && {
    return rare([&](ViewRare& r) { r.clip_svg_path = ClipSvgPath{fill, std::move(path)}; });
  }
  View&& sticky(Sticky offsets) && { return rare([&](ViewRare& r) { r.sticky = offsets; }); }
  View&& transform(geometry::Affine transform) && { return rare([&](ViewRare& r) { r.transform = transform; }); }
  // Translation by fractions of the node's width and height, added to the transform.
  View&& translate_fraction(double fx, double fy) && {
    return rare([&](ViewRare& r) { r.translate_fraction = geometry::Vec2{fx, fy}; });
  }
  View&& transform_origin(TransformOrigin origin) && {
    return rare([&](ViewRare& r) { r.transform_origin = origin; });
  }

  // ---- text ----------------------------------------------------------------------

  // Replaces the whole text record; every other text field at its default.
  View&& text_aligned(std::string text, float size, scene::Color colour, TextAlign align) && {
    node_.set_text(std::move(text), size, colour, align);
    return std::move(*this);
  }
  View&& text(std::string text, float size, scene::Color colour) && {
    node_.set_text(std::move(text), size, colour, TextAlign::Start);
    return std::move(*this);
  }
  View&& text_runs(std::string text, float size, scene::Color colour, std::vector<TextRun> runs, TextAlign align) && {
    node_.set_text(std::move(text), size, colour, align, std::move(runs));
    return std::move(*this);
  }
  // At most `max_lines` lines (0 counts as 1), a cut text ending in an ellipsis.
  View&& ellipsis(std::size_t max_lines) && {
    node_.set_ellipsis(max_lines);
    return std::move(*this);
  }
  View&& mono() && {
    node_.set_mono();
    return std::move(*this);
  }
  View&& family(std::string family) && {
    return text_field([&](TextSpec& t) { t.family = std::move(family); });
  }
  // Styled byte ranges (include quorbel-text's span header to call this).
  template <class Spans = std::vector<quorbel_text::TextSpan>>
    requires std::same_as<Spans, std::vector<quorbel_text::TextSpan>>
  View&& spans(Spans spans) && {
    return text_field([&](TextSpec& t) { t.spans = std::make_shared<const Spans>(std::move(spans)); });
  }
  View&& weight(float weight) && {
    return text_field([&](TextSpec& t) { t.weight = weight; });
  }
  View&& line_height(float line_height) && {
    return text_field([&](TextSpec& t) { t.line_height = line_height; });
  }
  View&& letter_spacing(float spacing) && {
    return text_field([&](TextSpec& t) { t.letter_spacing = spacing; });
  }
  View&& word_spacing(float spacing) && {
    return text_field([&](TextSpec& t) { t.word_spacing = spacing; });
  }
  View&& stretch(float percent) && {
    return text_field([&](TextSpec& t) { t.stretch = percent; });
  }
  View&& italic() && {
    return text_field([](TextSpec& t) { t.italic = true; });
  }
  View&& underline() && {
    return text_field([](TextSpec& t) { t.underline = true; });
  }
  View&& strikethrough() && {
    return text_field([](TextSpec& t) { t.strikethrough = true; });
  }
  View&& no_wrap() && {
    return text_field([](TextSpec& t) { t.no_wrap = true; });
  }
  View&& break_anywhere() && {
    return text_field([](TextSpec& t) { t.break_anywhere = true; });
  }
  View&& font_features(std::string features) && {
    return text_field([&](TextSpec& t) { t.font_features = std::move(features); });
  }
  View&& font_variations(std::string variations) && {
    return text_field([&](TextSpec& t) { t.font_variations = std::move(variations); });
  }

  // ---- accessibility -------------------------------------------------------------

  View&& aria_label(std::string label) && { return aria([&](SemanticsSpec& s) { s.label = compartir(std::move(label)); }); }
  View&& aria_description(std::string description) && {
    return aria([&](SemanticsSpec& s) { s.description = compartir(std::move(description)); });
  }
  View&& aria_value(std::string value) && { return aria([&](SemanticsSpec& s) { s.value = compartir(std::move(value)); }); }
  View&& role(Role role) && {
    return aria([&](SemanticsSpec& s) { s.role = role; });
  }
  View&& aria_checked(bool on) && {
    return aria([&](SemanticsSpec& s) { s.checked = semantics::tri(on); });
  }
  View&& aria_pressed(bool on) && {
    return aria([&](SemanticsSpec& s) { s.pressed = semantics::tri(on); });
  }
  View&& aria_expanded(bool on) && {
    return aria([&](SemanticsSpec& s) { s.expanded = semantics::tri(on); });
  }
  View&& aria_disabled(bool on) && {
    return aria([&](SemanticsSpec& s) { s.disabled = semantics::tri(on); });
  }
  View&& aria_read_only(bool on) && {
    return aria([&](SemanticsSpec& s) { s.read_only = semantics::tri(on); });
  }
  View&& aria_required(bool on) && {
    return aria([&](SemanticsSpec& s) { s.required = semantics::tri(on); });
  }
  View&& aria_shortcut(std::string keys) && {
    return aria([&](SemanticsSpec& s) { s.shortcut = compartir(std::move(keys)); });
  }
  // The caret of the text in `aria_value`, in characters.
  View&& aria_caret(std::uint32_t caret) && {
    return aria([&](SemanticsSpec& s) { s.caret = caret; });
  }
  View&& aria_selected(bool on) && {
    return aria([&](SemanticsSpec& s) { s.selected = semantics::tri(on); });
  }
  // Left out of the accessibility tree with its subtree.
  View&& aria_hidden() && {
    return aria([&](SemanticsSpec& s) { s.hidden = semantics::TriState::True; });
  }
  // What the node's painter draws, as assistive technology is to see it.
  View&& accessible_parts(std::vector<semantics::AccessiblePart> parts) && {
    return rare([&](ViewRare& r) {
      r.accessible_parts = std::make_shared<const std::vector<semantics::AccessiblePart>>(std::move(parts));
    });
  }
  // Also the accessible name of a semantic node with neither label nor text.
  View&& tooltip(std::string text) && { return rare([&](ViewRare& r) { r.tooltip = std::move(text); }); }

  // ---- input: messages -----------------------------------------------------------

  View&& on_click(std::optional<Msg> msg) && {
    node_.on_click = detail::borrar<Msg>(std::move(msg));
    return std::move(*this);
  }
  View&& on_right_click(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_right_click, std::move(msg)); }
  View&& on_middle_click(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_middle_click, std::move(msg)); }
  View&& on_pointer_enter(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_pointer_enter, std::move(msg)); }
  View&& on_pointer_leave(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_pointer_leave, std::move(msg)); }
  View&& on_double_click(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_double_click, std::move(msg)); }
  View&& on_long_press(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_long_press, std::move(msg)); }

  // ---- input: handlers -----------------------------------------------------------

  // (x, y, width, height) relative to the node's box.
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_click_at(F&& f) && {
    return rare_fn(&ViewRare::on_click_at, std::forward<F>(f));
  }
  // The node's box in window coordinates, or the pointer and zero size without a box.
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_click_screen(F&& f) && {
    return rare_fn(&ViewRare::on_click_screen, std::forward<F>(f));
  }
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_right_click_at(F&& f) && {
    return rare_fn(&ViewRare::on_right_click_at, std::forward<F>(f));
  }
  // The pointer in window coordinates and the node's size.
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_right_click_screen(F&& f) && {
    return rare_fn(&ViewRare::on_right_click_screen, std::forward<F>(f));
  }
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_pointer_move_at(F&& f) && {
    return rare_fn(&ViewRare::on_pointer_move_at, std::forward<F>(f));
  }
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_double_click_at(F&& f) && {
    return rare_fn(&ViewRare::on_double_click_at, std::forward<F>(f));
  }
  template <MsgHandler<Msg, float, float, float, float> F>
  View&& on_long_press_at(F&& f) && {
    return rare_fn(&ViewRare::on_long_press_at, std::forward<F>(f));
  }
  // (ended, dx, dy): while dragging, and once more with `ended` on release.
  template <MsgHandler<Msg, bool, float, float> F>
  View&& draggable(F&& f) && {
    return rare_fn(&ViewRare::draggable, std::forward<F>(f));
  }
  // (ended, dx, dy, press x, press y relative to the node).
  template <MsgHandler<Msg, bool, float, float, float, float> F>
  View&& draggable_at(F&& f) && {
    return rare_fn(&ViewRare::draggable_at, std::forward<F>(f));
  }
  // (ended, dx, dy, vx, vy): the release velocity on release.
  template <MsgHandler<Msg, bool, float, float, float, float> F>
  View&& on_drag_gesture(F&& f) && {
    return rare_fn(&ViewRare::on_drag_gesture, std::forward<F>(f));
  }
  // A drag started on this node carries `key` as its payload.
  View&& drag_key(std::uint64_t key) && { return rare([&](ViewRare& r) { r.drag_key = key; }); }
  template <MsgHandler<Msg, std::uint64_t> F>
  View&& on_drop(F&& f) && {
    return rare_fn(&ViewRare::on_drop, std::forward<F>(f));
  }
  template <MsgHandler<Msg, float, float> F>
  View&& on_scroll(F&& f) && {
    return rare_fn(&ViewRare::on_scroll, std::forward<F>(f));
  }
  // (dx, dy) -> ScrollTake<Msg>: the message and the unconsumed rest of the delta.
  template <class F>
    requires std::is_invocable_r_v<ScrollTake<Msg>, const std::decay_t<F>&, float, float>
  View&& on_scroll_take(F&& f) && {
    return rare([&](ViewRare& r) {
      r.on_scroll_take = ScrollTakeHandler([f = std::forward<F>(f)](float dx, float dy) {
        ScrollTake<Msg> t = f(dx, dy);
        return ScrollTake<ErasedMsg>{detail::borrar<Msg>(std::move(t.msg)), t.rest_dx, t.rest_dy};
      });
    });
  }
  // (phase, factor, x, y relative to the node).
  template <MsgHandler<Msg, quorbel_entrada::GesturePhase, float, float, float> F>
  View&& on_scale(F&& f) && {
    return rare_fn(&ViewRare::on_scale, std::forward<F>(f));
  }
  // (phase, angle in radians, x, y relative to the node).
  template <MsgHandler<Msg, quorbel_entrada::GesturePhase, float, float, float> F>
  View&& on_rotate(F&& f) && {
    return rare_fn(&ViewRare::on_rotate, std::forward<F>(f));
  }
  // A plain click waits out the double-click window and is dropped if one follows.
  View&& exclusive_double_click() && { return rare([](ViewRare& r) { r.exclusive_double_click = true; }); }
  View&& focusable(std::uint64_t key) && { return rare([&](ViewRare& r) { r.focusable = key; }); }
  // The message the runtime sends when Tab, Shift+Tab or assistive technology moves
  // the keyboard focus onto this node.
  View&& on_focus(std::optional<Msg> msg) && { return rare_msg(&ViewRare::on_focus, std::move(msg)); }
  // Marks the focusable node on which the application holds its keyboard focus:
  // Tab moves on from it, assistive technology is told it is focused, and a
  // focused button takes Enter and Space (see quorbel_ui's key handling).
  View&& focused(bool held) && { return rare([&](ViewRare& r) { r.focused = held; }); }
  View&& selectable(std::uint64_t key) && {
    node_.selectable = key;
    return std::move(*this);
  }
  View&& cursor(CursorKind kind) && {
    node_.cursor = kind;
    return std::move(*this);
  }

 private:
  template <class F>
  View&& rare(F&& edit) {
    edit(node_.rare_mut());
    return std::move(*this);
  }
  template <class F>
  View&& text_field(F&& edit) {
    if (TextSpec* t = node_.text_mut()) edit(*t);
    return std::move(*this);
  }
  template <class F>
  View&& aria(F&& edit) {
    edit(node_.semantics_mut());
    return std::move(*this);
  }
  View&& rare_msg(MsgOpt ViewRare::*slot, std::optional<Msg> msg) {
    node_.rare_mut().*slot = detail::borrar<Msg>(std::move(msg));
    return std::move(*this);
  }
  template <class Slot, class F>
  View&& rare_fn(Slot ViewRare::*slot, F&& f) {
    node_.rare_mut().*slot = Slot(detail::manejador<Msg>(std::forward<F>(f)));
    return std::move(*this);
  }
  static semantics::SharedStr compartir(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

  ViewNode node_;
};

template <class Msg>
void censo_rec(const View<Msg>& view, Censo& censo) {
  censo_rec(view.node(), censo);
}

}  // namespace quorbel_compositor
