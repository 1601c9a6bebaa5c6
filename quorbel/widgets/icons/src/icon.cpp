#include "quorbel_icons/icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/stroke.hpp"
#include "quorbel_icons/drawings.hpp"
#include "scene/scene.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_icons {

namespace {

constexpr std::array<std::string_view, Icon::COUNT> NAMES = {
    "file",
    "folder",
    "folder_open",
    "save",
    "open",
    "plus",
    "minus",
    "x",
    "check",
    "edit",
    "trash",
    "chevron_up",
    "chevron_down",
    "chevron_left",
    "chevron_right",
    "home",
    "search",
    "info",
    "warning",
    "error",
    "bell",
    "settings",
    "more",
    "play",
    "pause",
    "stop",
    "skip_back",
    "skip_forward",
    "rewind",
    "fast_forward",
    "volume",
    "volume_mute",
    "repeat",
    "shuffle",
    "record",
    "equalizer",
    "camera",
    "gauge",
    "image",
    "music",
    "film",
    "archive",
    "code",
    "file_text",
    "link",
    "font",
    "grid",
    "rows",
    "table",
    "columns",
    "globe",
    "mountain",
    "leaf",
    "user",
    "droplet",
    "clock",
    "power",
    "mail",
    "keyboard",
    "palette",
    "lock",
    "key",
    "monitor",
    "sparkle",
    "mic",
    "mouse",
    "cloud",
    "moon",
    "refresh",
    "puzzle",
    "copy",
    "move",
    "eyedropper",
    "marquee",
    "bucket",
    "brush",
    "eraser",
    "gradient",
    "wand",
    "lasso",
    "polygon",
    "type",
    "stamp",
    "bandage",
    "pen",
    "layers",
    "select_all",
    "expand",
    "contract",
    "scissors",
    "paste",
    "duplicate",
    "crop",
    "trim",
    "mask",
    "invert",
    "mirror",
    "mirror_v",
    "square",
    "circle",
    "rounded_square",
    "star",
    "hexagon",
    "line",
    "flatten",
    "rotate_cw",
    "rotate_ccw",
    "shadow",
    "brightness",
    "contrast",
    "color_wheel",
    "blur",
    "levels",
    "curve",
    "segment",
    "heart",
    "upscale",
};

struct GlyphEntry {
  char32_t code;
  Icon::Id icon;
};

// Sorted by code point for the binary search.
constexpr GlyphEntry GLYPHS[] = {
    {U'\u002B', Icon::Plus},
    {U'\u00D7', Icon::X},
    {U'\u2039', Icon::ChevronLeft},
    {U'\u203A', Icon::ChevronRight},
    {U'\u2139', Icon::Info},
    {U'\u21BB', Icon::Refresh},
    {U'\u2261', Icon::Rows},
    {U'\u2263', Icon::Rows},
    {U'\u229E', Icon::Grid},
    {U'\u231A', Icon::Clock},
    {U'\u2328', Icon::Keyboard},
    {U'\u2398', Icon::Copy},
    {U'\u23E9', Icon::SkipForward},
    {U'\u23EA', Icon::SkipBack},
    {U'\u23ED', Icon::SkipForward},
    {U'\u23EE', Icon::SkipBack},
    {U'\u23F0', Icon::Clock},
    {U'\u23F5', Icon::Play},
    {U'\u23F8', Icon::Pause},
    {U'\u23F9', Icon::Stop},
    {U'\u23FA', Icon::Record},
    {U'\u23FB', Icon::Power},
    {U'\u23FC', Icon::Power},
    {U'\u24D8', Icon::Info},
    {U'\u25A0', Icon::Stop},
    {U'\u25A4', Icon::Grid},
    {U'\u25A6', Icon::Grid},
    {U'\u25B2', Icon::ChevronUp},
    {U'\u25B3', Icon::ChevronUp},
    {U'\u25B6', Icon::Play},
    {U'\u25B7', Icon::ChevronRight},
    {U'\u25BA', Icon::Play},
    {U'\u25BC', Icon::ChevronDown},
    {U'\u25BD', Icon::ChevronDown},
    {U'\u25C0', Icon::ChevronLeft},
    {U'\u25C1', Icon::ChevronLeft},
    {U'\u25C9', Icon::Record},
    {U'\u25CF', Icon::Record},
    {U'\u25D0', Icon::Moon},
    {U'\u25F4', Icon::Clock},
    {U'\u25F5', Icon::Clock},
    {U'\u25F6', Icon::Clock},
    {U'\u25F7', Icon::Clock},
    {U'\u2601', Icon::Cloud},
    {U'\u2605', Icon::Sparkle},
    {U'\u2606', Icon::Sparkle},
    {U'\u2630', Icon::Rows},
    {U'\u263E', Icon::Moon},
    {U'\u266A', Icon::Music},
    {U'\u266B', Icon::Music},
    {U'\u2699', Icon::Settings},
    {U'\u26A0', Icon::Warning},
    {U'\u26AB', Icon::Record},
    {U'\u2709', Icon::Mail},
    {U'\u2713', Icon::Check},
    {U'\u2714', Icon::Check},
    {U'\u2715', Icon::X},
    {U'\u2716', Icon::X},
    {U'\u2717', Icon::X},
    {U'\u2726', Icon::Sparkle},
    {U'\u2728', Icon::Sparkle},
    {U'\u2729', Icon::Sparkle},
    {U'\u2736', Icon::Sparkle},
    {U'\u2737', Icon::Sparkle},
    {U'\u2747', Icon::Sparkle},
    {U'\u274B', Icon::Sparkle},
    {U'\u276D', Icon::ChevronRight},
    {U'\u276F', Icon::ChevronRight},
    {U'\u2795', Icon::Plus},
    {U'\u27E9', Icon::ChevronRight},
    {U'\u27F3', Icon::Refresh},
    {U'\u2941', Icon::Refresh},
    {U'\u29C9', Icon::Copy},
    {U'\u2B58', Icon::Power},
    {U'\U00010A55', Icon::Grid},
    {U'\U0001D362', Icon::Rows},
    {U'\U0001F30D', Icon::Globe},
    {U'\U0001F30E', Icon::Globe},
    {U'\U0001F30F', Icon::Globe},
    {U'\U0001F310', Icon::Globe},
    {U'\U0001F319', Icon::Moon},
    {U'\U0001F31A', Icon::Moon},
    {U'\U0001F399', Icon::Mic},
    {U'\U0001F39A', Icon::Equalizer},
    {U'\U0001F39B', Icon::Equalizer},
    {U'\U0001F39E', Icon::Film},
    {U'\U0001F3A4', Icon::Mic},
    {U'\U0001F3A8', Icon::Palette},
    {U'\U0001F3AC', Icon::Film},
    {U'\U0001F3B5', Icon::Music},
    {U'\U0001F3B6', Icon::Music},
    {U'\U0001F464', Icon::User},
    {U'\U0001F4BB', Icon::Monitor},
    {U'\U0001F4BE', Icon::Save},
    {U'\U0001F4C1', Icon::Folder},
    {U'\U0001F4C2', Icon::Folder},
    {U'\U0001F4C3', Icon::FileText},
    {U'\U0001F4C4', Icon::FileText},
    {U'\U0001F4CB', Icon::Copy},
    {U'\U0001F4DD', Icon::FileText},
    {U'\U0001F4E7', Icon::Mail},
    {U'\U0001F4E8', Icon::Mail},
    {U'\U0001F4E9', Icon::Mail},
    {U'\U0001F4F7', Icon::Camera},
    {U'\U0001F4F8', Icon::Camera},
    {U'\U0001F4FD', Icon::Film},
    {U'\U0001F500', Icon::Shuffle},
    {U'\U0001F501', Icon::Repeat},
    {U'\U0001F502', Icon::Repeat},
    {U'\U0001F503', Icon::Refresh},
    {U'\U0001F504', Icon::Refresh},
    {U'\U0001F507', Icon::VolumeMute},
    {U'\U0001F508', Icon::Volume},
    {U'\U0001F509', Icon::Volume},
    {U'\U0001F50A', Icon::Volume},
    {U'\U0001F50D', Icon::Search},
    {U'\U0001F50E', Icon::Search},
    {U'\U0001F50F', Icon::Lock},
    {U'\U0001F510', Icon::Lock},
    {U'\U0001F511', Icon::Key},
    {U'\U0001F512', Icon::Lock},
    {U'\U0001F514', Icon::Bell},
    {U'\U0001F527', Icon::Settings},
    {U'\U0001F550', Icon::Clock},
    {U'\U0001F552', Icon::Clock},
    {U'\U0001F5A5', Icon::Monitor},
    {U'\U0001F5B1', Icon::Mouse},
    {U'\U0001F5B3', Icon::Monitor},
    {U'\U0001F5BC', Icon::Image},
    {U'\U0001F5D1', Icon::Trash},
    {U'\U0001F5DD', Icon::Key},
    {U'\U0001F64D', Icon::User},
    {U'\U0001F6E0', Icon::Settings},
    {U'\U0001F9D1', Icon::User},
    {U'\U0001F9E9', Icon::Puzzle},
};

constexpr bool sorted_by_code() {
  for (std::size_t i = 1; i < std::size(GLYPHS); ++i) {
    if (GLYPHS[i - 1].code >= GLYPHS[i].code) return false;
  }
  return true;
}
static_assert(sorted_by_code(), "the glyph table must be sorted and without repeats");
static_assert(std::size(GLYPHS) == 135);

// U+FE0F, the emoji presentation selector, in UTF-8.
constexpr std::string_view EMOJI_SELECTOR = "\xEF\xB8\x8F";

}  // namespace

std::string_view Icon::name() const {
  return NAMES[id_];
}

std::optional<Icon> Icon::from_glyph(std::string_view glyph) {
  std::string_view rest = unicode::trim_white_space(glyph);
  // Only the selectors go from the end; white space they uncover stays and makes it no glyph.
  while (rest.ends_with(EMOJI_SELECTOR)) rest.remove_suffix(EMOJI_SELECTOR.size());
  if (rest.empty()) return std::nullopt;
  std::size_t end = 0;
  const char32_t c = unicode::decode_next(rest, end);
  if (end != rest.size()) return std::nullopt;
  const auto* hit = std::lower_bound(std::begin(GLYPHS), std::end(GLYPHS), c,
                                     [](const GlyphEntry& e, char32_t code) { return e.code < code; });
  if (hit == std::end(GLYPHS) || hit->code != c) return std::nullopt;
  return Icon(hit->icon);
}

geometry::BezPath Icon::path() const {
  switch (id_) {
    case File:
      return path_file();
    case Folder:
      return path_folder();
    case FolderOpen:
      return path_folder_open();
    case Save:
      return path_save();
    case Open:
      return path_open();
    case Plus:
      return path_plus();
    case Minus:
      return path_minus();
    case X:
      return path_x();
    case Check:
      return path_check();
    case Edit:
      return path_edit();
    case Trash:
      return path_trash();
    case ChevronUp:
      return path_chevron(0);
    case ChevronDown:
      return path_chevron(180);
    case ChevronLeft:
      return path_chevron(270);
    case ChevronRight:
      return path_chevron(90);
    case Home:
      return path_home();
    case Search:
      return path_search();
    case Info:
      return path_info();
    case Warning:
      return path_warning();
    case Error:
      return path_error();
    case Bell:
      return path_bell();
    case Settings:
      return path_settings();
    case More:
      return path_more();
    case Play:
      return path_play();
    case Pause:
      return path_pause();
    case Stop:
      return path_stop();
    case SkipBack:
      return path_skip(Heading::Backward);
    case SkipForward:
      return path_skip(Heading::Forward);
    case Rewind:
      return path_seek(Heading::Backward);
    case FastForward:
      return path_seek(Heading::Forward);
    case Volume:
      return path_volume(Speaker::Sounding);
    case VolumeMute:
      return path_volume(Speaker::Muted);
    case Repeat:
      return path_repeat();
    case Shuffle:
      return path_shuffle();
    case Record:
      return path_circle(12, 12, 5, 20);
    case Equalizer:
      return path_equalizer();
    case Camera:
      return path_camera();
    case Gauge:
      return path_gauge();
    case Image:
      return path_image();
    case Music:
      return path_music();
    case Film:
      return path_film();
    case Archive:
      return path_archive();
    case Code:
      return path_code();
    case FileText:
      return path_file_text();
    case Link:
      return path_link();
    case Font:
      return path_font();
    case Grid:
      return path_grid();
    case Rows:
      return path_rows();
    case Table:
      return path_table();
    case Columns:
      return path_columns();
    case Globe:
      return path_globe();
    case Mountain:
      return path_mountain();
    case Leaf:
      return path_leaf();
    case User:
      return path_user();
    case Droplet:
      return path_droplet();
    case Clock:
      return path_clock();
    case Power:
      return path_power();
    case Mail:
      return path_mail();
    case Keyboard:
      return path_keyboard();
    case Palette:
      return path_palette();
    case Lock:
      return path_lock();
    case Key:
      return path_key();
    case Monitor:
      return path_monitor();
    case Sparkle:
      return path_sparkle();
    case Mic:
      return path_mic();
    case Mouse:
      return path_mouse();
    case Cloud:
      return path_cloud();
    case Moon:
      return path_moon();
    case Refresh:
      return path_refresh();
    case Puzzle:
      return path_puzzle();
    case Copy:
      return path_copy();
    case Move:
      return path_move();
    case Eyedropper:
      return path_eyedropper();
    case Marquee:
      return path_marquee();
    case Bucket:
      return path_bucket();
    case Brush:
      return path_brush();
    case Eraser:
      return path_eraser();
    case Gradient:
      return path_gradient();
    case Wand:
      return path_wand();
    case Lasso:
      return path_lasso();
    case Polygon:
      return path_polygon();
    case Type:
      return path_type();
    case Stamp:
      return path_stamp();
    case Bandage:
      return path_bandage();
    case Pen:
      return path_pen();
    case Layers:
      return path_layers();
    case SelectAll:
      return path_select_all();
    case Expand:
      return path_expand();
    case Contract:
      return path_contract();
    case Scissors:
      return path_scissors();
    case Paste:
      return path_paste();
    case Duplicate:
      return path_duplicate();
    case Crop:
      return path_crop();
    case Trim:
      return path_trim();
    case Mask:
      return path_mask();
    case Invert:
      return path_invert();
    case Mirror:
      return path_mirror(Flip::Horizontal);
    case MirrorV:
      return path_mirror(Flip::Vertical);
    case Square:
      return path_square();
    case Circle:
      return path_circulo();
    case RoundedSquare:
      return path_rounded_square();
    case Star:
      return path_star();
    case Hexagon:
      return path_hexagon();
    case Line:
      return path_line();
    case Flatten:
      return path_flatten();
    case RotateCw:
      return path_rotate(Turn::Clockwise);
    case RotateCcw:
      return path_rotate(Turn::Anticlockwise);
    case Shadow:
      return path_shadow();
    case Brightness:
      return path_brightness();
    case Contrast:
      return path_contrast();
    case ColorWheel:
      return path_color_wheel();
    case Blur:
      return path_blur();
    case Levels:
      return path_levels();
    case Curve:
      return path_curve();
    case Segment:
      return path_segment();
    case Heart:
      return path_heart();
    case Upscale:
      return path_upscale();
  }
  return {};
}

void paint_icon(scene::Scene& scene, const quorbel_layout::Rect& rect, Icon icon, const scene::Color& colour,
                float stroke_width) {
  // The smaller side, or the other one when a side is not a number.
  const float side = std::isnan(rect.w) ? rect.h : std::isnan(rect.h) ? rect.w : std::min(rect.w, rect.h);
  // A side that is not positive, or not finite, has nowhere to draw.
  if (!(side > 0.0f) || !std::isfinite(side)) return;
  const double s = side;
  // A side that is not a finite number centres nothing along it.
  const auto offset = [s](float extent) { return std::isfinite(extent) ? (double(extent) - s) / 2 : 0.0; };
  const double left = double(rect.x) + offset(rect.w), top = double(rect.y) + offset(rect.h);
  const geometry::Affine grid_to_scene =
      geometry::Affine::translate(left, top) * geometry::Affine::scale(s / 24);
  const geometry::Stroke style = geometry::Stroke(stroke_width)
                                     .with_join(geometry::Join::Round)
                                     .with_miter_limit(4)
                                     .with_caps(geometry::Cap::Round);
  scene.stroke(style, grid_to_scene, colour, std::nullopt, icon.path());
}

}  // namespace quorbel_icons
