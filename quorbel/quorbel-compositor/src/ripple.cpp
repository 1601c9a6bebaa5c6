// Click ripples.

#include "quorbel_compositor/ripple.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorbel_compositor/anim.hpp"
#include "quorbel_compositor/render/geometria.hpp"

namespace quorbel_compositor::ripple {
// Progress without easing, which `paint` uses as it is for the fade and passes through a cubic
// curve for the radius.
float Splash::raw(Instant now) const {
  return anim::eased(start, duration, quorbel_theme::motion::linear, now);
}

bool Splash::done(Instant now) const {
  return anim::finished(start, duration, now);
}

// Splashes with the same key add up: a second press while the first still grows gives two circles,
// each with its own start. `x` and `y` are relative to the node's top left corner, so a splash
// follows its node when the layout moves.
void RippleRegistry::trigger(std::uint64_t key, float x, float y, scene::Color colour, Duration duration,
                             Instant now) {
  splashes_.push_back(Splash{now, duration, key, colour, x, y});
}

bool RippleRegistry::paint(scene::Scene& scene, std::span<const MountedNode> nodes,
                           const quorbel_layout::ComputedLayout& layout, Instant now) {
  if (splashes_.empty()) return false;
  // Finished splashes go before any node is looked up, so one whose node has vanished is still
  // dropped in time.
  std::erase_if(splashes_, [&](const Splash& s) { return s.done(now); });
  if (splashes_.empty()) return false;
  for (const Splash& s : splashes_) {
    const auto nodo = std::find_if(nodes.begin(), nodes.end(), [&](const MountedNode& n) {
      const std::optional<Ripple>& ripple = n.rare_fields().ripple;
      return ripple && ripple->key == s.key;
    });
    if (nodo == nodes.end()) continue;
    const auto r = layout.get(nodo->layout_id);
    // Written as negated comparisons so that a NaN size is skipped too, along with zero and
    // negative ones.
    if (!r || !(r->w > 0.0f) || !(r->h > 0.0f)) continue;
    const double x = r->x, y = r->y, w = r->w, h = r->h;
    const geometry::Point c{x + s.x, y + s.y};
    double reach = 0.0;
    for (const geometry::Point q : {geometry::Point{x, y}, geometry::Point{x + w, y},
                                    geometry::Point{x, y + h}, geometry::Point{x + w, y + h}}) {
      // The farthest corner sets the final radius, so the circle ends up covering the node. A
      // 30×40 node pressed at its corner gives 50, pressed at its centre 25.
      reach = std::max(reach, std::hypot(q.x - c.x, q.y - c.y));
    }
    const float p = s.raw(now);
    const double radius = static_cast<double>(quorbel_theme::motion::ease_out_cubic(p)) * reach;
    if (!(radius > 0.0)) continue;
    scene::Color colour = s.colour;
    // The fade is linear: an alpha of 0.8 is 0.4 at half time.
    colour.a *= 1.0f - p;
    if (!(colour.a > 0.0f)) continue;
    scene.push_layer(scene::BlendMode{}, 1.0f, geometry::Affine::identity(),
                     render::geometria::node_rrect(x, y, x + w, y + h, nodo->corner_radius,
                                                   nodo->rare_fields().corner_radii, 0.0));
    scene.fill(scene::Fill::NonZero, geometry::Affine::identity(), colour, std::nullopt,
               geometry::Circle{c, radius});
    scene.pop_layer();
  }
  return true;
}

}  // namespace quorbel_compositor::ripple
