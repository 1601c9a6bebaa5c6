/*
 * Gives an icon its name and its outline, and strokes that outline into a scene. The name comes
 * from a table indexed by the icon's id, the outline from a switch that calls one drawing function
 * per id. Outlines are laid out on a 24 by 24 grid, and the painting function alone turns that
 * grid into scene coordinates, scaling it to the smaller side of the target rectangle and centring
 * it along the other. Nothing is cached or shared between calls, so an outline is asked for afresh
 * at each paint.
 */
#include "quorbel_icons/icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/stroke.hpp"
#include "quorbel_icons/drawings.hpp"
#include "scene/scene.hpp"

namespace quorbel_icons {

namespace {

// Looked up by position, so the order must follow the values of Icon::Id; a name inserted in the
// middle shifts the ones after it. Too many names fail to compile, but too few do not: the array
// would fill its tail with empty views.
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

}  // namespace

// The view points at a string literal, so it stays valid for the whole run of the program and the
// caller has nothing to keep alive.
std::string_view Icon::name() const {
  // Indexes without a range check, which relies on id_ being below COUNT.
  return NAMES[id_];
}

// Returns the outline in grid units, y pointing down, with neither colour nor width. A new icon
// needs a case here as well as a name in NAMES.
geometry::BezPath Icon::path() const {
  // There is no default case, which lets compilers that check switches over an enum point out an
  // id that was left out.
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
      // The argument is a clockwise turn in degrees from the upward chevron, so up is 0, right 90,
      // down 180 and left 270. The cases follow the id order, not the order of the angles.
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
      // Both volume icons share one speaker figure, and the argument picks what stands beside it:
      // two waves when sounding, a cross when muted.
      return path_volume(Speaker::Sounding);
    case VolumeMute:
      return path_volume(Speaker::Muted);
    case Repeat:
      return path_repeat();
    case Shuffle:
      return path_shuffle();
    case Record:
      // A polygon of 20 segments around (12, 12) with radius 5, so it spans 7 to 17 on the grid.
      // It is stroked like the other icons, not filled.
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
      // Not path_circle: this outline is made of curves and is wider than tall, 17 by 13 in the
      // drawing tests.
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
  // Reached only when id_ matches no case. The empty path then has nothing to stroke.
  return {};
}

// Fits the grid into `rect` without stretching it. In the 38 by 30 cell at (3, 3) of the contact
// sheet the side is 30, the scale 30 / 24 = 1.25 and the spare width 8, so the grid's corner lands
// at (7, 3) and its middle at (22, 18), the middle of the cell.
void paint_icon(scene::Scene& scene, const quorbel_layout::Rect& rect, Icon icon, const scene::Color& colour,
                float stroke_width) {
  // The smaller side, or the other one when a side is not a number.
  const float side = std::isnan(rect.w) ? rect.h : std::isnan(rect.h) ? rect.w : std::min(rect.w, rect.h);
  // A side that is not positive, or not finite, has nowhere to draw.
  if (!(side > 0.0f) || !std::isfinite(side)) return;
  // From here the side is positive and finite. Two NaN sides leave NaN, which fails the comparison
  // with zero and was turned away above. The rest is worked out in double, like the path
  // coordinates.
  const double s = side;
  // A side that is not a finite number centres nothing along it.
  const auto offset = [s](float extent) { return std::isfinite(extent) ? (double(extent) - s) / 2 : 0.0; };
  // With an infinite or NaN width and a height of 20 the side is 20 and the offset along x is 0,
  // so the drawing starts at rect.x.
  const double left = double(rect.x) + offset(rect.w), top = double(rect.y) + offset(rect.h);
  // The right-hand factor acts first: points are scaled from the grid, then moved. In the other
  // order the scale would also multiply `left` and `top`.
  const geometry::Affine grid_to_scene =
      geometry::Affine::translate(left, top) * geometry::Affine::scale(s / 24);
  // The width is given in grid units and grows with the icon: the contact sheet test expects 1.6
  // here to match an SVG stroke of 1.6 inside a 24-unit view box. Joins, caps and limit repeat the
  // attributes written there, so they should change together. The miter limit has no effect while
  // joins are round.
  const geometry::Stroke style = geometry::Stroke(stroke_width)
                                     .with_join(geometry::Join::Round)
                                     .with_miter_limit(4)
                                     .with_caps(geometry::Cap::Round);
  // The path is handed over in grid units together with the transform, so the drawings never need
  // to know the target size.
  scene.stroke(style, grid_to_scene, colour, std::nullopt, icon.path());
}

}  // namespace quorbel_icons
