#pragma once
// The layout engine's style record: the CSS properties of flexbox and grid layout.
//
// A default-constructed `Style` holds the CSS initial values, with two departures
// every UI toolkit makes: `display` is flex (not inline) and `box_sizing` is
// border-box (sizes include padding and border).
//
// Lengths are pixels. Percentages are fractions of their reference size:
// `Dimension::percent(0.5f)` is 50%.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "layout/geometry.hpp"

namespace layout {

// A length or a percentage.
struct LengthPercentage {
  enum class Kind : std::uint8_t { Length, Percent };
  Kind kind = Kind::Length;
  float value = 0.0f;

  static constexpr LengthPercentage length(float px) { return {Kind::Length, px}; }
  static constexpr LengthPercentage percent(float fraction) { return {Kind::Percent, fraction}; }

  // Pixels; a percentage of an unknown reference resolves to nothing.
  constexpr std::optional<float> resolve(std::optional<float> reference) const {
    if (kind == Kind::Length) return value;
    if (reference) return *reference * value;
    return std::nullopt;
  }
  // Pixels, with an unresolvable percentage counting as 0 (padding, border, gaps).
  constexpr float resolve_or_zero(std::optional<float> reference) const {
    return resolve(reference).value_or(0.0f);
  }
  bool operator==(const LengthPercentage&) const = default;
};

// A length, a percentage or auto.
struct LengthPercentageAuto {
  enum class Kind : std::uint8_t { Length, Percent, Auto };
  Kind kind = Kind::Length;
  float value = 0.0f;

  static constexpr LengthPercentageAuto length(float px) { return {Kind::Length, px}; }
  static constexpr LengthPercentageAuto percent(float fraction) { return {Kind::Percent, fraction}; }
  static constexpr LengthPercentageAuto automatic() { return {Kind::Auto, 0.0f}; }

  constexpr bool is_auto() const { return kind == Kind::Auto; }
  // Pixels; auto, or a percentage of an unknown reference, resolves to nothing.
  constexpr std::optional<float> resolve(std::optional<float> reference) const {
    if (kind == Kind::Length) return value;
    if (kind == Kind::Percent && reference) return *reference * value;
    return std::nullopt;
  }
  constexpr float resolve_or_zero(std::optional<float> reference) const {
    return resolve(reference).value_or(0.0f);
  }
  bool operator==(const LengthPercentageAuto&) const = default;
};

// A size: a length, a percentage or auto (for maximum sizes auto means none).
struct Dimension {
  enum class Kind : std::uint8_t { Length, Percent, Auto };
  Kind kind = Kind::Auto;
  float value = 0.0f;

  static constexpr Dimension length(float px) { return {Kind::Length, px}; }
  static constexpr Dimension percent(float fraction) { return {Kind::Percent, fraction}; }
  static constexpr Dimension automatic() { return {Kind::Auto, 0.0f}; }

  constexpr bool is_auto() const { return kind == Kind::Auto; }
  constexpr std::optional<float> resolve(std::optional<float> reference) const {
    if (kind == Kind::Length) return value;
    if (kind == Kind::Percent && reference) return *reference * value;
    return std::nullopt;
  }
  bool operator==(const Dimension&) const = default;
};

enum class Display : std::uint8_t { Flex, Grid, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
// Anything but visible makes the box a scroll container: its automatic minimum size is 0.
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };

enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };

// align-items, align-self, justify-items, justify-self.
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
using AlignSelf = AlignItems;
using JustifyItems = AlignItems;
using JustifySelf = AlignItems;

// align-content, justify-content.
enum class AlignContent : std::uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceEvenly,
  SpaceAround
};
using JustifyContent = AlignContent;

// ---- Grid ----

// The minimum of a track's sizing function.
struct MinTrackSizing {
  enum class Kind : std::uint8_t { Length, Percent, MinContent, MaxContent, Auto };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  bool operator==(const MinTrackSizing&) const = default;
};

// The maximum of a track's sizing function. `FitContent*` is fit-content(limit).
struct MaxTrackSizing {
  enum class Kind : std::uint8_t {
    Length,
    Percent,
    MinContent,
    MaxContent,
    Auto,
    Fraction,
    FitContentLength,
    FitContentPercent
  };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  bool operator==(const MaxTrackSizing&) const = default;
};

// One track: minmax(min, max).
struct TrackSize {
  MinTrackSizing min;
  MaxTrackSizing max;

  static constexpr TrackSize length(float px) {
    return {{MinTrackSizing::Kind::Length, px}, {MaxTrackSizing::Kind::Length, px}};
  }
  static constexpr TrackSize percent(float fraction) {
    return {{MinTrackSizing::Kind::Percent, fraction}, {MaxTrackSizing::Kind::Percent, fraction}};
  }
  // N fr: minmax(auto, N fr).
  static constexpr TrackSize fr(float flex) {
    return {{MinTrackSizing::Kind::Auto, 0.0f}, {MaxTrackSizing::Kind::Fraction, flex}};
  }
  static constexpr TrackSize automatic() { return {}; }
  static constexpr TrackSize min_content() {
    return {{MinTrackSizing::Kind::MinContent, 0.0f}, {MaxTrackSizing::Kind::MinContent, 0.0f}};
  }
  static constexpr TrackSize max_content() {
    return {{MinTrackSizing::Kind::MaxContent, 0.0f}, {MaxTrackSizing::Kind::MaxContent, 0.0f}};
  }
  static constexpr TrackSize minmax(MinTrackSizing min, MaxTrackSizing max) { return {min, max}; }
  static constexpr TrackSize fit_content(LengthPercentage limit) {
    return {{MinTrackSizing::Kind::Auto, 0.0f},
            {limit.kind == LengthPercentage::Kind::Length ? MaxTrackSizing::Kind::FitContentLength
                                                          : MaxTrackSizing::Kind::FitContentPercent,
             limit.value}};
  }
  bool operator==(const TrackSize&) const = default;
};

// repeat(count, tracks...), repeat(auto-fill, ...) or repeat(auto-fit, ...).
struct TrackRepeat {
  enum class Kind : std::uint8_t { Count, AutoFill, AutoFit };
  Kind kind = Kind::Count;
  std::uint16_t count = 1;  // for Kind::Count
  std::vector<TrackSize> tracks;
  bool operator==(const TrackRepeat&) const = default;
};

// One entry of grid-template-rows or grid-template-columns.
using GridTemplateEntry = std::variant<TrackSize, TrackRepeat>;

enum class GridAutoFlow : std::uint8_t { Row, Column, RowDense, ColumnDense };

// One end of grid-row or grid-column: auto, a line number (1-based, negative
// counts from the end; 0 is treated as auto) or a span.
struct GridPlacement {
  enum class Kind : std::uint8_t { Auto, Line, Span };
  Kind kind = Kind::Auto;
  std::int16_t value = 0;

  static constexpr GridPlacement automatic() { return {}; }
  static constexpr GridPlacement line(std::int16_t n) { return {Kind::Line, n}; }
  static constexpr GridPlacement span(std::uint16_t n) {
    return {Kind::Span, static_cast<std::int16_t>(n > 0x7fff ? 0x7fff : n)};
  }
  bool operator==(const GridPlacement&) const = default;
};

// ---- The record ----

struct Style {
  Display display = Display::Flex;
  BoxSizing box_sizing = BoxSizing::BorderBox;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  // Room kept for a scrollbar in scroll containers (overflow: scroll), pixels.
  float scrollbar_width = 0.0f;

  Position position = Position::Relative;
  Edges<LengthPercentageAuto> inset{LengthPercentageAuto::automatic(), LengthPercentageAuto::automatic(),
                                    LengthPercentageAuto::automatic(), LengthPercentageAuto::automatic()};

  Size<Dimension> size{Dimension::automatic(), Dimension::automatic()};
  Size<Dimension> min_size{Dimension::automatic(), Dimension::automatic()};
  // Auto means none.
  Size<Dimension> max_size{Dimension::automatic(), Dimension::automatic()};
  // Width divided by height.
  std::optional<float> aspect_ratio;

  Edges<LengthPercentageAuto> margin{};
  Edges<LengthPercentage> padding{};
  Edges<LengthPercentage> border{};
  // width: the gap between columns (column-gap); height: between rows (row-gap).
  Size<LengthPercentage> gap{};

  // None is CSS "normal".
  std::optional<AlignItems> align_items;
  std::optional<AlignSelf> align_self;
  std::optional<AlignContent> align_content;
  std::optional<JustifyContent> justify_content;
  std::optional<JustifyItems> justify_items;
  std::optional<JustifySelf> justify_self;

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Dimension flex_basis = Dimension::automatic();

  std::vector<GridTemplateEntry> grid_template_rows;
  std::vector<GridTemplateEntry> grid_template_columns;
  std::vector<TrackSize> grid_auto_rows;
  std::vector<TrackSize> grid_auto_columns;
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  Line<GridPlacement> grid_row{};
  Line<GridPlacement> grid_column{};

  bool operator==(const Style&) const = default;
};

}  // namespace layout
