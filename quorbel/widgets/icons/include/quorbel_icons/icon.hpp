#pragma once
// The toolkit's vector icon set: 117 line icons on a 24 × 24 design grid (x to the right,
// y downward), the icon a one-character glyph stands for, and the painter that strokes an
// icon into a rectangle. Icons are never filled: every figure is stroked with round caps
// and round joins.
//
//     paint_icon(scene, rect, Icon::Search, ink, 1.6f);
//     if (auto icon = Icon::from_glyph("✓")) ...   // Icon::Check

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "geometry/path.hpp"
#include "quorbel_layout/rect.hpp"
#include "scene/color.hpp"

namespace scene {
class Scene;
}

namespace quorbel_icons {

class Icon {
 public:
  // The variants in their fixed order, numbered 0 to 116.
  enum Id : std::uint8_t {
    File,
    Folder,
    FolderOpen,
    Save,
    Open,
    Plus,
    Minus,
    X,
    Check,
    Edit,
    Trash,
    ChevronUp,
    ChevronDown,
    ChevronLeft,
    ChevronRight,
    Home,
    Search,
    Info,
    Warning,
    Error,
    Bell,
    Settings,
    More,
    Play,
    Pause,
    Stop,
    SkipBack,
    SkipForward,
    Rewind,
    FastForward,
    Volume,
    VolumeMute,
    Repeat,
    Shuffle,
    Record,
    Equalizer,
    Camera,
    Gauge,
    Image,
    Music,
    Film,
    Archive,
    Code,
    FileText,
    Link,
    Font,
    Grid,
    Rows,
    Table,
    Columns,
    Globe,
    Mountain,
    Leaf,
    User,
    Droplet,
    Clock,
    Power,
    Mail,
    Keyboard,
    Palette,
    Lock,
    Key,
    Monitor,
    Sparkle,
    Mic,
    Mouse,
    Cloud,
    Moon,
    Refresh,
    Puzzle,
    Copy,
    Move,
    Eyedropper,
    Marquee,
    Bucket,
    Brush,
    Eraser,
    Gradient,
    Wand,
    Lasso,
    Polygon,
    Type,
    Stamp,
    Bandage,
    Pen,
    Layers,
    SelectAll,
    Expand,
    Contract,
    Scissors,
    Paste,
    Duplicate,
    Crop,
    Trim,
    Mask,
    Invert,
    Mirror,
    MirrorV,
    Square,
    Circle,
    RoundedSquare,
    Star,
    Hexagon,
    Line,
    Flatten,
    RotateCw,
    RotateCcw,
    Shadow,
    Brightness,
    Contrast,
    ColorWheel,
    Blur,
    Levels,
    Curve,
    Segment,
    Heart,
    Upscale,
  };
  static constexpr std::size_t COUNT = 117;

  constexpr Icon(Id id) : id_(id) {}  // NOLINT: an icon is its variant
  // The icon numbered `index`, or none past the last one.
  static constexpr std::optional<Icon> from_index(std::size_t index) {
    if (index >= COUNT) return std::nullopt;
    return Icon(static_cast<Id>(index));
  }
  // The icon a glyph text stands for: the text without surrounding white space and
  // trailing emoji presentation selectors (U+FE0F) must be one listed character.
  static std::optional<Icon> from_glyph(std::string_view glyph);

  constexpr Id id() const { return id_; }
  constexpr std::size_t index() const { return id_; }
  // The fixed lower-case name ("file", "chevron_up", ...).
  std::string_view name() const;
  // A new path of the icon in grid coordinates.
  geometry::BezPath path() const;

  constexpr bool operator==(const Icon&) const = default;

 private:
  Id id_;
};

// Strokes `icon` into `scene`, its 24-unit grid fitted to the shorter side of `rect` and
// centred along the longer one. `stroke_width` is in grid units, so on screen a line is
// stroke_width · side / 24 wide. A rectangle whose shorter side is not positive draws nothing.
void paint_icon(scene::Scene& scene, const quorbel_layout::Rect& rect, Icon icon, const scene::Color& colour,
                float stroke_width);

}  // namespace quorbel_icons
