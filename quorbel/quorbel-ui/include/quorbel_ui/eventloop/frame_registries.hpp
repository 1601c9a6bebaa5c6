#pragma once
// The main window's frame registries (memoised subtrees, repaint cache and boundary
// detector, keyed, size and hero animations) and the frame steps that drive them,
// each with the frame's one animation instant.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "quorbel_compositor/anim.hpp"
#include "quorbel_compositor/hero.hpp"
#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/render/cache.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/sugerencia.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "scene/scene.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_ui::eventloop {

struct FrameRegistries {
  quorbel_compositor::render::memo::MemoRegistry memo;
  quorbel_compositor::render::cache::RepaintCache repaint;
  // Only with QUORBEL_BOUNDARY_HINT; made by the first frame that reaches it.
  std::optional<quorbel_compositor::DetectorBoundaries> detector;
  quorbel_compositor::anim::AnimRegistry anim;
  quorbel_compositor::anim::SizeAnimRegistry size_anim;
  quorbel_compositor::hero::HeroRegistry heroes;
};

// The finished view before it is mounted, with its walk: size animations rewrite its
// sizes, then the memo builders are taken out. True while a size moves.
bool before_mount(FrameRegistries& r, quorbel_compositor::ViewNode& view,
                  const quorbel_compositor::ViewWalk& walk,
                  std::vector<quorbel_compositor::render::memo::MemoBuilder>& builders,
                  std::chrono::steady_clock::time_point now);

// After layout: splices the memos into the tree with last frame's rows lent by the
// mount, and lists the tree's marked nodes. Returns the rows kept for the next frame.
quorbel_compositor::render::memo::KeptRows splice_after_layout(
    FrameRegistries& r, quorbel_compositor::Mounted& mounted, quorbel_layout::ComputedLayout& layout,
    const std::vector<quorbel_compositor::render::memo::MemoBuilder>& builders, quorbel_text::Typesetter& ts,
    quorbel_compositor::render::memo::RowLoan loan);

// After the splice: animates the keyed nodes and their underlays and reconciles the
// heroes. True while a keyed or hero animation moves.
bool animate_after_layout(FrameRegistries& r, quorbel_compositor::Mounted& mounted,
                          const quorbel_layout::ComputedLayout& layout,
                          std::chrono::steady_clock::time_point now);

// Paints the main tree through the repaint cache, observes it for the boundary hint,
// captures the nodes that leave ghosts and draws the exit ghosts over it.
void paint_main(FrameRegistries& r, scene::Scene& scene, quorbel_compositor::Mounted& mounted,
                const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& ts,
                std::optional<std::size_t> hover, std::optional<std::size_t> drop,
                std::chrono::steady_clock::time_point now, float width, float height);

}  // namespace quorbel_ui::eventloop
