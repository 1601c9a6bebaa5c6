/*
 * Fills a record with recognisable values and compares two records field by field. The sample
 * overloads write one field from `k`, the optional templates build the wrapped value through the
 * same overload set, and sample_every_field runs them over a whole record. same_field works
 * inwards: it settles whether both sides are set, steps into what they hold and ends at a named
 * overload or at operator==. Both sets are found by ordinary lookup, so the order of declarations
 * matters.
 */
#pragma once
// A set value for every kind of rare field, and a comparison of two fields, so that a
// test can go through every field of the list (rare_fields.hpp). A new kind of field
// needs its sample here; the compiler says so.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/view_node.hpp"

namespace quorbel_compositor::testing {

// `k` (1 or 2) picks one of two set values that differ from each other.
inline void sample(scene::Color& c, int k) {
  c = scene::Color{0.1f * static_cast<float>(k), 0.2f, 0.3f, 1.0f};
}
inline void sample(scene::ImageBrush& b, int k) {
  // One pixel of four bytes is enough. Both samples have the same 1x1 size, so the sampler's
  // alpha, 0.5 or 1, is what tells them apart in same_field.
  b = scene::ImageBrush{scene::Image::from_rgba8(std::vector<std::uint8_t>(4, 255), 1, 1), {}};
  b.sampler.alpha = 0.5f * static_cast<float>(k);
}
inline void sample(scene::Brush& b, int k) {
  scene::Color c;
  sample(c, k);
  b = c;
}
inline void sample(std::vector<MaskEntry>& m, int k) {
  MaskEntry e;
  sample(e.image, k);
  // One or two entries, so the samples differ in length as well as in the alpha of their images.
  m.assign(static_cast<std::size_t>(k), e);
}
template <class R, class... A>
void sample(SharedFn<R(A...)>& f, int) {
  // The closure takes whatever arguments the signature has and returns a value-initialised R, or
  // nothing for void. `k` is not used, since same_field asks of a closure whether it is set.
  f = SharedFn<R(A...)>([](A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  });
}
inline void sample(MsgOpt& m, int k) {
  m = ErasedMsg::of(k);
}
inline void sample(ClipPolygon& p, int k) {
  // Three or four points, so even the smaller sample is a polygon with an area to it.
  p.points.assign(static_cast<std::size_t>(k) + 2, PolygonPoint{1, 0, static_cast<float>(k), 0});
}
inline void sample(ClipSvgPath& p, int k) {
  p.path = k == 1 ? "M0 0 L10 0 L0 10 Z" : "M0 0 L20 0 L0 20 Z";
}
inline void sample(std::string& s, int k) {
  s = k == 1 ? "pista" : "otra pista";
}
inline void sample(semantics::AccessibleParts& p, int k) {
  semantics::AccessiblePart part;
  part.label = k == 1 ? "uno" : "dos";
  p = std::make_shared<const std::vector<semantics::AccessiblePart>>(std::vector{part});
}
inline void sample(std::vector<Effect>& e, int k) {
  e = {Blur{static_cast<float>(k)}, Shadow{scene::Color{0, 0, 0, 1}, 4.0 * k, 0, 2, 0}};
}
inline void sample(CornerRadii& c, int k) {
  c = {1.0 * k, 2, 3, 4};
}
inline void sample(Shadow& s, int k) {
  s = {scene::Color{0, 0, 0, 0.5f}, 3.0 * k, 1, 1, 0};
}
inline void sample(Border& b, int k) {
  b = {scene::Color{0, 0, 0, 1}, 1.0 * k};
}
inline void sample(ImageFit& f, int k) {
  f = k == 1 ? ImageFit::Cover : ImageFit::Natural;
}
inline void sample(MaskPlacement& p, int k) {
  p.repeat_x = true;
  // Sample 1 repeats along x alone and sample 2 along both axes.
  p.repeat_y = k == 2;
}
inline void sample(float& v, int k) {
  v = 2.5f * static_cast<float>(k);
}
inline void sample(scene::BlendMode& b, int k) {
  b = scene::BlendMode(k == 1 ? scene::Mix::Multiply : scene::Mix::Screen);
}
inline void sample(Insets& i, int k) {
  i = {1.0f * static_cast<float>(k), 1, 1, 1};
}
inline void sample(ClipEllipse& e, int k) {
  e.rx.px = 5.0f * static_cast<float>(k);
  e.ry.px = 5.0f;
}
inline void sample(Sticky& s, int k) {
  s.top = static_cast<float>(k);
}
inline void sample(geometry::Affine& a, int k) {
  a = geometry::Affine::translate(1.0 * k, 2.0);
}
inline void sample(geometry::Vec2& v, int k) {
  v = {0.25 * k, 0.5};
}
inline void sample(TransformOrigin& o, int k) {
  o.fraction = {0.1 * k, 0.2};
}
inline void sample(bool& b, int) {
  // Both samples are true, because false could not be told from a field left at its default.
  b = true;
}
inline void sample(std::uint64_t& v, int k) {
  // Gives 41 or 42. The keys below start from 50, 60 and 70, so no two kinds of field share a
  // number.
  v = 40 + static_cast<std::uint64_t>(k);
}
inline void sample(SizeAnim& a, int k) {
  a.key = 50 + static_cast<std::uint64_t>(k);
}
inline void sample(Hero& h, int k) {
  h.key = 60 + static_cast<std::uint64_t>(k);
}
inline void sample(Ripple& r, int k) {
  r.key = 70 + static_cast<std::uint64_t>(k);
}
template <class T>
void sample(std::optional<T>& o, int k) {
  // Starting from T{} gives the same value whatever `o` held, even where an overload sets one
  // member alone, as for Sticky. Argument-dependent lookup searches the namespaces of T and not
  // this one, so an overload has to be declared above these templates to be found.
  T v{};
  sample(v, k);
  o = std::move(v);
}
template <class T>
void sample(HeapOptional<T>& o, int k) {
  T v{};
  sample(v, k);
  o = std::move(v);
}

// Every field of a rare record set to the sample `k`.
template <class Record>
void sample_every_field(Record& r, int k) {
  rare_field::for_each(r, [k](std::string_view, auto& field, auto) { sample(field, k); });
}

template <class T>
concept Comparable = requires(const T& a) {
  { a == a } -> std::convertible_to<bool>;
};

// Two fields hold the same. Images and closures are compared by identity, and each
// mount has its own: an image by its size and sampling, a closure or a message by
// being there.
inline bool same_field(const scene::ImageBrush& a, const scene::ImageBrush& b) {
  return a.sampler == b.sampler && a.image.width == b.image.width && a.image.height == b.image.height;
}
inline bool same_field(const scene::Brush& a, const scene::Brush& b) {
  // With equal indices the std::get calls on `b` below cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* i = std::get_if<scene::ImageBrush>(&a)) {
    return same_field(*i, std::get<scene::ImageBrush>(b));
  }
  if (const auto* c = std::get_if<scene::Color>(&a)) return *c == std::get<scene::Color>(b);
  // Whatever is neither image nor colour is taken as a gradient; another alternative in the
  // variant would make this std::get throw.
  return std::get<scene::Gradient>(a) == std::get<scene::Gradient>(b);
}
inline bool same_field(const MaskEntry& a, const MaskEntry& b) {
  return a.compose == b.compose && same_field(a.image, b.image);
}
inline bool same_field(const semantics::AccessiblePart& a, const semantics::AccessiblePart& b) {
  return a.role == b.role && a.label == b.label;
}
inline bool same_field(const ErasedMsg&, const ErasedMsg&) {
  return true;
}
template <class T>
bool same_field(const T& a, const T& b) {
  // The order of the branches matters: Painter, for one, has both same() and use_count(), and must
  // stop here at set or unset.
  if constexpr (requires { a.same(b); }) {
    return static_cast<bool>(a) == static_cast<bool>(b);
  } else if constexpr (requires { a.has_value(); }) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || same_field(*a, *b);
  } else if constexpr (requires { a.use_count(); }) {
    if (static_cast<bool>(a) != static_cast<bool>(b)) return false;
    // Compares what the pointers hold, not their addresses. Two AccessibleParts allocated apart go
    // from here to the size branch and then to the AccessiblePart overload.
    return !a || same_field(*a, *b);
  } else if constexpr (requires { a.size(); a.begin(); }) {
    if (a.size() != b.size()) return false;
    // Testing `i` alone is enough, as the sizes are already known to be equal.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (!same_field(*i, *j)) return false;
    }
    return true;
  } else {
    static_assert(Comparable<T>, "a field kind the samples cannot compare");
    return a == b;
  }
}

}  // namespace quorbel_compositor::testing
