// Text and intrinsic-size measurement for the layout, and the layer census.

#include "quorbel_compositor/render/medicion.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "layer_census.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_text/typesetter.hpp"
#include "text_request.hpp"

namespace quorbel_compositor::render::medicion {

using layout::AvailableSpace;

namespace {

MeasuredText size_of(const quorbel_text::Layout& l) {
  return {l.width(), l.full_width(), l.height()};
}

}  // namespace

MeasuredText TypesetterMeasurer::clamped(const TextMeasure& t, std::optional<float> max_width) {
  return size_of(typesetter_.layout_clamped(quorbel_compositor::detail::plain_request(t, max_width),
                                            t.max_lines, t.ellipsis));
}

MeasuredText TypesetterMeasurer::spans(const TextMeasure& t, std::optional<float> max_width) {
  // The colour takes no part in the size.
  return size_of(typesetter_.layout_spans(
      quorbel_compositor::detail::span_request(t, max_width, {0.0f, 0.0f, 0.0f, 1.0f})));
}

// Picks the width limit by priority: no_wrap beats a known width, which beats the available space.
// Max-content leaves the limit unset, so the text is not wrapped to a width. The known and
// available heights take no part.
layout::Size<float> measure_text_node(TextMeasurer& measurer, const TextMeasure& text,
                                      std::optional<float> known_width, std::optional<float>,
                                      AvailableSpace available_width, AvailableSpace) {
  std::optional<float> limit;
  if (text.no_wrap) {
    limit = std::nullopt;
  } else if (known_width) {
    // A hair of slack so a text measured at its own width does not wrap again.
    limit = *known_width + 1.0f;
  } else if (available_width.is_definite()) {
    limit = available_width.value;
  } else if (available_width.kind == AvailableSpace::Kind::MinContent) {
    // A zero limit asks for the narrowest wrapping the typesetter can give.
    limit = 0.0f;
  }
  // A span list that is present but empty is measured as plain text.
  const MeasuredText m =
      text.spans && !text.spans->empty() ? measurer.spans(text, limit) : measurer.clamped(text, limit);
  // Without a limit the node gets the full width, otherwise the width laid out under that limit.
  return {limit ? m.width : m.full_width, m.height};
}

// Scales a fixed-size content down to the width on offer, keeping its proportions. A 200×100 size
// with 50 available gives 50 wide and 100 / 200 * 50 = 25 high. A negative size counts as 0, and
// the available height is not consulted.
layout::Size<float> measure_intrinsic(IntrinsicSize size, layout::Size<std::optional<float>> known,
                                      layout::Size<AvailableSpace> available) {
  const float w = std::max(0.0f, size.width);
  const float h = std::max(0.0f, size.height);
  float width;
  if (known.width) {
    width = *known.width;
  } else if (available.width.kind == AvailableSpace::Kind::MaxContent) {
    width = w;
  } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
    width = 0.0f;
  } else {
    // Content is never stretched past its own width, and a negative available width becomes 0.
    width = std::max(0.0f, std::min(available.width.value, w));
  }
  float height;
  if (known.height) {
    height = *known.height;
  } else {
    // Uses the width chosen above, so a known width larger than the content's also enlarges the
    // height. The test on w avoids dividing by zero, leaving the height as given.
    height = w > 0.0f ? h / w * width : h;
  }
  return {width, height};
}

// Text takes precedence for an id found in both maps, and a node in neither measures 0×0.
layout::Size<float> MountMeasure::operator()(layout::NodeId id, layout::Size<std::optional<float>> known,
                                             layout::Size<AvailableSpace> available) const {
  if (const auto t = texts_.find(id); t != texts_.end()) {
    return measure_text_node(measurer_, t->second, known.width, known.height, available.width,
                             available.height);
  }
  if (const auto s = intrinsic_.find(id); s != intrinsic_.end())
    return measure_intrinsic(s->second, known, available);
  return {0.0f, 0.0f};
}

namespace detail {

bool layer_probe_on(const std::optional<std::string>& value) {
  return value && *value != "0";
}

// Groups the painted ranges by length and sums them until a line is due. The first call sets the
// time origin, so calls at 0 and 400 ms return nothing and one at 1000 ms returns the line. Time
// is checked only when a range is reported, so after a quiet spell a line can cover more than a
// second.
std::optional<std::string> LayerCensus::report(std::uint64_t depth, std::uint64_t images,
                                               std::uint64_t image_nodes, std::uint64_t range_length) {
  const std::scoped_lock guard(lock_);
  auto f = std::find_if(formas_.begin(), formas_.end(),
                        [&](const Forma& x) { return x.range_length == range_length; });
  if (f == formas_.end()) {
    formas_.push_back({range_length, 1, images, image_nodes, depth});
  } else {
    f->times += 1;
    f->images += images;
    f->image_nodes += image_nodes;
    f->depth = std::max(f->depth, depth);
  }
  // Kept apart from the groups, which are emptied after each line, so the peak covers the census's
  // whole life.
  pico_ = std::max(pico_, depth);
  const auto now = clock_.steady();
  if (!t_) t_ = now;
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *t_).count();
  if (std::max<std::int64_t>(0, ms - ultimo_ms_) <= 999) return std::nullopt;
  ultimo_ms_ = ms;
  // Most frequent lengths come first, and the stable sort keeps ties in the order they first
  // appeared.
  std::stable_sort(formas_.begin(), formas_.end(),
                   [](const Forma& a, const Forma& b) { return a.times > b.times; });
  std::string entries;
  for (const Forma& x : formas_) {
    if (!entries.empty()) entries += " | ";
    entries +=
        fmt::format("{}n×{} img {}/{} prof {}", x.range_length, x.times, x.images, x.image_nodes, x.depth);
  }
  formas_.clear();
  return fmt::format("quorbel-capas · en 1s por árbol: {} · pico histórico {}", entries, pico_);
}

// Takes the same lock as report, so the peak is not read while another thread updates it.
std::uint64_t LayerCensus::pico() const {
  const std::scoped_lock guard(lock_);
  return pico_;
}

}  // namespace detail

bool sonda_capas_activa() {
  // The variable is read on the first call only, so changing it later in the process has no
  // effect.
  static const bool on = detail::layer_probe_on(env::get("QUORBEL_DEBUG_CAPAS"));
  return on;
}

void reportar_capas(std::uint64_t depth, std::uint64_t images, std::uint64_t image_nodes,
                    std::uint64_t range_length) {
  // One census serves every caller in the process. Its lock is already released when the line is
  // written, because report returns the text instead of writing it.
  static detail::LayerCensus census(env::system_clock());
  if (auto line = census.report(depth, images, image_nodes, range_length))
    quorbel_hal::aviso::escribir(*line);
}

}  // namespace quorbel_compositor::render::medicion
