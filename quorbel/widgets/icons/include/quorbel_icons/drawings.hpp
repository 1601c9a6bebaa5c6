#pragma once
// The drawings of the icon set: one builder per drawing, each returning a new path in the
// coordinates of the 24 × 24 design grid (x to the right, y downward, centre (12, 12)).
// The paths are meant for stroking only; a closed figure is an outline, never an area.
// Every figure starts with its own move-to and is closed only where it ends in a close.

#include <cstdint>

#include "geometry/path.hpp"

namespace quorbel_icons {

// One full circle as a polygon: n + 1 points at the angles k · 2π / n, a move-to at the
// rightmost point and n line-tos back to it, clockwise on screen; no close element.
geometry::BezPath path_circle(double cx, double cy, double r, unsigned n);

// The upward chevron turned about (12, 12) by `degrees`, clockwise on screen:
// 0 up, 90 right, 180 down, 270 left.
geometry::BezPath path_chevron(double degrees);

enum class Heading : std::uint8_t { Forward, Backward };
enum class Speaker : std::uint8_t { Sounding, Muted };
enum class Flip : std::uint8_t { Horizontal, Vertical };
enum class Turn : std::uint8_t { Clockwise, Anticlockwise };

// "skip_forward" / "skip_back" and "fast_forward" / "rewind": the backward forms are the
// forward ones mirrored about x = 12, their figures in the opposite order.
geometry::BezPath path_skip(Heading heading);
geometry::BezPath path_seek(Heading heading);
// "volume" / "volume_mute": the same speaker, with two sound waves or a cross.
geometry::BezPath path_volume(Speaker speaker);
// "mirror" / "mirror_v": the vertical form is the other with x and y exchanged.
geometry::BezPath path_mirror(Flip flip);
// "rotate_cw" / "rotate_ccw": the anticlockwise form is the other mirrored about x = 12.
geometry::BezPath path_rotate(Turn turn);
// The ellipse of "circle" (17 wide, 13 high).
geometry::BezPath path_circulo();

geometry::BezPath path_file();
geometry::BezPath path_folder();
geometry::BezPath path_folder_open();
geometry::BezPath path_save();
geometry::BezPath path_open();
geometry::BezPath path_plus();
geometry::BezPath path_minus();
geometry::BezPath path_x();
geometry::BezPath path_check();
geometry::BezPath path_edit();
geometry::BezPath path_trash();
geometry::BezPath path_home();
geometry::BezPath path_search();
geometry::BezPath path_info();
geometry::BezPath path_warning();
geometry::BezPath path_error();
geometry::BezPath path_bell();
geometry::BezPath path_settings();
geometry::BezPath path_more();
geometry::BezPath path_play();
geometry::BezPath path_pause();
geometry::BezPath path_stop();
geometry::BezPath path_repeat();
geometry::BezPath path_shuffle();
geometry::BezPath path_equalizer();
geometry::BezPath path_camera();
geometry::BezPath path_gauge();
geometry::BezPath path_image();
geometry::BezPath path_music();
geometry::BezPath path_film();
geometry::BezPath path_archive();
geometry::BezPath path_code();
geometry::BezPath path_file_text();
geometry::BezPath path_link();
geometry::BezPath path_font();
geometry::BezPath path_grid();
geometry::BezPath path_rows();
geometry::BezPath path_table();
geometry::BezPath path_columns();
geometry::BezPath path_globe();
geometry::BezPath path_mountain();
geometry::BezPath path_leaf();
geometry::BezPath path_user();
geometry::BezPath path_droplet();
geometry::BezPath path_clock();
geometry::BezPath path_power();
geometry::BezPath path_mail();
geometry::BezPath path_keyboard();
geometry::BezPath path_palette();
geometry::BezPath path_lock();
geometry::BezPath path_key();
geometry::BezPath path_monitor();
geometry::BezPath path_sparkle();
geometry::BezPath path_mic();
geometry::BezPath path_mouse();
geometry::BezPath path_cloud();
geometry::BezPath path_moon();
geometry::BezPath path_refresh();
geometry::BezPath path_puzzle();
geometry::BezPath path_copy();
geometry::BezPath path_move();
geometry::BezPath path_eyedropper();
geometry::BezPath path_marquee();
geometry::BezPath path_bucket();
geometry::BezPath path_brush();
geometry::BezPath path_eraser();
geometry::BezPath path_gradient();
geometry::BezPath path_wand();
geometry::BezPath path_lasso();
geometry::BezPath path_polygon();
geometry::BezPath path_type();
geometry::BezPath path_stamp();
geometry::BezPath path_bandage();
geometry::BezPath path_pen();
geometry::BezPath path_layers();
geometry::BezPath path_select_all();
geometry::BezPath path_expand();
geometry::BezPath path_contract();
geometry::BezPath path_scissors();
geometry::BezPath path_paste();
geometry::BezPath path_duplicate();
geometry::BezPath path_crop();
geometry::BezPath path_trim();
geometry::BezPath path_mask();
geometry::BezPath path_invert();
geometry::BezPath path_square();
geometry::BezPath path_rounded_square();
geometry::BezPath path_star();
geometry::BezPath path_hexagon();
geometry::BezPath path_line();
geometry::BezPath path_flatten();
geometry::BezPath path_shadow();
geometry::BezPath path_brightness();
geometry::BezPath path_contrast();
geometry::BezPath path_color_wheel();
geometry::BezPath path_blur();
geometry::BezPath path_levels();
geometry::BezPath path_curve();
geometry::BezPath path_segment();
geometry::BezPath path_heart();
geometry::BezPath path_upscale();

}  // namespace quorbel_icons
