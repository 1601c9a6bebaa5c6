// The contact sheet: every icon in index order, twelve to a row, rasterised offscreen and
// compared with the checked-in reference image; and the same sheet drawn by an outside SVG
// renderer from the icons' paths, which checks the fitting, centring and stroke style.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "geometry/path.hpp"
#include "outside_tool/outside_tool.hpp"
#include "quorbel_icons/icon.hpp"
#include "scene/png.hpp"
#include "scene/raster.hpp"
#include "scene/scene.hpp"

namespace {
using namespace quorbel_icons;

constexpr std::uint32_t COLUMNS = 12;
constexpr std::uint32_t ROWS = (Icon::COUNT + COLUMNS - 1) / COLUMNS;
// Cells wider than tall, so every icon is also centred along x.
constexpr float CELL_W = 44, CELL_H = 36, INSET = 3;
constexpr std::uint32_t WIDTH = COLUMNS * 44, HEIGHT = ROWS * 36;
constexpr float STROKE = 1.6f;
const scene::Color INK = scene::Color::from_rgba8(30, 36, 52);

quorbel_layout::Rect cell(std::size_t i) {
  const float x = float(i % COLUMNS) * CELL_W, y = float(i / COLUMNS) * CELL_H;
  return {x + INSET, y + INSET, CELL_W - 2 * INSET, CELL_H - 2 * INSET};
}

scene::RgbaImage sheet() {
  scene::Scene s;
  for (std::size_t i = 0; i < Icon::COUNT; ++i) paint_icon(s, cell(i), *Icon::from_index(i), INK, STROKE);
  scene::Rasterizer r;
  scene::RgbaImage img;
  EXPECT_TRUE(r.render(s, scene::palette::WHITE, WIDTH, HEIGHT, img));
  return img;
}

// Each icon as a nested SVG viewport whose 24 × 24 view box the renderer fits and centres.
std::string sheet_svg() {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(WIDTH) + "' height='" +
                    std::to_string(HEIGHT) + "'><rect width='100%' height='100%' fill='white'/>";
  for (std::size_t i = 0; i < Icon::COUNT; ++i) {
    const quorbel_layout::Rect r = cell(i);
    svg += "<svg x='" + std::to_string(r.x) + "' y='" + std::to_string(r.y) + "' width='" +
           std::to_string(r.w) + "' height='" + std::to_string(r.h) +
           "' viewBox='0 0 24 24'><path fill='none' stroke='rgb(30,36,52)' stroke-width='1.6' "
           "stroke-linecap='round' stroke-linejoin='round' stroke-miterlimit='4' d='" +
           geometry::to_svg(Icon::from_index(i)->path()) + "'/></svg>";
  }
  return svg + "</svg>";
}

::testing::AssertionResult looks_alike(const scene::RgbaImage& ours, const scene::RgbaImage& theirs,
                                       const std::string& what, const std::string& ours_file) {
  const auto d = scene::compare_rgb(ours, theirs);
  if (!d) return ::testing::AssertionFailure() << what << " has another size; see " << ours_file;
  // Anti-aliasing differences pass; a moved or missing stroke does not.
  if (d->off_fraction >= 0.002 || d->mean >= 1.0) {
    return ::testing::AssertionFailure() << d->off_fraction << " of the pixels differ from " << what
                                         << ", mean difference " << d->mean << "; see " << ours_file;
  }
  return ::testing::AssertionSuccess();
}

TEST(ContactSheet, MatchesTheReferenceImage) {
  const scene::RgbaImage img = sheet();
  const std::string actual = std::string(TEST_BINARY_DIR) + "/contact_sheet.actual.png";
  ASSERT_TRUE(scene::write_png(img, actual));
  const std::string reference = std::string(TEST_SOURCE_DIR) + "/reference/contact_sheet.png";
  const auto expected = scene::read_png(reference);
  ASSERT_TRUE(expected) << "no reference image " << reference << "; see " << actual;
  EXPECT_TRUE(looks_alike(img, *expected, reference, actual));
}

TEST(ContactSheet, MatchesTheSameIconsDrawnByRsvg) {
  const outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const std::string svg = sheet_svg();
  const auto svg_file =
      dir.write("sheet.svg", {reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()}).string();
  const std::string png_file = (dir.path() / "sheet.png").string();
  const outside_tool::ToolRun run = outside_tool::run_tool({"rsvg-convert", "-o", png_file, svg_file});
  ASSERT_EQ(run.exit_code, 0) << "rsvg-convert (package librsvg2-bin) failed: " << run.error;
  const auto theirs = scene::read_png(png_file);
  ASSERT_TRUE(theirs);
  const std::string ours_file = std::string(TEST_BINARY_DIR) + "/contact_sheet.ours.png";
  const scene::RgbaImage ours = sheet();
  scene::write_png(ours, ours_file);
  EXPECT_TRUE(looks_alike(ours, *theirs, "rsvg-convert's rendering", ours_file));
}

}  // namespace
