#pragma once
// A view node that paints one icon into its own laid-out rectangle. It fills its
// container (100 % of both sides): the caller sizes the icon by the box it puts it in.

#include "layout/style.hpp"
#include "quorbel_compositor/view.hpp"
#include "quorbel_icons/icon.hpp"

namespace quorbel_icons {

template <class Msg>
quorbel_compositor::View<Msg> icon_view(Icon icon, scene::Color colour, float stroke_width) {
  return quorbel_compositor::View<Msg>()
      .style([](layout::Style& s) {
        s.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
      })
      .paint_with([icon, colour, stroke_width](scene::Scene& scene, quorbel_text::Typesetter&,
                                               const quorbel_layout::Rect& rect) {
        paint_icon(scene, rect, icon, colour, stroke_width);
      });
}

}  // namespace quorbel_icons
