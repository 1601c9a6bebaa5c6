#pragma once
// The frame pipeline of the main window: what a redraw leaves behind, and the two
// roads a redraw takes.
//
// A full frame runs view → mount → layout → paint (a recorded scene) → raster →
// upload → present and leaves its mounted tree and layout in the render cache, which
// input reads between frames and every `update` drops (`invalidar_render`), keeping
// tree and layout in recycle slots for the next frame's incremental mount.
//
// The retained re-present serves redraws from the platform (exposure, a restored
// window) while nothing changed: it presents the last painted scene again without
// calling the application. The scene is rasterised on the CPU, so the pixels of the
// last raster are kept with the fingerprint of the scene they show; any frame whose
// scene has that fingerprint at that size uploads them instead of rasterising again.
// The window's texture keeps what was uploaded into it: while it holds the last
// raster alone, a re-present only presents it, and a frame uploads only the box of
// pixels its raster changed.
//
// After the upload the frame is finished on the GPU, in its own command buffer, in
// the order the layers stack: backdrop blurs, colour filters, GPU painters, the over
// layers (rasterised into their own texture) and an overlay rendered apart. An
// overlay painted in the main scene lies over the main tree's over layers, which are
// then painted into that scene beneath it: a focused field's caret never shows
// through an open menu.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "quorbel_compositor/mounted.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/render/retenido.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "scene/raster.hpp"
#include "scene/scene.hpp"

namespace quorbel_text {
class Typesetter;
}
namespace quorbel_hal {
class Textura;
}

namespace quorbel_ui {

// The overlay of the last full frame.
struct OverlayCache {
  std::optional<std::size_t> hover;
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
};

// What the last full frame left for input and re-presenting.
struct RenderCache {
  std::optional<std::size_t> drop_target;
  std::optional<OverlayCache> overlay;
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
};

// The last full frame's size and what forbids presenting it again. `gpu_passes` is
// none until a frame exists (and again after a GPU rebuild).
struct LastFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool animating = false;
  bool ripples = false;
  bool overlay = false;
  std::optional<bool> gpu_passes;
};

// A scene's fingerprint and the size it was painted for.
struct SceneFingerprint {
  std::uint64_t huella = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SceneFingerprint&) const = default;
};

// What the window's intermediate texture holds while it holds the main raster: the
// texture (it is made anew on a resize or a new swapchain), the scene shown and, when
// the over layers were composited over it, their region, where it holds more.
struct TextureContents {
  std::weak_ptr<const quorbel_hal::Textura> texture;
  SceneFingerprint scene;
  std::optional<scene::PixelRect> over;
};

// The over layers' offscreen target: rasterised on the CPU like the main scene, then
// uploaded into its texture to be composited.
struct OverScratch {
  scene::RgbaImage pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Made with the first upload; `uploaded` while it holds `pixels`.
  std::shared_ptr<quorbel_hal::Textura> texture;
  bool uploaded = false;
  // The pixels of `pixels` that are not wholly clear: composited, the rest leaves the
  // frame as it was.
  scene::PixelRect visible;
};

// Diagnostics of QUORBEL_DEBUG_OVER: the last over scene's per-stream fingerprints
// and path coordinates.
struct OverDebug {
  std::vector<std::uint64_t> streams;
  std::vector<float> coords;
};

// The first frame, built at the resume up to its raster (`build_frame_ahead`): what the
// frame that presents it takes over besides the render cache, and what it was built
// under. Dropped by `invalidar_render`.
struct FrameAhead {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double pointer_x = 0, pointer_y = 0;
  std::optional<std::uint64_t> focus;
  std::optional<std::size_t> hover;
  bool overlay_apart = false;
  std::optional<SceneFingerprint> raster_before;
  scene::PixelRect changed;
};

// Everything of the main window's frames: made empty at resume, dropped at suspend.
struct FrameState {
  FrameState();
  ~FrameState();
  FrameState(FrameState&&) noexcept;
  FrameState& operator=(FrameState&&) noexcept;

  // The window's typesetter: the one `prepare_typesetter` started, else made on first use.
  quorbel_text::Typesetter& typesetter();
  // Starts making the typesetter on a worker thread with the current system fonts:
  // its font set-up (fontconfig's scan, mostly) runs beside the window's and the
  // GPU's instead of in the first frame.
  void prepare_typesetter();

  std::optional<RenderCache> render_cache;
  std::optional<quorbel_compositor::Mounted> mount_recycle;
  std::optional<quorbel_layout::ComputedLayout> layout_recycle;
  // Where the last splice left the memoised subtrees, for the next frame's mount.
  quorbel_compositor::render::memo::KeptRows kept_rows;
  std::optional<FrameAhead> ahead;
  std::optional<quorbel_compositor::render::retenido::RetainedLayout> retained;
  quorbel_layout::LayoutTree main_tree;
  quorbel_layout::LayoutTree overlay_tree;
  // The scene of the last full frame (only the overlay after an overlay rendered apart).
  scene::Scene main_scene;
  LastFrame last_frame;
  std::optional<SceneFingerprint> scene_fingerprint;

  // The pixels of the last main raster and the scene they show.
  scene::RgbaImage raster;
  std::optional<SceneFingerprint> raster_fingerprint;
  // Cleared whenever anything else than the over layers is drawn into the texture.
  std::optional<TextureContents> texture_holds;
  // The overlay rendered apart, as uploaded into the frame's overlay texture.
  scene::RgbaImage overlay_raster;

  std::optional<OverScratch> over_scratch;
  std::optional<std::uint64_t> over_fingerprint;
  OverDebug over_debug;
  scene::Scene over_scene;

  // Wheel movement summed while no render cache existed, replayed after the next full frame.
  std::optional<std::pair<float, float>> deferred_wheel;
  std::optional<std::chrono::steady_clock::time_point> last_present;

 private:
  std::unique_ptr<quorbel_text::Typesetter> typesetter_;
  std::future<std::unique_ptr<quorbel_text::Typesetter>> typesetter_pending_;
};

// Starts making a typesetter for the process's first window, before the window
// exists: the first `prepare_typesetter` on this thread takes it.
void start_typesetter_ahead();

// Drops the render cache, keeping its mounted tree and layout for the next frame's
// incremental mount. Called after every `update` of the main window.
void invalidar_render(FrameState& frame);

// After a GPU rebuild: no render cache, no frame to re-present, no over scratch.
void after_gpu_rebuild(FrameState& frame);

class Runtime;
namespace eventloop {
class ActiveLoop;
namespace redraw {
// The first frame's view, trees, scene and raster at the window's size, made at the
// resume while the GPU stack comes up; they wait as a render cache does between
// frames. The full frame that follows only uploads and presents them when nothing
// happened in between (no message, the same size, pointer and focus); otherwise it is
// built as any frame, over them. Not while the performance report samples frames.
void build_frame_ahead(Runtime& runtime, ActiveLoop& loop);
}  // namespace redraw
}  // namespace eventloop
}  // namespace quorbel_ui
