#pragma once
// Keyed and size animations: the memory of what a node looked like a moment ago.
//
// Keyed animations act on the mounted tree after layout: a node with an `anim`
// fades and transforms in when its key is new, glides to a new transform, opacity,
// corner radius or background, cross-fades on a new content version, and leaves a
// ghost (a recorded scene of its last frame) when it disappears. Size animations
// act on the view tree before layout, so the layout follows the animated size.
//
// Every operation takes the frame's one animation instant; nothing here asks for
// frames: the returned flags say whether something is still moving.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "geometry/geometry.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/view_values.hpp"
#include "quorbel_compositor/view_walk.hpp"
#include "scene/scene.hpp"

namespace quorbel_compositor::anim {

using Instant = std::chrono::steady_clock::time_point;

// Now minus start, zero when now is earlier.
Duration elapsed(Instant start, Instant now);
// A span as 32-bit float seconds (whole seconds plus nanoseconds / 10^9).
float seconds_f32(Duration d);

// The eased progress of an animation that started at `start`: 1 for a zero
// duration, else curve(min(elapsed / duration, 1)) in 32-bit float seconds.
float eased(Instant start, Duration duration, Curve curve, Instant now);
// Elapsed time (never negative) has reached the duration.
bool finished(Instant start, Duration duration, Instant now);
// a + (b - a) * t, coefficient by coefficient, in doubles.
geometry::Affine lerp(const geometry::Affine& a, const geometry::Affine& b, float t);

// The animated properties of a mounted node.
struct AnimState {
  std::optional<geometry::Affine> transform;
  std::optional<float> opacity;  // the node's `alpha`
  double corner_radius = 0.0;
  std::optional<scene::Color> background;
  bool operator==(const AnimState&) const = default;
};

struct AnimEntry {
  AnimState from;
  AnimState to;
  Instant start;
  Duration duration{};
  Curve curve = quorbel_theme::motion::linear;

  AnimState value(Instant now) const;
  bool done(Instant now) const { return finished(start, duration, now); }
};

// The latest capture of a node, in window coordinates.
struct LiveExit {
  std::optional<geometry::Affine> exit_transform;
  scene::Scene scene;
  Duration duration{};
  Curve curve = quorbel_theme::motion::linear;
  std::array<float, 2> centre{};  // of the node's rectangle when captured
  bool ghost_under = false;
  bool ghost_hold = false;
};

struct Ghost : LiveExit {
  Instant start;

  float alpha(Instant now) const;
  // The exit transform reached so far, about the captured centre; none without one.
  std::optional<geometry::Affine> xf(Instant now) const;
  bool done(Instant now) const { return finished(start, duration, now); }
};

// A node to capture for its exit or version ghost.
struct ExitCapture {
  std::size_t index = 0;
  std::size_t subtree_end = 0;
  std::uint64_t key = 0;
};

class AnimRegistry {
 public:
  AnimRegistry() = default;

  // Animates the nodes with an `anim` in place; true while anything moves.
  bool reconcile(std::span<MountedNode> nodes, Instant now);
  // Gives the nodes whose version ghost is drawn under them that ghost as underlay.
  void prepare_underlays(std::span<MountedNode> nodes, Instant now);
  // Every node with `exit` or a `version`, in node order.
  static std::vector<ExitCapture> live_exit_nodes(std::span<const MountedNode> nodes);
  // The same over a tree, looking only at its marked nodes when it lists them.
  bool reconcile(Mounted& mounted, Instant now);
  void prepare_underlays(Mounted& mounted, Instant now);
  static std::vector<ExitCapture> live_exit_nodes(const Mounted& mounted);
  void store_live_exit(std::uint64_t key, scene::Scene scene, std::array<float, 2> centre,
                       const AnimSpec& spec);
  // Draws the ghosts that are not underlays over `target`, clipped to the window;
  // true while any ghost exists.
  bool replay_ghosts(scene::Scene& target, Instant now, float width, float height) const;

  const std::unordered_map<std::uint64_t, AnimEntry>& entries() const { return entries_; }
  const std::unordered_map<std::uint64_t, LiveExit>& live_exits() const { return live_exits_; }
  const std::map<std::uint64_t, Ghost>& ghosts() const { return ghosts_; }
  const std::vector<std::uint64_t>& underlay_keys() const { return underlay_keys_; }

 private:
  bool reconcile_listed(std::span<MountedNode> nodes, const std::vector<std::size_t>* listed, Instant now);
  void prepare_underlays_listed(std::span<MountedNode> nodes, const std::vector<std::size_t>* listed,
                                Instant now);
  void ghost_from_capture(std::uint64_t key, Instant now);

  std::vector<std::uint64_t> underlay_keys_;
  std::unordered_map<std::uint64_t, AnimEntry> entries_;
  std::unordered_map<std::uint64_t, LiveExit> live_exits_;
  std::map<std::uint64_t, Ghost> ghosts_;
  std::unordered_map<std::uint64_t, std::uint64_t> versions_;
};

struct SizeAnimEntry {
  std::array<float, 2> from{};
  std::array<float, 2> to{};
  Curve curve = quorbel_theme::motion::linear;
  Instant start;
  Duration duration{};

  std::array<float, 2> value(Instant now) const;
  bool done(Instant now) const { return finished(start, duration, now); }
};

class SizeAnimRegistry {
 public:
  SizeAnimRegistry() = default;
  void clear() { entries_.clear(); }
  bool is_animating(std::uint64_t key, Instant now) const;
  const std::unordered_map<std::uint64_t, SizeAnimEntry>& entries() const { return entries_; }

 private:
  friend bool reconcile_size_anim(ViewNode& view, const ViewWalk& walk, SizeAnimRegistry& registry, Instant now);
  std::unordered_map<std::uint64_t, SizeAnimEntry> entries_;
};

// Rewrites the fixed width and height of every view node with a `size_anim` to its
// animated value; a key seen for the first time does not animate. True while a
// size still moves.
bool reconcile_size_anim(ViewNode& view, SizeAnimRegistry& registry, Instant now);
// The same over a walk of `view` (only nodes with a rare record can have a size animation).
bool reconcile_size_anim(ViewNode& view, const ViewWalk& walk, SizeAnimRegistry& registry, Instant now);

}  // namespace quorbel_compositor::anim
