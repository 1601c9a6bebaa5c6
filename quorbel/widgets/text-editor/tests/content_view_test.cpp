// The editor's content view as a node tree: which rows, numbers, bands,
// selections, carets and composition it shows, and where.

#include "text-editor/content_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text-editor/content_geometry.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "text-editor/state.hpp"

namespace {

using namespace quorbel_widget_text_editor;
using quorbel_compositor::ViewNode;
using view::EditorPalette;
namespace content = view::content;

using Msg = int;

// The tests find bands, selections and carets by these colours, so pieces that share a colour are
// told apart by their order.
const EditorPalette PALETTE{};

ViewNode built(const state::EditorState& s) {
  return view::build_content<Msg>(s, PALETTE,
                                  [](bool drag, float x, float, float, float) -> std::optional<Msg> {
                                    // The message encodes the call: a press returns x and a drag
                                    // 1000 + x, so one number shows which kind arrived and where.
                                    return drag ? 1000 + int(x) : int(x);
                                  })
      .into_node();
}

// Relies on the tree's shape: the row's first child is the gutter and its second the text area,
// each holding its layer as first child. A changed tree makes at() throw instead of reading a
// wrong node.
const ViewNode& gutter_layer(const ViewNode& row) {
  return row.children.at(0).children.at(0);
}
const ViewNode& area_layer(const ViewNode& row) {
  return row.children.at(1).children.at(0);
}

std::vector<std::string> numbers(const ViewNode& row) {
  std::vector<std::string> out;
  // The text is dereferenced unchecked, so the gutter layer must hold only text nodes.
  for (const auto& n : gutter_layer(row).children) out.push_back(n.text->text);
  return out;
}
std::vector<std::string> rows_text(const ViewNode& row) {
  std::vector<std::string> out;
  for (const auto& n : area_layer(row).children) {
    // A line's text is known by its fixed width of 2000, which tells it from other text nodes in
    // the layer.
    if (n.text && n.style_or_default().size.width.value == 2000.0f) out.push_back(n.text->text);
  }
  return out;
}
// The pieces of the text area in a colour, as (left, top, width).
std::vector<std::array<float, 3>> boxes(const ViewNode& row, const scene::Color& colour) {
  std::vector<std::array<float, 3>> out;
  for (const auto& n : area_layer(row).children) {
    if (n.background == colour && !n.text)
      out.push_back({n.style_or_default().inset.left.value, n.style_or_default().inset.top.value,
                     n.style_or_default().size.width.value});
  }
  return out;
}

// Numbers start at 1 and no break follows the last line, so lines(3) has exactly three lines. The
// accented letter takes two bytes, which lets the tests catch bytes counted as characters.
state::EditorState lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("línea ") + std::to_string(i + 1);
  state::EditorState s;
  s.set_text(text);
  return s;
}

TEST(ContentView, AnEmptyBodyShowsOneNumberTheBandAndTheCaret) {
  state::EditorState s;
  const auto row = built(s);
  EXPECT_EQ(numbers(row), std::vector<std::string>{"1"});
  EXPECT_EQ(boxes(row, PALETTE.current_line).size(), 1u);
  // The caret is 2 wide and starts at the text's left edge of 10; its top of 9 lies 2 below the
  // first row's top of 7.
  EXPECT_EQ(boxes(row, PALETTE.caret), (std::vector<std::array<float, 3>>{{10.0f, 9.0f, 2.0f}}));
  ASSERT_TRUE(row.semantics);
  EXPECT_EQ(*row.semantics->label, "Editor de texto");
  // Hiding the caret must remove its box while the rest of the state stays as it was.
  s.caret_shown = false;
  EXPECT_TRUE(boxes(built(s), PALETTE.caret).empty());
}

// Assistive technology reads the whole text and the caret from the row; the drawn
// rows and numbers are not read a second time.
TEST(ContentView, TheRowCarriesTheTextAndItsCaretAndHidesWhatItDraws) {
  auto s = lines(3);
  // The first line has 7 characters and a break, which makes 8, and two more columns give offset
  // 10. In UTF-8 bytes the same place would be 12.
  s.set_caret_at(1, 2);
  const auto row = built(s);
  ASSERT_TRUE(row.semantics && row.semantics->value);
  EXPECT_EQ(*row.semantics->value, "línea 1\nlínea 2\nlínea 3");
  EXPECT_EQ(row.semantics->caret, std::optional<std::uint32_t>{10}) << "characters, not bytes";
  for (const auto& part : row.children) {
    ASSERT_TRUE(part.semantics);
    EXPECT_EQ(part.semantics->hidden, quorbel_compositor::semantics::TriState::True);
  }
}

// At most MAX_ROWS rows from the scroll line, which stays on the last line.
TEST(ContentView, ScrolledWindowOfRows) {
  auto s = lines(100);
  // Scroll lines count from 0, so 90 puts number 91 at the top and leaves ten lines to show.
  s.primera_fila = 90;
  auto row = built(s);
  std::vector<std::string> expected;
  for (int i = 91; i <= 100; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(numbers(row), expected);
  EXPECT_EQ(rows_text(row).front(), "línea 91");
  // The height follows the ten rows shown, not the hundred lines of the text.
  EXPECT_EQ(row.style_or_default().min_size.height.value, 10 * content::LINE_HEIGHT);
  // Past the end the scroll line is held at the last line, so one row remains instead of an empty
  // view.
  s.primera_fila = 200;
  EXPECT_EQ(numbers(built(s)), std::vector<std::string>{"100"});
  s.primera_fila = 0;
  // From the top there is more text than the window takes, so the cap decides the count.
  EXPECT_EQ(numbers(built(s)).size(), content::MAX_ROWS);
}

TEST(ContentView, SelectionAcrossLinesPaintsEachLineAndOneCellPastItsEnd) {
  auto s = lines(6);  // "línea 3" has 7 characters
  s.set_caret_at(2, 3);
  s.extend_selection_to(4, 0);
  const auto sel = boxes(built(s), PALETTE.selection);
  const float cell = content::CELL_WIDTH;
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_FLOAT_EQ(sel[0][0], 10 + 3 * cell);
  // Four characters from column 3 on, plus one cell that stands for the selected line break.
  EXPECT_FLOAT_EQ(sel[0][2], (7 - 3 + 1) * cell);
  EXPECT_FLOAT_EQ(sel[1][0], 10);
  EXPECT_FLOAT_EQ(sel[1][1], 3 * content::LINE_HEIGHT + 7);
  EXPECT_FLOAT_EQ(sel[1][2], (7 + 1) * cell);

  state::EditorState empty;
  empty.set_text("a\n\nb");
  empty.set_caret_at(1, 0);
  // A selection with equal ends on an empty line must paint nothing, not even the extra cell for a
  // break.
  empty.extend_selection_to(1, 0);
  EXPECT_TRUE(boxes(built(empty), PALETTE.selection).empty());
}

TEST(ContentView, GuardLinesKeepTheirRowButShowNoNumber) {
  auto s = lines(3);
  // Guard lines count from 0, so 1 is the row that would show number 2; the numbering still counts
  // it, and the next row shows 3.
  s.set_guard_lines({1});
  const auto row = built(s);
  EXPECT_EQ(numbers(row), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(rows_text(row).size(), 3u);
}

TEST(ContentView, ACompositionPushesTheCaretAndIsUnderlined) {
  state::EditorState s;
  s.set_text("ab");
  s.set_caret_at(0, 1);
  // The composition has 3 characters but 5 bytes, so the offsets below hold only if cells are
  // counted by character.
  s.preedit = state::Preedit{std::nullopt, "ñé~"};
  const auto row = built(s);
  const float cell = content::CELL_WIDTH;
  const auto carets = boxes(row, PALETTE.caret);
  ASSERT_EQ(carets.size(), 2u);  // the caret, then the composition's underline
  // The caret column is 1 and the composition adds 3, so the caret stands at cell 4.
  EXPECT_FLOAT_EQ(carets[0][0], 10 + 4 * cell);
  EXPECT_FLOAT_EQ(carets[1][0], 10 + cell);
  EXPECT_FLOAT_EQ(carets[1][2], 3 * cell);
  // The underline sits 2 above the bottom of the row and spans the three composed cells.
  EXPECT_FLOAT_EQ(carets[1][1], 7 + content::LINE_HEIGHT - 2);
}

TEST(ContentView, PointerOnTheTextAreaReachesTheHandler) {
  const auto row = built(lines(2));
  const auto& area = row.children.at(1);
  ASSERT_TRUE(area.rare);
  // Of the four numbers only the first reaches the message, as x.
  EXPECT_EQ(area.rare->on_click_at(42, 5, 300, 200)->get<Msg>(), 42);
  // The result 1017 shows that the handler was told of a drag and got 17 as x, not the 3.
  EXPECT_EQ(area.rare->draggable_at(false, 3, 4, 17, 5)->get<Msg>(), 1017);
  // With the flag set, the same call gives no message.
  EXPECT_FALSE(area.rare->draggable_at(true, 3, 4, 17, 5));
  EXPECT_EQ(area.cursor, quorbel_compositor::CursorKind::Text);
}

// A line longer than the row's box stays on its row: wrapped inside the box it
// would run down over the rows of the lines below it.
TEST(ContentView, ALongLineIsNotWrappedOverTheNextRows) {
  std::string text;
  // Makes 640 characters, far more than fits in a 600 pixel image.
  for (int i = 0; i < 80; ++i) text += "palabra ";
  state::EditorState s;
  s.set_text(text + "\nfin");
  // Keeps the caret and the current-line band on row 0, outside the area that is scanned for
  // paint.
  s.set_caret_at(0, 0);
  constexpr std::uint32_t W = 600, H = 480;
  const auto laid = quorbel_widget_testing::lay_out(built(s), W, H);
  const auto image = quorbel_widget_testing::render(laid, W, H, scene::palette::BLACK);
  // The corner lies far from the two lines of text, so its pixel serves as the background to
  // compare with.
  const auto empty = image.pixel(W - 2, H - 2);
  const auto text_left = static_cast<std::uint32_t>(45.5f + content::TEXT_LEFT);  // past the gutter
  const auto past_fin = text_left + static_cast<std::uint32_t>(5 * content::CELL_WIDTH);
  std::size_t painted = 0;
  // Row 0 is skipped because the long line belongs there; rows 1 to 3 are where wrapped text would
  // run.
  for (int k = 1; k <= 3; ++k) {
    const auto top = static_cast<std::uint32_t>(content::TEXT_TOP + k * content::LINE_HEIGHT) + 1;
    // Row 1 holds the second line's 3 characters, so its scan starts 5 cells in; the rows below
    // are scanned from the text's left edge.
    const auto left = k == 1 ? past_fin : text_left;
    // Leaves out a little at the top and bottom of each row, so the soft edges of glyphs in the
    // neighbouring row are not counted.
    for (std::uint32_t y = top; y + 2 < top + static_cast<std::uint32_t>(content::LINE_HEIGHT); ++y) {
      for (std::uint32_t x = left; x < W - 1; ++x) painted += image.pixel(x, y) != empty;
    }
  }
  EXPECT_EQ(painted, 0u);
}

}  // namespace
