// The frame steps of the main window's registries.

#include "quorbel_ui/eventloop/frame_registries.hpp"

#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/perf.hpp"
#include "quorbel_ui/eventloop/switches.hpp"

namespace quorbel_ui::eventloop {

namespace anim = quorbel_compositor::anim;
namespace memo = quorbel_compositor::render::memo;

bool before_mount(FrameRegistries& r, quorbel_compositor::ViewNode& view,
                  const quorbel_compositor::ViewWalk& walk, std::vector<memo::MemoBuilder>& builders,
                  std::chrono::steady_clock::time_point now) {
  const bool sizes_moving = anim::reconcile_size_anim(view, walk, r.size_anim, now);
  builders.clear();
  memo::take_memo_builders(view, walk, builders);
  return sizes_moving;
}

memo::KeptRows splice_after_layout(FrameRegistries& r, quorbel_compositor::Mounted& mounted,
                                   quorbel_layout::ComputedLayout& layout,
                                   const std::vector<memo::MemoBuilder>& builders,
                                   quorbel_text::Typesetter& ts, memo::RowLoan loan) {
  // A frame without memo nodes leaves the memo registry, entries included, alone.
  // The splice lists the tree's marked nodes, its subtrees bringing theirs; without one
  // the whole tree is looked at once, and every later pass visits only what it lists.
  if (!builders.empty())
    return memo::splice_frame_memos(mounted, layout, builders, r.memo, ts, std::move(loan));
  quorbel_compositor::list_marked(mounted);
  return {};
}

bool animate_after_layout(FrameRegistries& r, quorbel_compositor::Mounted& mounted,
                          const quorbel_layout::ComputedLayout& layout,
                          std::chrono::steady_clock::time_point now) {
  bool moving = r.anim.reconcile(mounted, now);
  r.anim.prepare_underlays(mounted, now);
  moving |= r.heroes.reconcile(mounted, layout, now);
  return moving;
}

namespace {

// Records each node that leaves a ghost as it is drawn now, without its own underlay.
void capture_exits(FrameRegistries& r, quorbel_compositor::Mounted& mounted,
                   const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& ts) {
  for (const anim::ExitCapture& c : anim::AnimRegistry::live_exit_nodes(mounted)) {
    quorbel_compositor::MountedNode& n = mounted.nodes[c.index];
    if (!n.anim) quorbel_hal::aviso::detener("nodo exit lleva anim");
    std::optional<scene::Scene> underlay = n.underlay.take();
    scene::Scene capture;
    quorbel_compositor::render::rango::paint_range(capture, mounted.nodes, layout, ts, std::nullopt,
                                                   std::nullopt, c.index, c.subtree_end,
                                                   geometry::Affine::identity());
    n.underlay = std::move(underlay);
    std::array<float, 2> centre{0.0f, 0.0f};
    if (auto rect = layout.get(n.layout_id)) centre = {rect->x + rect->w * 0.5f, rect->y + rect->h * 0.5f};
    r.anim.store_live_exit(c.key, std::move(capture), centre, *n.anim);
  }
}

}  // namespace

void paint_main(FrameRegistries& r, scene::Scene& scene, quorbel_compositor::Mounted& mounted,
                const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& ts,
                std::optional<std::size_t> hover, std::optional<std::size_t> drop,
                std::chrono::steady_clock::time_point now, float width, float height) {
  // Only the window shows: what lies wholly outside it is not painted.
  const geometry::Rect window_rect{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
  quorbel_compositor::render::cache::paint_cached(scene, mounted.nodes, layout, ts, hover, drop, r.repaint,
                                                  window_rect);
  if (!r.detector && perf::boundary_hint()) r.detector.emplace();
  if (r.detector) perf::reportar_boundaries(r.detector->observar(mounted.nodes, layout, hover, drop));
  capture_exits(r, mounted, layout, ts);
  r.anim.replay_ghosts(scene, now, width, height);
}

}  // namespace quorbel_ui::eventloop
