#pragma once
// The toolkit's typesetter: text laid out with the compiled-in fonts, the system's fonts and
// the platform's emoji font, with a two-generation cache of plain layouts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "quorbel_text/engine.hpp"
#include "quorbel_text/font_context.hpp"
#include "quorbel_text/layout.hpp"
#include "scene/color.hpp"

namespace quorbel_text {

// Everything that shapes a plain layout. Strings compare byte for byte, floats by their bit
// patterns (0.0 and -0.0 differ; a NaN equals the same NaN).
struct ShapeKey {
  std::string text;
  std::string font_features;
  std::string font_variations;
  std::optional<std::string> family;  // as the caller gave it
  std::optional<float> max_width;
  float size = 0.0f;
  float line_height = 0.0f;
  float weight = 0.0f;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  float stretch = 0.0f;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool break_anywhere = false;
  TextAlign align = TextAlign::Start;

  bool operator==(const ShapeKey& o) const;
};

struct ShapeKeyHash {
  std::uint64_t seed = 0;
  std::size_t operator()(const ShapeKey& k) const;
};

// Two generations of layouts: a request is found when it was made since the second-to-last
// rotation; the current generation rotates once it holds `CAPACITY` entries.
class ShapeCache {
 public:
  static constexpr std::size_t CAPACITY = 512;

  ShapeCache();
  // A copy of the cached layout, promoting it from the previous generation when found there.
  std::optional<Layout> find(const ShapeKey& key);
  // Inserts a new layout, rotating first when the current generation is full.
  void insert(ShapeKey key, const Layout& layout);
  // Drops every layout, keeping the tables' allocation.
  void clear();

  std::size_t current_size() const { return current_.size(); }
  std::size_t previous_size() const { return previous_.size(); }
  std::size_t rotations() const { return rotations_; }

 private:
  using Map = std::unordered_map<ShapeKey, Layout, ShapeKeyHash>;
  static Map fresh_map();

  Map current_;
  Map previous_;
  std::size_t rotations_ = 0;
};

// One plain layout request, the fields of `ShapeKey` borrowed.
struct TextRequest {
  std::string_view text{};
  float size = 16.0f;
  std::optional<float> max_width{};
  TextAlign align = TextAlign::Start;
  float line_height = 1.2f;
  bool italic = false;
  std::optional<std::string_view> family{};
  float weight = 400.0f;
  bool underline = false;
  bool strikethrough = false;
  float letter_spacing = 0.0f;
  float word_spacing = 0.0f;
  bool break_anywhere = false;
  std::string_view font_features{};
  std::string_view font_variations{};
  float stretch = 100.0f;  // percent
};

// One styled byte range of a span layout; absent fields keep the text's defaults.
struct TextSpan {
  std::optional<std::string> family{};  // never replaced by the monospace list
  std::optional<float> size{};
  std::optional<float> weight{};
  std::optional<RunBrush> colour{};
  std::optional<bool> italic{};  // false: upright even inside an italic text
  std::optional<bool> underline{};
  std::optional<bool> strikethrough{};
  std::size_t start = 0;
  std::size_t end = 0;
};

struct SpanRequest {
  std::string_view text{};
  float size = 16.0f;
  RunBrush colour{};
  float weight = 400.0f;
  float line_height = 1.2f;
  bool italic = false;
  std::optional<std::string_view> family{};
  bool underline = false;
  bool strikethrough = false;
  std::span<const TextSpan> spans{};
  std::optional<float> max_width{};
  TextAlign align = TextAlign::Start;
};

// A byte range of a run layout with its colour.
struct ColourRun {
  std::size_t start = 0;
  std::size_t end = 0;
  RunBrush colour{};
};

struct RunsRequest {
  std::string_view text{};
  float size = 16.0f;
  RunBrush colour{};
  std::span<const ColourRun> runs{};
  TextAlign align = TextAlign::Start;
  float line_height = 1.2f;
  float weight = 400.0f;
  bool underline = false;
  bool strikethrough = false;
  std::optional<std::string_view> family{};
};

// A block of text measured, laid out or drawn as one.
struct TextBlock {
  std::optional<std::string_view> family{};
  std::optional<float> max_width{};
  std::string_view text{};
  scene::Color colour{};
  double x = 0.0;  // top-left corner in scene coordinates when drawn
  double y = 0.0;
  float size = 16.0f;
  float line_height = 1.2f;
  bool italic = false;
  TextAlign align = TextAlign::Start;
};

// The monospace family list for the given collection family names: "Liberation Mono",
// followed by the first name containing "Nerd Font" in byte order, when there is one.
std::string lista_monospace(std::span<const std::string> family_names);

class Typesetter {
 public:
  // Creating one enumerates the system's fonts and parses the compiled-in ones: keep one
  // per owner and thread.
  Typesetter();
  explicit Typesetter(const SystemFonts& system);

  Layout layout(std::string_view text, float size, std::optional<float> max_width, TextAlign align, float line_height,
                bool italic, std::optional<std::string_view> family, float weight, bool underline, bool strikethrough,
                float letter_spacing, float word_spacing);
  // A plain layout through the shape cache.
  Layout layout_inner(const TextRequest& r);
  // At most `max_lines` lines (absent or 0: no limit), cut at a character boundary and,
  // with `ellipsis`, ended by "…".
  Layout layout_clamped(const TextRequest& r, std::optional<std::size_t> max_lines, bool ellipsis);
  // Coloured layouts, never cached.
  Layout layout_spans(const SpanRequest& r);
  Layout layout_runs(const RunsRequest& r);

  bool hay_familia(std::string_view name) const;
  std::vector<std::string> familias_disponibles() const;
  bool hay_fuente_de_emoji() const;
  // Empties the shape cache first, so fonts registered through it never meet older layouts.
  FontContext& font_context_mut();

  // The style builder of a plain layout request (defaults in the order the engine expects,
  // then the emoji family over the emoji).
  RangedBuilder plain_builder(const TextRequest& r) const;
  const std::string& monospace_list() const { return monospace_; }
  const ShapeCache& shape_cache() const { return cache_; }

 private:
  std::optional<std::string_view> substituted(std::optional<std::string_view> family) const;

  LayoutContext plain_;
  LayoutContext coloured_;
  FontContext fonts_;
  std::string monospace_;
  ShapeCache cache_;
};

// (width, height) of the block's layout.
std::pair<float, float> measure(Typesetter& ts, const TextBlock& block);
Layout layout_block(Typesetter& ts, const TextBlock& block);
// Width of a single line at `size`; 0 for an empty text.
float text_width_with(Typesetter& ts, std::string_view text, float size);
// The same with a typesetter of the calling thread's own, made on first use.
float text_width(std::string_view text, float size);

}  // namespace quorbel_text
