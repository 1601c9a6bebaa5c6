#pragma once
// Text measurement for the layout's measure callback, and the layer census.

#include <cstdint>
#include <optional>

#include "layout/tree.hpp"
#include "quorbel_compositor/mounted.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_compositor::render::medicion {

// A laid-out text's size: `width` without trailing whitespace, `full_width` with it.
struct MeasuredText {
  float width = 0.0f;
  float full_width = 0.0f;
  float height = 0.0f;
};

// What measurement asks of the typesetter. `TypesetterMeasurer` serves it with
// the frame's typesetter; tests give a fake.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // A plain layout within `max_width` (none: unlimited), cut to `max_lines`.
  virtual MeasuredText clamped(const TextMeasure& text, std::optional<float> max_width) = 0;
  // A layout of the text's styled spans within `max_width`.
  virtual MeasuredText spans(const TextMeasure& text, std::optional<float> max_width) = 0;
};

// The frame's typesetter as a text measurer.
class TypesetterMeasurer final : public TextMeasurer {
 public:
  explicit TypesetterMeasurer(quorbel_text::Typesetter& typesetter) : typesetter_(typesetter) {}
  MeasuredText clamped(const TextMeasure& text, std::optional<float> max_width) override;
  MeasuredText spans(const TextMeasure& text, std::optional<float> max_width) override;

 private:
  quorbel_text::Typesetter& typesetter_;
};

// Width and height of a text node's content box.
layout::Size<float> measure_text_node(TextMeasurer& measurer, const TextMeasure& text,
                                      std::optional<float> known_width, std::optional<float> known_height,
                                      layout::AvailableSpace available_width,
                                      layout::AvailableSpace available_height);

// Width and height of a leaf with an intrinsic size: its width fitted to the
// room, its height following the aspect ratio.
layout::Size<float> measure_intrinsic(IntrinsicSize size, layout::Size<std::optional<float>> known,
                                      layout::Size<layout::AvailableSpace> available);

// The measure callback over a mount's text and intrinsic-size entries.
class MountMeasure {
 public:
  MountMeasure(const Mounted& mounted, TextMeasurer& measurer)
      : texts_(mounted.text_measures), intrinsic_(mounted.intrinsic_sizes), measurer_(measurer) {}
  layout::Size<float> operator()(layout::NodeId id, layout::Size<std::optional<float>> known,
                                 layout::Size<layout::AvailableSpace> available) const;

 private:
  const TextMeasureMap& texts_;
  const IntrinsicSizeMap& intrinsic_;
  TextMeasurer& measurer_;
};

// True when QUORBEL_DEBUG_CAPAS is set to anything but "0" (read once per process).
bool sonda_capas_activa();
// Counts one painted range; at most once a second writes the census line.
void reportar_capas(std::uint64_t depth, std::uint64_t images, std::uint64_t image_nodes, std::uint64_t range_length);

}  // namespace quorbel_compositor::render::medicion
