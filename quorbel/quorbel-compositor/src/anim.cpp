// Keyed and size animations.

#include "quorbel_compositor/anim.hpp"

#include <algorithm>
#include <unordered_set>

namespace quorbel_compositor::anim {
namespace {

using geometry::Affine;

// At e = 1 the sum a + (b - a) can miss b by a rounding step, which is why the reconcile passes
// write the target itself once an entry is done.
double lerp(double a, double b, float e) {
  return a + (b - a) * static_cast<double>(e);
}
float lerp(float a, float b, float e) {
  return a + (b - a) * e;
}

// Reads the fields as the view declared them. It has to run before escribir overwrites them with
// in-between values, because the result serves as the animation's target.
AnimState actual(const MountedNode& n) {
  return {n.rare_fields().transform, n.alpha, n.corner_radius, n.background};
}

// A state without a transform also clears the one a rare record already holds, so no transform
// from an earlier write lingers.
void escribir(MountedNode& n, const AnimState& s) {
  // A node without a rare record gets one only for a transform.
  if (s.transform || n.rare) n.rare_mut().transform = s.transform;
  n.alpha = s.opacity;
  n.corner_radius = s.corner_radius;
  n.background = s.background;
}

// Aims an entry at `to` from now, with the node's own animation duration and curve.
template <class Entry, class Value>
void aim(Entry& e, const Value& to, Instant now, Duration duration, Curve curve) {
  // `from` is left to the caller, who must set it first: e.value(now) reads the old target, start,
  // duration and curve, and these four lines replace them.
  e.to = to;
  e.start = now;
  e.duration = duration;
  e.curve = curve;
}

}  // namespace

// Interpolates the six coefficients one by one, so a scale going from 1 to 2 stands at 1.25 when e
// is 0.25, while the steps between two rotations are not rotations themselves.
Affine lerp(const Affine& a, const Affine& b, float e) {
  return {lerp(a.a, b.a, e), lerp(a.b, b.b, e), lerp(a.c, b.c, e),
          lerp(a.d, b.d, e), lerp(a.e, b.e, e), lerp(a.f, b.f, e)};
}

// A start later than `now` counts as no time passed, so progress never goes negative and the entry
// holds its first value.
Duration elapsed(Instant start, Instant now) {
  return now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration{0};
}

float seconds_f32(Duration d) {
  // Whole seconds and the remainder are added in double and narrowed to float once at the end. The
  // remainder is taken as a count of nanoseconds: 1.5 s becomes 1 + 500000000 / 1e9.
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<float>(static_cast<double>(s.count()) + static_cast<double>((d - s).count()) / 1e9);
}

float eased(Instant start, Duration duration, Curve curve, Instant now) {
  // Without a duration the animation is at its end at once, and the curve is not asked. The test
  // also keeps the division below from dividing by zero.
  if (duration <= Duration::zero()) return 1.0f;
  // elapsed bounds the progress below and min bounds it above: with a duration of 200 ms, 50 ms
  // gives 0.25 and 300 ms gives 1.
  const float t = std::min(seconds_f32(elapsed(start, now)) / seconds_f32(duration), 1.0f);
  return curve(t);
}

// Compares durations and not the rounded float progress. A zero duration is finished at any `now`,
// so an entry created at rest is done in the same pass.
bool finished(Instant start, Duration duration, Instant now) {
  return elapsed(start, now) >= duration;
}

AnimState AnimEntry::value(Instant now) const {
  const float e = eased(start, duration, curve, now);
  AnimState s;
  // A side without a transform counts as the identity. When both lack one the result stays empty,
  // so escribir creates no rare record for it.
  if (from.transform || to.transform) {
    s.transform =
        lerp(from.transform.value_or(Affine::identity()), to.transform.value_or(Affine::identity()), e);
  }
  // A missing opacity counts as fully opaque: from 0 to none with e at 0.25 gives 0.25.
  if (from.opacity) {
    s.opacity = lerp(*from.opacity, to.opacity.value_or(1.0f), e);
  } else if (to.opacity) {
    s.opacity = lerp(1.0f, *to.opacity, e);
  }
  s.corner_radius = lerp(from.corner_radius, to.corner_radius, e);
  // Colours mix only when both ends have one. Otherwise the target's background, or its absence,
  // shows from the first frame without a fade.
  if (from.background && to.background) {
    const scene::Color& a = *from.background;
    const scene::Color& b = *to.background;
    s.background = scene::Color{lerp(a.r, b.r, e), lerp(a.g, b.g, e), lerp(a.b, b.b, e), lerp(a.a, b.a, e)};
  } else {
    s.background = to.background;
  }
  return s;
}

float Ghost::alpha(Instant now) const {
  // A held ghost stays fully opaque for its whole duration and then vanishes in one step instead
  // of fading.
  if (ghost_hold) return done(now) ? 0.0f : 1.0f;
  return 1.0f - eased(start, duration, curve, now);
}

std::optional<Affine> Ghost::xf(Instant now) const {
  if (!exit_transform) return std::nullopt;
  // The exit transform grows from the identity and acts about `centre`: the product moves the
  // centre to the origin, applies m and moves it back. A pure scale therefore leaves the point at
  // `centre` where it is.
  const Affine m = lerp(Affine::identity(), *exit_transform, eased(start, duration, curve, now));
  const double cx = centre[0], cy = centre[1];
  return Affine::translate(cx, cy) * m * Affine::translate(-cx, -cy);
}

// Turns a stored capture into a ghost that starts now. The capture is moved out and erased, so it
// is used once; a key without one is ignored, and a ghost already running under the key is
// replaced.
void AnimRegistry::ghost_from_capture(std::uint64_t key, Instant now) {
  auto it = live_exits_.find(key);
  if (it == live_exits_.end()) return;
  Ghost g;
  static_cast<LiveExit&>(g) = std::move(it->second);
  g.start = now;
  live_exits_.erase(it);
  ghosts_.insert_or_assign(key, std::move(g));
}

bool AnimRegistry::reconcile(std::span<MountedNode> nodes, Instant now) {
  return reconcile_listed(nodes, nullptr, now);
}

bool AnimRegistry::reconcile(Mounted& mounted, Instant now) {
  return reconcile_listed(mounted.nodes, marked_of(mounted), now);
}

bool AnimRegistry::reconcile_listed(std::span<MountedNode> nodes, const std::vector<std::size_t>* listed,
                                    Instant now) {
  // `seen` keeps entries and versions alive, `capturable` keeps a capture from being released as a
  // ghost, and `with_exit` drops the ghost of a key whose exiting node is present again.
  std::unordered_set<std::uint64_t> seen, capturable, with_exit;
  bool moving = false;
  for_each_listed(nodes.size(), listed, [&](std::size_t i) {
    MountedNode& n = nodes[i];
    if (!n.anim) return;
    const AnimSpec& spec = *n.anim;
    const std::uint64_t k = spec.key;
    seen.insert(k);
    bool restart = false;
    // An exit takes precedence: a spec that has both never looks at its version, so a version
    // change does not restart it.
    if (spec.exit) {
      capturable.insert(k);
      with_exit.insert(k);
    } else if (spec.version) {
      capturable.insert(k);
      auto v = versions_.find(k);
      // The first version met is only recorded. A later change, say from 3 to 4, stores 4,
      // restarts the entry and releases the capture of the old content as a ghost.
      if (v == versions_.end()) {
        versions_.emplace(k, *spec.version);
      } else if (v->second != *spec.version) {
        v->second = *spec.version;
        restart = true;
        ghost_from_capture(k, now);
      }
    }

    // What the node holds now is taken as the target, so the nodes must arrive with declared
    // values; in-between values left by an earlier pass would be taken as a new target.
    const AnimState current = actual(n);
    auto it = entries_.find(k);
    if (it == entries_.end()) {
      // A new key starts at rest, with both ends equal and no duration. Only `enter` gives it
      // something to play.
      AnimEntry e{current, current, now, Duration::zero(), quorbel_theme::motion::linear};
      if (spec.enter) {
        e.from.transform = spec.enter_transform ? spec.enter_transform : current.transform;
        e.from.opacity = 0.0f;
        e.duration = spec.duration;
        e.curve = spec.curve;
      }
      it = entries_.emplace(k, e).first;
    } else if (restart) {
      AnimEntry& e = it->second;
      // A restart begins from the declared state, not from the value on screen, so only the enter
      // transform and the fade can differ from the target. Even with neither, the entry counts as
      // moving for its duration.
      e.from = current;
      if (spec.enter_transform) e.from.transform = spec.enter_transform;
      if (spec.fade_on_version) e.from.opacity = 0.0f;
      aim(e, current, now, spec.duration, spec.curve);
    } else if (it->second.to != current) {
      // Bitwise: a NaN target differs from itself and retargets every frame.
      AnimEntry& e = it->second;
      // Picks up the value on screen before aim replaces what it is computed from: a corner radius
      // going from 0 to 100 and interrupted at 40 continues from 40.
      e.from = e.value(now);
      aim(e, current, now, spec.duration, spec.curve);
    }
    const AnimEntry& e = it->second;
    const bool done = e.done(now);
    escribir(n, done ? e.to : e.value(now));
    moving |= !done;
  });

  std::erase_if(entries_, [&](const auto& e) { return !seen.contains(e.first); });
  std::erase_if(versions_, [&](const auto& e) { return !seen.contains(e.first); });
  // The keys are gathered first because ghost_from_capture erases from live_exits_, which would
  // invalidate the iterator of a loop running over it.
  std::vector<std::uint64_t> perdidas;
  for (const auto& [k, _] : live_exits_) {
    if (!capturable.contains(k)) perdidas.push_back(k);
  }
  for (std::uint64_t k : perdidas) ghost_from_capture(k, now);
  // Runs after the captures are released, so a new ghost with no duration goes at once. A key that
  // only has a version keeps its ghost, which plays along with the node's new content.
  std::erase_if(ghosts_, [&](const auto& g) { return with_exit.contains(g.first) || g.second.done(now); });
  return moving || !ghosts_.empty();
}

void AnimRegistry::prepare_underlays(std::span<MountedNode> nodes, Instant now) {
  prepare_underlays_listed(nodes, nullptr, now);
}

void AnimRegistry::prepare_underlays(Mounted& mounted, Instant now) {
  prepare_underlays_listed(mounted.nodes, marked_of(mounted), now);
}

void AnimRegistry::prepare_underlays_listed(std::span<MountedNode> nodes, const std::vector<std::size_t>* listed,
                                            Instant now) {
  // Cleared even when no ghost is left, since replay_ghosts skips the keys listed here. This pass
  // therefore has to run before the replay of the same frame.
  underlay_keys_.clear();
  if (ghosts_.empty()) return;
  for_each_listed(nodes.size(), listed, [&](std::size_t i) {
    MountedNode& n = nodes[i];
    if (!n.anim || !n.anim->version) return;
    auto g = ghosts_.find(n.anim->key);
    if (g == ghosts_.end() || !g->second.ghost_under) return;
    const float a = g->second.alpha(now);
    // Written as a negation so that a NaN opacity is skipped too.
    if (!(a > 0.0f)) return;
    scene::Scene s;
    s.push_layer(scene::BlendMode{}, std::min(a, 1.0f), Affine::identity(),
                 geometry::Rect{-1000000.0, -1000000.0, 1000000.0, 1000000.0});
    s.append(g->second.scene, g->second.xf(now));
    s.pop_layer();
    n.underlay = std::move(s);
    underlay_keys_.push_back(n.anim->key);
  });
}

namespace {

// Lists the index range of each subtree whose picture may be needed later, for a node that exits
// as well as for one whose version may change.
std::vector<ExitCapture> exit_nodes_listed(std::span<const MountedNode> nodes,
                                           const std::vector<std::size_t>* listed) {
  std::vector<ExitCapture> out;
  for_each_listed(nodes.size(), listed, [&](std::size_t i) {
    const MountedNode& n = nodes[i];
    if (n.anim && (n.anim->exit || n.anim->version)) out.push_back({i, n.subtree_end, n.anim->key});
  });
  return out;
}

}  // namespace

std::vector<ExitCapture> AnimRegistry::live_exit_nodes(std::span<const MountedNode> nodes) {
  return exit_nodes_listed(nodes, nullptr);
}

std::vector<ExitCapture> AnimRegistry::live_exit_nodes(const Mounted& mounted) {
  return exit_nodes_listed(mounted.nodes, marked_of(mounted));
}

// Keeps the latest picture of a key in place of the one before. No start time is stored: the clock
// begins when ghost_from_capture releases it.
void AnimRegistry::store_live_exit(std::uint64_t key, scene::Scene scene, std::array<float, 2> centre,
                                   const AnimSpec& spec) {
  LiveExit c;
  c.exit_transform = spec.exit_transform;
  c.scene = std::move(scene);
  c.duration = spec.duration;
  c.curve = spec.curve;
  c.centre = centre;
  c.ghost_under = spec.ghost_under;
  c.ghost_hold = spec.ghost_hold;
  live_exits_.insert_or_assign(key, std::move(c));
}

bool AnimRegistry::replay_ghosts(scene::Scene& target, Instant now, float width, float height) const {
  for (const auto& [k, g] : ghosts_) {
    // These ghosts are already drawn beneath their node as its underlay and would otherwise appear
    // twice.
    if (std::find(underlay_keys_.begin(), underlay_keys_.end(), k) != underlay_keys_.end()) continue;
    const float opacity = g.alpha(now);
    if (!(opacity > 0.0f)) continue;
    target.push_layer(scene::BlendMode{}, std::min(opacity, 1.0f), Affine::identity(),
                      geometry::Rect{0.0, 0.0, width, height});
    target.append(g.scene, g.xf(now));
    target.pop_layer();
  }
  // True while any ghost is left, including those drawn as underlays or too faint to draw here.
  return !ghosts_.empty();
}

std::array<float, 2> SizeAnimEntry::value(Instant now) const {
  const float e = eased(start, duration, curve, now);
  return {lerp(from[0], to[0], e), lerp(from[1], to[1], e)};
}

bool SizeAnimRegistry::is_animating(std::uint64_t key, Instant now) const {
  auto it = entries_.find(key);
  return it != entries_.end() && !it->second.done(now);
}

bool reconcile_size_anim(ViewNode& view, SizeAnimRegistry& registry, Instant now) {
  ViewWalk walk;
  walk_view(view, walk);
  return reconcile_size_anim(view, walk, registry, now);
}

bool reconcile_size_anim(ViewNode& view, const ViewWalk& walk, SizeAnimRegistry& registry, Instant now) {
  using layout::Dimension;
  std::unordered_set<std::uint64_t> seen;
  bool moving = false;
  walk.for_each_rare(view, [&](ViewNode& n) {
    // A node without a style has no size of its own to animate.
    if (!n.rare->size_anim || !n.style) return;
    const layout::Size<Dimension>& size = n.style->size;
    // Both sides need a fixed length to interpolate. A node with any other kind is not marked as
    // seen, so its entry goes below, and a later return to lengths starts at rest.
    if (size.width.kind != Dimension::Kind::Length || size.height.kind != Dimension::Kind::Length) return;
    const SizeAnim& spec = *n.rare->size_anim;
    const std::array<float, 2> wh{size.width.value, size.height.value};
    seen.insert(spec.key);
    auto it = registry.entries_.find(spec.key);
    if (it == registry.entries_.end()) {
      it =
          registry.entries_.emplace(spec.key, SizeAnimEntry{wh, wh, spec.curve, now, Duration::zero()}).first;
    } else if (!(it->second.to[0] == wh[0]) || !(it->second.to[1] == wh[1])) {
      SizeAnimEntry& e = it->second;
      // As with the keyed entries, the value on screen must be read before aim overwrites the old
      // target and timing.
      e.from = e.value(now);
      aim(e, wh, now, spec.duration, spec.curve);
    }
    const SizeAnimEntry& e = it->second;
    const bool done = e.done(now);
    const std::array<float, 2> v = done ? e.to : e.value(now);
    // A style changed is the node's own copy; an unchanged one stays shared.
    if (v[0] != wh[0] || v[1] != wh[1]) {
      layout::Size<Dimension>& animated = n.style_mut().size;
      animated.width = Dimension::length(v[0]);
      animated.height = Dimension::length(v[1]);
    }
    moving |= !done;
  });
  std::erase_if(registry.entries_, [&](const auto& e) { return !seen.contains(e.first); });
  return moving;
}

}  // namespace quorbel_compositor::anim
