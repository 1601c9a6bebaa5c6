// A childless node: its own style, or what the measure function says its content needs.

#include <algorithm>

#include "engine.hpp"

namespace layout::detail {

// With both lengths known the measure function is not called; otherwise the insets come off before
// it is asked and go back on to its answer. A known width of 100 with insets of 20 offers it a
// content width of 80.
Output compute_leaf(Engine& e, std::uint32_t n, const Input& in) {
  const Style& st = e.styles[n];
  const OwnSize os = resolve_own_size(st, in);
  const Box& box = os.box;
  const Sizes& sizes = os.sizes;
  const Size<OptF> known = os.known;
  const float pbw = box.inset_w();
  const float pbh = box.inset_h();
  if (known.width && known.height) {
    const Size<float> s{std::max(*known.width, pbw), std::max(*known.height, pbh)};
    return {s, s, std::nullopt};
  }

  const Size<OptF> content_known{known.width ? OptF{sub_or_zero(*known.width, pbw)} : std::nullopt,
                                 known.height ? OptF{sub_or_zero(*known.height, pbh)} : std::nullopt};
  const Size<AvailableSpace> content_available{
      known.width ? AvailableSpace::definite(*content_known.width)
                  : shrink_available(in.available.width, box.margin_w() + pbw),
      known.height ? AvailableSpace::definite(*content_known.height)
                   : shrink_available(in.available.height, box.margin_h() + pbh)};
  ++e.stats.measure_calls;
  const Size<float> m = (*e.measure)(e.id_of(n), content_known, content_available);

  float w = known.width ? *known.width
                        : clamp_opt(std::max(0.0f, m.width) + pbw, sizes.min.width, sizes.max.width);
  float h;
  if (known.height) {
    h = *known.height;
  } else if (st.aspect_ratio && in.sizing_mode == SizingMode::InherentSize) {
    // With a ratio the height follows from the width just settled; the measured height then counts
    // only towards the content size.
    h = *apply_aspect_ratio({w, std::nullopt}, st.aspect_ratio, st, box).height;
    h = clamp_opt(h, sizes.min.height, sizes.max.height);
  } else {
    h = clamp_opt(std::max(0.0f, m.height) + pbh, sizes.min.height, sizes.max.height);
  }
  // Done after the clamps, so the insets win over a maximum: a maximum width of 10 with insets of
  // 16 gives 16.
  w = std::max(w, pbw);
  h = std::max(h, pbh);
  // Content may exceed the box: a known width of 50, insets of 10 and a measured 70 report 80.
  return {{w, h}, {std::max(w, m.width + pbw), std::max(h, m.height + pbh)}, std::nullopt};
}

}  // namespace layout::detail
